#pragma once

#include "models/book.h"
#include "models/pagebounds.h"
#include "models/readinglog.h"
#include "util/json.h"

#include <QList>
#include <QString>

#include <optional>

// What one discussion turn sends besides the fixed prompt.
struct CompanionRequest
{
    QString summaries; // the summaries block, or empty
    QString pages;     // the current page in full with up to two before it
    Json turns;        // the discussion so far, then the new message
    // The first character of the oldest page sent in full: every summary
    // sent ends by it.
    qint64 windowStart = 0;
};

// The request for a reader on page `currentPage` (0-based) of `pages`: the
// summaries of the text before the oldest full page, whatever layout they
// were made in; that page and the ones after it up to the current page, in
// full; the stored discussion and the new message with its passage. The
// drawer sends it, shows it as the debug prompt and prices it from this one
// place, so nothing else decides what the companion may see.
//
// `asked` names a stored reader's message that this request asks (a
// question is stored as it is sent, before the catch-up): it is the new
// message, so it is left out of the discussion before it. A reply that was
// cut off goes with a note saying so, so that the companion does not take
// it for its whole answer.
[[nodiscard]] CompanionRequest assembleRequest(const ReadingLog &log, const Book &book,
                                               const QList<PageBounds> &pages, int currentPage,
                                               const std::optional<QString> &passage, const QString &message,
                                               const std::optional<QString> &asked = std::nullopt);

// What follows a cut-off reply's text when the companion is shown it again.
[[nodiscard]] QString cutOffNote();
