#include "bookreadercontroller.h"

#include "bookpagemodel.h"
#include "contentsmodel.h"
#include "models/book.h"
#include "pagination/paginationnotifier.h"
#include "pagination/readingstyle.h"
#include "shell/noticecenter.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "storage/storageservice.h"
#include "util/failure.h"

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace {

constexpr int firstPaginationDelayMs = 100;
constexpr int layoutDebounceMs = 500;

// The pagination of `book` for `layout`; false when it failed. Never throws.
QCoro::Task<bool> paginateBook(PaginationNotifier &pagination, Book book, LayoutConfig layout)
{
    try {
        co_await pagination.calculateForBook(std::move(book), std::move(layout));
        co_return true;
    } catch (...) {
        // The loading view stays; nothing is shown.
        co_return false;
    }
}

// Runs a reading-log change to its end; the failure's text, or "" when it
// worked. Never throws.
QCoro::Task<QString> changeLog(QCoro::Task<void> change)
{
    try {
        co_await std::move(change);
        co_return QString();
    } catch (const std::exception &error) {
        co_return failureText(error);
    }
}

} // namespace

BookReaderController::BookReaderController(QObject *parent) : ScreenController(parent)
{
    m_firstPagination.setSingleShot(true);
    m_firstPagination.setInterval(firstPaginationDelayMs);
    m_layoutDebounce.setSingleShot(true);
    m_layoutDebounce.setInterval(layoutDebounceMs);
    connect(&m_firstPagination, &QTimer::timeout, this, [this] {
        if (isScreenOpen())
            triggerPagination(m_firstLayout, false);
    });
    connect(&m_layoutDebounce, &QTimer::timeout, this, [this] {
        if (isScreenOpen())
            triggerPagination(m_debouncedLayout, true);
    });
    connect(this, &ScreenController::screenOpenChanged, this, [this] {
        if (!isScreenOpen())
            screenClosed();
    });
}

void BookReaderController::attach()
{
    m_state = &services().state();
    m_pages = new BookPageModel(this);
    m_contents = new ContentsModel(this);
    m_session.emplace(m_state->storage().directory());
    m_hintSeenBefore = m_session->hintSeen();
    syncPages();
    followBook();

    // What the screen follows: the open book, the pages, the reading log
    // and the settings. A change of any of them lays the body out again.
    connect(m_state, &AppState::currentBookChanged, this, [this] {
        Q_EMIT bookChanged();
        Q_EMIT showHighlightHintChanged();
        followBook();
        syncPages();
        scheduleRelayout();
    });
    connect(&m_state->pagination(), &PaginationNotifier::stateChanged, this, [this] {
        Q_EMIT highlightPageChanged();
        syncPages();
        showPendingPages();
        scheduleRelayout();
    });
    connect(&m_state->readingLog(), &ReadingLogNotifier::logChanged, this, [this] {
        Q_EMIT pageLabelChanged();
        scheduleRelayout();
    });
    connect(&m_state->settings(), &SettingsNotifier::settingsChanged, this, [this] {
        Q_EMIT fontSizeChanged();
        Q_EMIT justifyTextChanged();
        scheduleRelayout();
    });
}

bool BookReaderController::hasBook() const
{
    return m_state && m_state->currentBook().has_value();
}

QString BookReaderController::title() const
{
    return hasBook() ? m_state->currentBook()->title : QString();
}

int BookReaderController::pageCount() const
{
    return m_state ? int(m_state->pagination().state().pages.size()) : 0;
}

QString BookReaderController::pageLabel() const
{
    const int count = pageCount();
    if (count == 0)
        return {};
    const std::optional<ReadingLog> &log = m_state->readingLog().log();
    const int page = log ? log->currentPage() + 1 : 1;
    // While counting, the total so far, and a sign that more are coming.
    return u"Page "_s + QString::number(page) + u" of "_s + QString::number(count) +
           (isCounting() ? u"…"_s : QString());
}

bool BookReaderController::isLoading() const
{
    if (!m_state)
        return true;
    const PaginationState &state = m_state->pagination().state();
    // Pages still counted are read as they come; other pages under a
    // running calculation are those of the layout before.
    return state.pages.isEmpty() || (state.isCalculating && !state.isPartial) || !m_pageViewReady;
}

bool BookReaderController::isCounting() const
{
    return m_state && m_state->pagination().state().isCounting();
}

bool BookReaderController::justifyText() const
{
    return m_state ? m_state->settings().settings().justifyText : AppSettings().justifyText;
}

qreal BookReaderController::fontSize() const
{
    return m_state ? m_state->settings().settings().fontSize : AppSettings().fontSize;
}

void BookReaderController::setPageViewPosition(qreal position)
{
    if (position == m_pageViewPosition)
        return;
    m_pageViewPosition = position;
    Q_EMIT pageViewPositionChanged();
}

qreal BookReaderController::maxTextWidth() const
{
    // Asked for at every layout of the body; measured once per size.
    const qreal size = fontSize();
    if (!m_measure || m_measure->first != size) {
        LayoutConfig layout;
        layout.fontSize = size;
        layout.lineHeight = lineHeight();
        m_measure = std::pair(size, ReadingStyle::forLayout(layout).measureWidth());
    }
    return m_measure->second;
}

qreal BookReaderController::textColumnWidth(qreal pageWidth) const
{
    return std::clamp(pageWidth - 2 * pagePadding(), qreal(0), maxTextWidth());
}

bool BookReaderController::showHighlightHint() const
{
    return hasBook() && m_session && !m_hintDismissed && !m_hintSeenBefore;
}

void BookReaderController::dismissHighlightHint()
{
    if (!m_session || m_hintDismissed)
        return;
    const bool wasShown = showHighlightHint();
    m_hintDismissed = true;
    m_session->markHintSeen();
    if (wasShown)
        Q_EMIT showHighlightHintChanged();
}

void BookReaderController::readerLeft()
{
    if (m_session)
        m_session->clearOpenBook();
}

void BookReaderController::followBook()
{
    std::optional<UiServices::KeptHighlight> kept;
    if (hasBook()) {
        const QString &bookId = m_state->currentBook()->id;
        // Noted at once, so that however the app ends (quit, a closed
        // window, a crash) the next run opens this book again.
        if (m_session && isScreenOpen())
            m_session->setOpenBook(bookId);
        kept = services().keptHighlight(bookId);
    }
    const std::optional<QString> text = kept ? std::optional(kept->text) : std::nullopt;
    m_selectedPageStart = kept ? std::optional(kept->pageStart) : std::nullopt;
    if (text != m_selectedText) {
        m_selectedText = text;
        Q_EMIT selectedTextChanged();
    }
    Q_EMIT highlightPageChanged();
}

int BookReaderController::highlightPage() const
{
    if (!m_state || !m_selectedText || !m_selectedPageStart || *m_selectedPageStart < 0)
        return -1;
    return int(pageIndexAt(m_state->pagination().state().pages, *m_selectedPageStart));
}

int BookReaderController::wheelTurns(QPoint angleDelta)
{
    return m_wheel.add(angleDelta);
}

void BookReaderController::refreshContents()
{
    if (!m_state || !m_contents)
        return;
    const std::optional<Book> &book = m_state->currentBook();
    m_contents->setBook(
        book ? book->content : QString(), book ? m_state->pagination().state().pages : QList<PageBounds>(),
        book ? book->styles : QList<StyleRange>(), book ? book->contents : QList<ContentsItem>());
}

QString BookReaderController::pageNumberProblem(const QString &input) const
{
    const int count = pageCount();
    if (count == 0)
        return u"The book has no pages yet."_s;
    if (pageIndexFromInput(input) >= 0)
        return {};
    if (input.trimmed().isEmpty())
        return u"Enter a page number."_s;
    return u"Enter a page from 1 to "_s + QString::number(count) + u"."_s;
}

int BookReaderController::pageIndexFromInput(const QString &input) const
{
    bool ok = false;
    const int number = input.trimmed().toInt(&ok);
    return ok && number >= 1 && number <= pageCount() ? number - 1 : -1;
}

LayoutConfig BookReaderController::buildLayoutConfig(QSizeF body, qreal bottomInset) const
{
    LayoutConfig layout;
    layout.fontSize = fontSize();
    layout.lineHeight = lineHeight();
    layout.paddingHorizontal = pagePadding();
    layout.paddingVertical = pagePadding();
    // The page measured is the one drawn: the text column, centred, with
    // the padding on either side of it. A page narrower than a comfortable
    // column is filled as it always was.
    layout.viewportWidth = std::min(body.width(), textColumnWidth(body.width()) + 2 * pagePadding());
    layout.viewportHeight = body.height() - (bottomInset + companionStrip());
    return layout;
}

void BookReaderController::layoutBody(qreal width, qreal height, qreal bottomInset)
{
    m_body = QSizeF(width, height);
    m_bottomInset = bottomInset;
    relayout();
}

void BookReaderController::scheduleRelayout()
{
    // Like a redraw: once, after the change that asked for it has finished.
    if (m_relayoutQueued)
        return;
    m_relayoutQueued = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_relayoutQueued = false;
            relayout();
        },
        Qt::QueuedConnection);
}

void BookReaderController::relayout()
{
    if (!m_state || !m_body || !hasBook() || !isScreenOpen())
        return;
    const LayoutConfig layout = buildLayoutConfig(*m_body, m_bottomInset);
    if (!m_hasTriggeredPagination || m_state->pagination().state().pages.isEmpty()) {
        if (!m_hasTriggeredPagination) {
            m_hasTriggeredPagination = true;
            m_firstLayout = layout;
            m_firstPagination.start();
        } else if (m_firstPagination.isActive()) {
            // The body settled before the first pagination began (the
            // recap above the pages took its height, say): the pages are
            // measured once, for the size it settled at.
            m_firstLayout = layout;
        }
        return;
    }
    if (!m_lastLayoutConfig || !m_lastLayoutConfig->matches(layout)) {
        // Each further change restarts the wait, so the book is paginated
        // once the size has been still; the old pages show meanwhile.
        m_debouncedLayout = layout;
        m_layoutDebounce.start();
        m_lastLayoutConfig = layout;
    }
}

void BookReaderController::triggerPagination(const LayoutConfig &layout, bool preservePagePosition)
{
    if (!hasBook())
        return;
    // The place is kept as a character, not a page number: the same text
    // is on another page once the pages change.
    std::optional<qint64> savedChar;
    if (preservePagePosition && m_pageViewReady && m_pageViewPosition >= 0)
        savedChar = firstCharOf(int(std::lround(m_pageViewPosition)));
    setPageViewReady(false);
    // Set before the calculation starts: pages found in storage are
    // published at once, and the redraw that follows must see this layout.
    m_lastLayoutConfig = layout;
    m_pending = PendingPages{layout, preservePagePosition, savedChar};
    ++m_paginationRuns;
    Q_EMIT paginationRunsChanged();
    // The page view is shown as soon as the pages have come far enough
    // (showPendingPages, on every change of the pages); the end of the
    // calculation only matters when it never came to that.
    whileOpen(paginateBook(m_state->pagination(), *m_state->currentBook(), layout), [this](bool done) {
        if (done)
            showPendingPages();
    });
}

void BookReaderController::showPendingPages()
{
    if (!m_pending || !m_state || !isScreenOpen())
        return;
    const PaginationState &state = m_state->pagination().state();
    if (!state.layoutConfig || !state.layoutConfig->matches(m_pending->layout))
        return; // still the pages of the layout before, or none
    if (state.isCalculating && !state.isPartial)
        return;
    const int count = int(state.pages.size());
    if (count == 0)
        return; // the loading view stays
    const std::optional<ReadingLog> &log = m_state->readingLog().log();
    // The character the reader was on: the one kept from the layout before,
    // or the one in the log. A log written before characters were kept has
    // only its page number, which is all there is to go by.
    const std::optional<qint64> anchor = m_pending->preservePagePosition && m_pending->savedChar
                                             ? m_pending->savedChar
                                         : log ? log->currentChar()
                                               : std::nullopt;
    int page = log ? log->currentPage() : 0;
    qsizetype holding = -1;
    if (anchor) {
        holding = pageIndexAt(state.pages, *anchor);
        // Not measured yet: the page holding it is shown when it comes.
        if (holding < 0 && state.isCounting())
            return;
        // Past the end of the text (a shorter book under the same id): the
        // last page.
        page = holding < 0 ? count - 1 : int(holding);
    } else if (state.isCounting() && page >= count) {
        return;
    }
    m_pending.reset();
    syncPages();
    m_initialPage = std::clamp(page, 0, count - 1);
    setPageViewReady(true);
    // The log follows what is shown. The character stays the one the reader
    // was on, so that going back to the layout before lands on their page
    // again; a log without one gets the first character of the page shown.
    const std::optional<qint64> place = holding == m_initialPage ? anchor : firstCharOf(m_initialPage);
    if (log && (m_initialPage != log->currentPage() || place != log->currentChar()))
        savePosition(m_initialPage, place);
}

std::optional<qint64> BookReaderController::firstCharOf(int page) const
{
    const QList<PageBounds> &pages = m_state->pagination().state().pages;
    if (page < 0 || pages.isEmpty())
        return std::nullopt;
    if (page >= pages.size())
        return pages.constLast().endChar; // the page after the last one measured
    // The place kept for the page the log names, when it lies on it: the
    // reader has not turned away from it since the layout changed.
    const std::optional<ReadingLog> &log = m_state->readingLog().log();
    if (log && log->currentPage() == page && log->currentChar() &&
        pageIndexAt(pages, *log->currentChar()) == page)
        return log->currentChar();
    return pages[page].startChar;
}

void BookReaderController::pageSettled(int index)
{
    // The page after the last one measured is a page of the book too.
    if (!m_state || index < 0 || index >= pageCount() + (isCounting() ? 1 : 0))
        return;
    const std::optional<ReadingLog> &log = m_state->readingLog().log();
    const std::optional<qint64> firstChar = firstCharOf(index);
    if (log && log->currentPage() == index && log->currentChar() == firstChar)
        return; // already the place kept
    savePosition(index, firstChar);
}

void BookReaderController::savePosition(int page, std::optional<qint64> firstChar)
{
    whileOpen(changeLog(m_state->readingLog().setPosition(page, firstChar)), [this](const QString &error) {
        if (!error.isEmpty())
            NoticeCenter::of(this).show(error);
    });
}

void BookReaderController::textSelected(const QString &text, int page)
{
    // Whoever has highlighted knows how.
    dismissHighlightHint();
    m_selectedText = text;
    const QList<PageBounds> &pages = m_state ? m_state->pagination().state().pages : QList<PageBounds>();
    m_selectedPageStart =
        page >= 0 && page < pages.size() ? std::optional<qint64>(pages[page].startChar) : std::nullopt;
    if (hasBook()) {
        // Kept for the book while the reader is elsewhere.
        services().keepHighlight(m_state->currentBook()->id,
                                 UiServices::KeptHighlight{text, m_selectedPageStart.value_or(-1)});
    }
    Q_EMIT selectedTextChanged();
    Q_EMIT highlightPageChanged();
}

void BookReaderController::clearSelectedText()
{
    if (hasBook())
        services().keepHighlight(m_state->currentBook()->id, std::nullopt);
    if (!m_selectedText)
        return;
    m_selectedText.reset();
    m_selectedPageStart.reset();
    Q_EMIT selectedTextChanged();
    Q_EMIT highlightPageChanged();
}

void BookReaderController::restartBook()
{
    if (!m_state)
        return;
    whileOpen(changeLog(m_state->readingLog().restart()), [this](const QString &error) {
        if (!error.isEmpty()) {
            NoticeCenter::of(this).show(error);
            return;
        }
        // The page list stays; the view goes back to its first page.
        if (m_pageViewReady)
            Q_EMIT jumpRequested(0);
    });
}

int BookReaderController::nextPageFrom(qreal position) const
{
    const int current = position >= 0 ? int(std::lround(position)) : 0;
    // While counting, a turn may go on to the page still being measured.
    const int last = pageCount() - (isCounting() ? 0 : 1);
    return current < last ? current + 1 : -1;
}

int BookReaderController::previousPageFrom(qreal position) const
{
    const int current = position >= 0 ? int(std::lround(position)) : 0;
    return current > 0 ? std::min(current - 1, pageCount() - 1) : -1;
}

void BookReaderController::setPageViewReady(bool ready)
{
    if (ready == m_pageViewReady)
        return;
    m_pageViewReady = ready;
    // The hint is on screen from now on: it is not shown in later
    // openings, nor after a restart, however this one ends.
    if (ready && showHighlightHint())
        m_session->markHintSeen();
    Q_EMIT loadingChanged();
}

void BookReaderController::syncPages()
{
    if (!m_pages)
        return;
    const PaginationState &state = m_state->pagination().state();
    const std::optional<Book> &book = m_state->currentBook();
    const int before = m_pages->count();
    m_pages->setPages(book ? book->content : QString(), book ? state.pages : QList<PageBounds>(),
                      book && state.isCounting());
    if (m_pages->count() != before)
        Q_EMIT pagesChanged();
    Q_EMIT pageLabelChanged();
    const bool loading = isLoading();
    if (loading != m_lastLoading) {
        m_lastLoading = loading;
        Q_EMIT loadingChanged();
    }
}

void BookReaderController::screenClosed()
{
    // The hint showed on this book; the next one opens without it.
    if (showHighlightHint())
        dismissHighlightHint();
    m_firstPagination.stop();
    m_layoutDebounce.stop();
    m_pending.reset();
    // Nobody reads the pages still to come: the book stops being measured.
    if (m_state)
        m_state->pagination().cancel();
}
