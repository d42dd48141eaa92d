#include "bookdrop.h"

#include "shell/dialogfilepicker.h"
#include "shell/noticecenter.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "upload/bookfile.h"
#include "util/failure.h"

#include <QCoroTask>
#include <QCoroTimer>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Why a file was refused, naming it: the upload's refusals name the file
// already, the others ("Unsupported file type: pdf") do not.
QString refusal(const QString &fileName, const QString &message)
{
    if (message.contains(fileName))
        return message;
    return fileName + u": "_s + message;
}

} // namespace

BookDrop::BookDrop(QObject *parent) : ScreenController(parent)
{}

bool BookDrop::accepts(const QList<QUrl> &urls) const
{
    return std::any_of(urls.cbegin(), urls.cend(), [](const QUrl &url) { return url.isLocalFile(); });
}

QStringList BookDrop::filesIn(const QList<QUrl> &urls)
{
    QStringList files;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QFileInfo info(url.toLocalFile());
        if (!info.isDir()) {
            files.append(info.absoluteFilePath());
            continue;
        }
        // Only what is plainly a book: a folder may hold covers, notes and
        // the like, which were not meant to be added. Whatever is named as
        // a book is taken, a device, pipe or folder so named among them,
        // so that it is refused with a word rather than passed over. The
        // folder's own folders are not entered, so no link can lead the
        // walk round in a loop.
        const QDir folder(info.absoluteFilePath(), {}, QDir::Name | QDir::IgnoreCase,
                          QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo &file : folder.entryInfoList()) {
            if (bookFileExtensions().contains(fileExtension(file.fileName())))
                files.append(file.absoluteFilePath());
        }
    }
    return files;
}

QString BookDrop::summary(int added, const QStringList &refusals)
{
    QString text = added == 0   ? u"No book added"_s
                   : added == 1 ? u"1 book added"_s
                                : u"%1 books added"_s.arg(added);
    if (!refusals.isEmpty())
        text += u"; %1 refused: "_s.arg(refusals.size()) + refusals.join(u"; "_s);
    return text;
}

void BookDrop::addFiles(const QList<QUrl> &urls)
{
    if (!isReady())
        return;
    const QStringList files = filesIn(urls);
    if (files.isEmpty()) {
        NoticeCenter::of(this).show(
            u"No book added: nothing dropped was an .epub, .txt, .html or .htm file"_s);
        return;
    }
    const bool running = isBusy();
    m_queue.append(files);
    m_total += int(files.size());
    Q_EMIT progressChanged();
    if (!running)
        whileOpen(addQueued(), [this](const Outcome &outcome) { finish(outcome); });
}

QCoro::Task<BookDrop::Outcome> BookDrop::addQueued()
{
    // The library lives as long as the app; the guard is for the app's end
    // while a book is still being added.
    QPointer<BookDrop> self(this);
    const BookParserService &parser = services().bookParser();
    BooksNotifier &books = services().state().books();
    Outcome outcome;
    while (self && !m_queue.isEmpty()) {
        // A turn for the loop before each book, so that the window keeps
        // drawing (the progress among it) however many books come.
        co_await QCoro::sleepFor(0ms);
        if (!self || m_queue.isEmpty())
            break;
        const QString path = m_queue.takeFirst();
        const PickedFile file = DialogFilePicker::chosenFile(QUrl::fromLocalFile(path));
        try {
            Book book = co_await bookFromFile(file, parser);
            co_await books.addBook(std::move(book));
            ++outcome.added;
        } catch (const Failure &failure) {
            outcome.refusals.append(refusal(file.name, failure.message()));
        } catch (const std::exception &error) {
            outcome.refusals.append(refusal(file.name, QString::fromUtf8(error.what())));
        }
        if (!self)
            break;
        ++m_done;
        Q_EMIT progressChanged();
    }
    co_return outcome;
}

void BookDrop::finish(const Outcome &outcome)
{
    m_done = 0;
    m_total = 0;
    Q_EMIT progressChanged();
    NoticeCenter::of(this).show(summary(outcome.added, outcome.refusals));
}
