#include "gutenbergsearchcontroller.h"

#include "catalogue/gutenbergresultmodel.h"
#include "catalogue/gutenbergsearchnotifier.h"
#include "catalogue/gutenbergservice.h"
#include "parsing/textclasses.h"
#include "shell/noticecenter.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "util/failure.h"

#include <QCoroTask>
#include <QQuickWindow>
#include <QTimer>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Steps 2 and 3 of a download. It holds only what lives as long as the app
// (the catalogue client and the library), never the screen, so it runs to
// its end when the screen closes under it. Never throws: every failure
// becomes an outcome.
QCoro::Task<GutenbergSearchController::Outcome> downloadIntoLibrary(const GutenbergService &catalogue,
                                                                    BooksNotifier &books, GutenbergBook entry)
{
    using Outcome = GutenbergSearchController::Outcome;
    try {
        Book book = co_await catalogue.downloadBook(entry);
        co_await books.addBook(std::move(book));
        co_return Outcome{true, entry.title};
    } catch (const std::exception &error) {
        co_return Outcome{false, failureText(error)};
    }
}

} // namespace

GutenbergSearchController::GutenbergSearchController(QObject *parent)
    : ScreenController(parent), m_results(new GutenbergResultModel(this))
{}

void GutenbergSearchController::attach()
{
    GutenbergSearchNotifier &notifier = services().state().gutenbergSearch();
    connect(&notifier, &GutenbergSearchNotifier::stateChanged, this, &GutenbergSearchController::follow);
    follow();
}

void GutenbergSearchController::follow()
{
    const GutenbergSearchState &state = services().state().gutenbergSearch().state();
    // The list is hidden while loading and after a failure; it keeps its
    // cards until the next answer replaces them.
    if (state.kind() == GutenbergSearchState::Kind::Results)
        m_results->setEntries(state.books());
    View view = Results;
    switch (state.kind()) {
    case GutenbergSearchState::Kind::Loading:
        view = Loading;
        break;
    case GutenbergSearchState::Kind::Failure:
        view = Failure;
        break;
    case GutenbergSearchState::Kind::Results:
        view = state.books().isEmpty() ? Empty : Results;
        break;
    }
    const QString errorText = state.errorText();
    const bool unreachable = state.isUnreachable();
    if (view == m_view && errorText == m_errorText && unreachable == m_unreachable)
        return;
    m_view = view;
    m_errorText = errorText;
    m_unreachable = unreachable;
    Q_EMIT viewChanged();
}

void GutenbergSearchController::loadAfterFirstFrame(QQuickWindow *window)
{
    if (m_firstLoadAsked || !isReady())
        return;
    m_firstLoadAsked = true;
    auto once = [this] {
        if (m_firstLoadDone)
            return;
        m_firstLoadDone = true;
        loadPopular();
    };
    if (!window) {
        QTimer::singleShot(0, this, once);
        return;
    }
    // Queued: the frame has been swapped when this runs, and the render
    // thread (when there is one) never calls into the screen.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(
        window, &QQuickWindow::frameSwapped, this,
        [once, connection] {
            QObject::disconnect(*connection);
            once();
        },
        Qt::QueuedConnection);
}

void GutenbergSearchController::loadPopular()
{
    if (!isScreenOpen())
        return;
    // The notifier outlives the screen and settles its own state.
    services().state().gutenbergSearch().loadPopular();
}

void GutenbergSearchController::search(const QString &text)
{
    if (!isReady())
        return;
    const QString query = textclasses::trimmed(text).toString();
    GutenbergSearchNotifier &notifier = services().state().gutenbergSearch();
    if (query.isEmpty())
        notifier.loadPopular();
    else
        notifier.search(query);
}

void GutenbergSearchController::downloadBook(int row)
{
    if (m_downloading || !isReady())
        return;
    const GutenbergBook *entry = m_results->entryAt(row);
    if (!entry)
        return;
    setDownloading(true, entry->id);
    AppState &state = services().state();
    whileOpen(downloadIntoLibrary(state.gutenberg(), state.books(), *entry),
              [this](const Outcome &outcome) { settle(outcome); });
}

void GutenbergSearchController::settle(const Outcome &outcome)
{
    if (outcome.added) {
        NoticeCenter::of(this).show(addedNotice(outcome.text));
        Q_EMIT closeRequested();
    } else {
        NoticeCenter::of(this).show(failedNotice(outcome.text));
    }
    // A screen that has just closed keeps its look as it leaves.
    if (isScreenOpen())
        setDownloading(false, {});
}

QString GutenbergSearchController::addedNotice(const QString &title)
{
    return u"\""_s + title + u"\" added to your library"_s;
}

QString GutenbergSearchController::failedNotice(const QString &errorText)
{
    return u"Download failed: "_s + errorText;
}

void GutenbergSearchController::setDownloading(bool downloading, const QString &entryId)
{
    if (m_downloading == downloading && m_downloadingId == entryId)
        return;
    m_downloading = downloading;
    m_downloadingId = entryId;
    Q_EMIT downloadingChanged();
}
