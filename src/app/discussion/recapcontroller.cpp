#include "recapcontroller.h"

#include "models/textcoverage.h"

#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"
#include "storage/storageservice.h"

#include <QDateTime>

using namespace Qt::StringLiterals;

RecapController::RecapController(QObject *parent) : ScreenController(parent)
{}

void RecapController::attach()
{
    connect(&services().state().readingLog(), &ReadingLogNotifier::logChanged, this,
            &RecapController::followLog);
    followLog();
}

void RecapController::dismiss()
{
    if (m_text.isEmpty())
        return;
    m_text.clear();
    Q_EMIT recapChanged();
}

void RecapController::followLog()
{
    const std::optional<ReadingLog> &log = services().state().readingLog().log();
    if (!log || log->id() == m_logId)
        return;
    // Decided once, from the log as it was stored before this opening: a
    // page turned now must not hide the time away.
    m_logId = log->id();
    // The published copy is stamped afresh; the stored log tells when the
    // reader last changed anything.
    const std::optional<ReadingLog> stored = services().state().storage().getReadingLogForBook(log->bookId());
    const LocalDateTime &changed =
        stored && stored->id() == log->id() ? stored->updatedAt() : log->updatedAt();
    const QDateTime last(changed.date(), changed.time());
    QString text;
    if (last.secsTo(QDateTime::currentDateTime()) >= awaySeconds) {
        // What the reader has read is the text before their place; page
        // numbers of another layout would reach past it.
        QList<PageSummary> context;
        if (const std::optional<qint64> place = log->currentChar()) {
            const QList<PageBounds> &pages = services().state().pageLayout();
            context =
                textcoverage::contextSummaries(textcoverage::placedSummaries(*log, pages), pages, *place);
        } else {
            context = log->getHierarchicalContext(log->currentPage());
        }
        const qsizetype from = std::max<qsizetype>(0, context.size() - maxParts);
        QStringList parts;
        for (qsizetype i = from; i < context.size(); ++i) {
            const PageSummary &summary = context[i];
            const QString pages =
                summary.tier == 0 ? u"Page %1"_s.arg(summary.pageNumber)
                                  : u"Pages %1\u2013%2"_s.arg(summary.pageNumber).arg(summary.coverageEnd());
            parts.append(pages + u": "_s + summary.summary.trimmed());
        }
        text = parts.join(u'\n');
    }
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT recapChanged();
}
