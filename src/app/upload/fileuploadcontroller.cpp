/*
 * Runs one upload attempt at a time. pickAndParseFile marks the screen as loading, clears the old
 * error, makes a fresh LoadCancellation and starts the upload coroutine. That coroutine picks a
 * file, turns it into a Book and adds it to the library. It folds cancellation and any
 * std::exception into an Outcome, which comes back through settle. On success settle shows a
 * notice and asks the screen to close; on failure it shows the error text; in every case but
 * success it clears the loading flag.
 */
#include "fileuploadcontroller.h"

#include "parsing/bookloading.h"
#include "shell/filepicker.h"
#include "shell/noticecenter.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "upload/bookfile.h"
#include "util/failure.h"

#include <QCoroTask>

#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Steps 2 to 8 of an upload. Runs to its end whatever happens to the screen,
// and never throws: every failure becomes an outcome.
QCoro::Task<FileUploadController::Outcome> upload(FilePicker &picker, const BookParserService &parser,
                                                  BooksNotifier &books, QObject *near,
                                                  LoadCancellation *cancellation)
{
    using Outcome = FileUploadController::Outcome;
    try {
        // A picker that returns no files counts as a cancel, not a failure.
        const QList<PickedFile> files = co_await picker.pickFile(bookFileExtensions(), near);
        if (files.isEmpty())
            co_return Outcome{Outcome::Cancelled, {}};
        // Only the first picked file is read, and the cancellation token goes down to the parse so
        // that cancel() can end it with LoadCancelled.
        QCoro::Task<Book> loading = bookFromFile(files.first(), parser, cancellation);
        Book book = co_await loading;
        // The title is copied before the book is moved into addBook, because the moved-from book
        // can no longer be read.
        const QString title = book.title;
        co_await books.addBook(std::move(book));
        co_return Outcome{Outcome::Added, title};
    } catch (const LoadCancelled &) {
        co_return Outcome{Outcome::Cancelled, {}};
    } catch (const std::exception &error) {
        // Any other std::exception, from picking, parsing or adding, becomes a Failed outcome
        // worded by failureText.
        co_return Outcome{Outcome::Failed, failureText(error)};
    }
}

} // namespace

FileUploadController::FileUploadController(QObject *parent) : ScreenController(parent)
{}

QString FileUploadController::addedNotice(const QString &title)
{
    return u"\""_s + title + u"\" added to your library"_s;
}

void FileUploadController::pickAndParseFile()
{
    // Makes a second call while an attempt is running do nothing, so two attempts never overlap.
    if (m_loading || !isReady())
        return;
    setLoading(true);
    setErrorText({});
    // Owned by the controller, so that it outlives any wait on it; the
    // next attempt makes its own.
    if (m_cancellation)
        m_cancellation->deleteLater();
    // It is parented to the controller, so it is deleted with the controller at the latest.
    m_cancellation = new LoadCancellation(this);
    whileOpen(upload(services().filePicker(), services().bookParser(), services().state().books(), this,
                     m_cancellation),
              [this](const Outcome &outcome) { settle(outcome); });
}

void FileUploadController::cancel()
{
    // When idle there is nothing to give up, so the call is ignored.
    if (!m_loading)
        return;
    if (m_cancellation)
        m_cancellation->cancel();
}

void FileUploadController::settle(const Outcome &outcome)
{
    switch (outcome.kind) {
    case Outcome::Added:
        NoticeCenter::of(this).show(addedNotice(outcome.text));
        // The screen leaves with its progress indicator; it is not shown
        // again, so the flag stays.
        Q_EMIT closeRequested();
        return;
    case Outcome::Failed:
        setErrorText(outcome.text);
        break;
    case Outcome::Cancelled:
        break;
    }
    // Only Failed and Cancelled reach this point, because Added returned earlier.
    setLoading(false);
}

void FileUploadController::setLoading(bool loading)
{
    // Setting an unchanged value emits no signal.
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void FileUploadController::setErrorText(const QString &text)
{
    if (m_errorText == text)
        return;
    m_errorText = text;
    Q_EMIT errorTextChanged();
}
