#pragma once

// Small helpers shared by the record tests.

#include "models/pagesummary.h"
#include "models/readinglog.h"
#include "util/failure.h"
#include "util/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <utility>

// Parses a JSON text given as bytes.
inline Json parseText(const QByteArray &text)
{
    return json::parse(std::string_view(text.constData(), size_t(text.size())));
}

// The message of the TypeError that `read` throws, or a text that says it
// did not throw one, for comparing with the expected message.
template <typename Read> QString typeErrorOf(Read &&read)
{
    try {
        std::forward<Read>(read)();
    } catch (const TypeError &error) {
        return error.message();
    } catch (const Failure &failure) {
        return QStringLiteral("(not a TypeError) ") + failure.message();
    }
    return QStringLiteral("(no failure)");
}

// Summaries and spans written compactly ("1-5,6,7", "1-25/t2") so a
// test can compare a whole query result in one line.
inline QString describe(const QList<PageSummary> &list)
{
    QStringList parts;
    for (const PageSummary &summary : list) {
        parts.append(summary.tier == 0
                         ? QString::number(summary.pageNumber)
                         : QStringLiteral("%1-%2").arg(summary.pageNumber).arg(summary.coverageEnd()));
    }
    return parts.join(u',');
}

inline QString describe(const QList<SummarySpan> &spans)
{
    QStringList parts;
    for (const SummarySpan &span : spans)
        parts.append(QStringLiteral("%1-%2/t%3").arg(span.startPage).arg(span.endPage).arg(span.tier));
    return parts.join(u',');
}
