/*
 * Loads a book from a file path or from bytes in hand, refusing anything that is not one with a
 * Failure worded "Cannot add ...". The name's extension picks the kind, and one shared Source
 * carries what the reading and parsing threads need. Reading (and for plain text and HTML,
 * decoding and a text check) runs through OffThread, then the parser service parses and
 * checkedBook turns refusals and unreadable content into Failures. loadWithin races that work
 * against a single-shot timer and the reader's cancellation: any of the three emits the Gate's
 * opened signal, and the shared Race keeps the outcome alive for work that outlives the wait.
 */
#include "bookloading.h"

#include "bookdecoding.h"
#include "booklimits.h"
#include "bookparserservice.h"
#include "booktextcheck.h"
#include "offthread.h"
#include "util/boundedfile.h"
#include "util/failure.h"

#include <QCoroSignal>
#include <QPointer>
#include <QTimer>

#include <atomic>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;

std::optional<BookFileKind> bookFileKind(const QString &extension)
{
    // Lowered first, so "TXT", "Htm" and "EPUB" match as well.
    const QString lower = extension.toLower();
    if (lower == u"txt"_s)
        return BookFileKind::PlainText;
    if (lower == u"html"_s || lower == u"htm"_s)
        return BookFileKind::Html;
    if (lower == u"epub"_s)
        return BookFileKind::Epub;
    return std::nullopt;
}

qint64 maxBookFileBytes(BookFileKind)
{
    // The kind is ignored: every kind has the same cap.
    return booklimits::maxTextFileBytes;
}

LoadCancellation::LoadCancellation(QObject *parent) : QObject(parent)
{}

void LoadCancellation::cancel()
{
    // A second cancel emits nothing, so listeners see cancelled at most once.
    if (m_cancelled)
        return;
    m_cancelled = true;
    Q_EMIT cancelled();
}

namespace {

QString extensionOf(const QString &fileName)
{
    // With no dot the whole name is taken as the extension, so "README" gives "readme", which
    // sourceFor then refuses as unsupported.
    const qsizetype dot = fileName.lastIndexOf(u'.');
    return (dot < 0 ? fileName : fileName.sliced(dot + 1)).toLower();
}

[[noreturn]] void refuse(const QString &name, const QString &problem)
{
    throw Failure(u"Cannot add \""_s + name + u"\": it "_s + problem);
}

QString mebibytes(qint64 bytes)
{
    // Whole mebibytes, truncated: a cap of 1.5 MiB reads "1 MiB".
    return QString::number(bytes / (1024 * 1024)) + u" MiB"_s;
}

QString tooLarge(qint64 cap)
{
    return u"is too large to be a book: more than "_s + mebibytes(cap);
}

// What one loading works from; shared with the threads that read and
// parse, which may outlive the wait for them.
struct Source
{
    QString name;
    QString fallbackTitle;
    BookFileKind kind = BookFileKind::PlainText;
    QString path;
    std::optional<QByteArray> bytes;
    // Atomic because loadWithin sets it on the awaiting thread while the reading and parsing
    // threads read it.
    std::atomic<bool> stop{false};
};

// Reading, on a thread of its own.
QByteArray readBytes(const Source &source)
{
    const qint64 cap = maxBookFileBytes(source.kind);
    QByteArray bytes;
    // Bytes in hand meet the same cap as a file read from disk.
    if (source.bytes) {
        if (qint64(source.bytes->size()) > cap)
            refuse(source.name, tooLarge(cap));
        bytes = *source.bytes;
    } else {
        try {
            bytes = readRegularFile(source.path, cap, &source.stop);
        } catch (const FileRefused &refused) {
            // Every case throws, so none falls through. Stopped means loadWithin set the stop
            // flag, so it is reported as a cancellation, not as a fault of the file.
            switch (refused.reason()) {
            case FileRefused::Reason::NotRegular:
                refuse(source.name, u"is not a regular file"_s);
            case FileRefused::Reason::TooLarge:
                refuse(source.name, tooLarge(cap));
            case FileRefused::Reason::Unreadable:
                refuse(source.name, u"could not be read: "_s + refused.detail());
            case FileRefused::Reason::Stopped:
                throw LoadCancelled();
            }
        }
    }
    return bytes;
}

// Reading and decoding, on a thread of their own.
DecodedBookText readAndDecode(const Source &source)
{
    QByteArray bytes = readBytes(source);
    DecodedBookText decoded = decodeBookBytes(bytes, source.kind == BookFileKind::Html);
    // The raw bytes are let go before the text check, so only the decoded text stays held.
    bytes.clear();
    if (const auto problem = bookTextProblem(decoded.text))
        refuse(source.name, *problem);
    return decoded;
}

void refuseUnreadableContent(const QString &name, const Book &book)
{
    if (const auto problem = bookContentProblem(book.content))
        refuse(name, *problem);
}

[[noreturn]] void refuseSlow(const QString &name, std::chrono::milliseconds limit)
{
    // Whole seconds from one second up, truncated: 1500 ms reads "1 s" and 800 ms reads "800 ms".
    const QString span = limit >= std::chrono::seconds(1) ? QString::number(limit.count() / 1000) + u" s"_s
                                                          : QString::number(limit.count()) + u" ms"_s;
    refuse(name, u"took too long to read: more than "_s + span);
}

QString epubEncoding()
{
    return u"EPUB"_s;
}

// Awaits a parse and refuses, in the loading's own words, a book the parser
// turned down or one with nothing readable in it.
QCoro::Task<Book> checkedBook(std::shared_ptr<Source> source, QCoro::Task<Book> parsing)
{
    Book book;
    std::optional<QString> refusal;
    try {
        // Only BookRefused is caught. It is reworded as a refusal naming the file, and any other
        // exception passes on unchanged.
        book = co_await parsing;
    } catch (const BookRefused &refused) {
        refusal = refused.problem();
    }
    if (refusal)
        refuse(source->name, *refusal);
    // A parse that succeeded can still be refused when its content has nothing readable.
    refuseUnreadableContent(source->name, book);
    co_return book;
}

// An EPUB is read whole, then parsed: its documents declare their own
// encodings.
QCoro::Task<LoadedBook> loadEpub(std::shared_ptr<Source> source, const BookParserService *parser)
{
    // The lambda holds a shared pointer to the Source, so the Source lives while the thread reads
    // even if the wait has been given up.
    OffThread<QByteArray> reading([source] { return readBytes(*source); });
    QByteArray bytes = co_await reading;
    // A named pointer, not a temporary, goes to the coroutine (see
    // CONTRIBUTING.md, "Coroutines and GCC 12").
    const std::shared_ptr<const std::atomic<bool>> stop(source, &source->stop);
    QCoro::Task<Book> parsing = parser->parseEpub(std::move(bytes), source->fallbackTitle, stop);
    QCoro::Task<Book> checking = checkedBook(source, std::move(parsing));
    Book book = co_await checking;
    LoadedBook loaded{std::move(book), epubEncoding()};
    co_return loaded;
}

// Reading, decoding and parsing, each off the awaiting thread.
QCoro::Task<LoadedBook> loadAll(std::shared_ptr<Source> source, const BookParserService *parser)
{
    // An EPUB skips decoding and the text check, which readAndDecode does for the other kinds.
    if (source->kind == BookFileKind::Epub) {
        QCoro::Task<LoadedBook> epub = loadEpub(source, parser);
        LoadedBook loaded = co_await epub;
        co_return loaded;
    }
    OffThread<DecodedBookText> reading([source] { return readAndDecode(*source); });
    DecodedBookText decoded = co_await reading;
    // Only the text is moved out; decoded.encoding is still read below.
    QCoro::Task<Book> parsing = source->kind == BookFileKind::Html
                                    ? parser->parseHtml(std::move(decoded.text), source->fallbackTitle)
                                    : parser->parsePlainText(std::move(decoded.text), source->fallbackTitle);
    QCoro::Task<Book> checking = checkedBook(source, std::move(parsing));
    Book book = co_await checking;
    LoadedBook loaded{std::move(book), decoded.encoding};
    co_return loaded;
}

// Opens when the loading ends, the time is up or the reader cancels,
// whichever comes first.
class Gate : public QObject
{
    Q_OBJECT

Q_SIGNALS:
    void opened();
};

// Shared by runInto and loadWithin; whichever outlives the other keeps the result, the error and
// the gate alive.
struct Race
{
    std::optional<LoadedBook> result;
    std::exception_ptr error;
    bool finished = false;
    Gate gate;
};

QCoro::Task<> runInto(std::shared_ptr<Source> source, const BookParserService *parser,
                      std::shared_ptr<Race> race)
{
    try {
        QCoro::Task<LoadedBook> loading = loadAll(source, parser);
        LoadedBook loaded = co_await loading;
        race->result = std::move(loaded);
    } catch (...) {
        race->error = std::current_exception();
    }
    // Set before the signal, so loadWithin can tell a finished loading from the timer or a cancel
    // opening the gate.
    race->finished = true;
    Q_EMIT race->gate.opened();
}

// Waits for the loading, but no longer than the time limit or until the
// reader cancels. A loading given up goes on to its end on its threads
// (every step is bounded); its reading stops at its next piece, and what
// it gives is dropped.
QCoro::Task<LoadedBook> loadWithin(std::shared_ptr<Source> source, const BookParserService *parser,
                                   BookLoadOptions options)
{
    // The reader's screen, and the cancellation with it, may go first.
    const QPointer<LoadCancellation> cancellation(options.cancellation);
    // A cancel that came first starts no work at all.
    if (cancellation && cancellation->isCancelled())
        throw LoadCancelled();
    auto race = std::make_shared<Race>();
    // The loading may end before the wait below begins. The finished flag covers that, because the
    // opened signal would then already have gone.
    QCoro::Task<> running = runInto(source, parser, race);
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &race->gate, &Gate::opened);
    timer.start(options.timeLimit);
    QMetaObject::Connection cancelling;
    if (cancellation)
        cancelling = QObject::connect(cancellation, &LoadCancellation::cancelled, &race->gate, &Gate::opened);
    if (!race->finished)
        co_await qCoro(&race->gate, &Gate::opened);
    // A later cancel no longer reaches the gate of a loading that is done.
    QObject::disconnect(cancelling);
    timer.stop();
    // Still unfinished means the timer or a cancel opened the gate. The stop flag lets the reading
    // end at its next piece. A cancel is checked first, so it wins over the time-limit refusal.
    if (!race->finished) {
        source->stop = true;
        if (cancellation && cancellation->isCancelled())
            throw LoadCancelled();
        refuseSlow(source->name, options.timeLimit);
    }
    // Errors from the loading's steps are rethrown here, on the awaiting thread.
    if (race->error)
        std::rethrow_exception(race->error);
    LoadedBook loaded = std::move(*race->result);
    co_return loaded;
}

std::shared_ptr<Source> sourceFor(const QString &name, const BookLoadOptions &options)
{
    const QString extension = extensionOf(name);
    const std::optional<BookFileKind> kind = bookFileKind(extension);
    // An unsupported extension fails before any reading starts.
    if (!kind)
        throw Failure(u"Unsupported file type: "_s + extension);
    auto source = std::make_shared<Source>();
    source->name = name;
    // Without a given title, the file's name is used.
    source->fallbackTitle = options.fallbackTitle.value_or(name);
    source->kind = *kind;
    return source;
}

} // namespace

QCoro::Task<LoadedBook> loadBookFile(QString path, QString name, const BookParserService &parser,
                                     BookLoadOptions options)
{
    std::shared_ptr<Source> source = sourceFor(name, options);
    // bytes stays empty, so readBytes reads from this path.
    source->path = std::move(path);
    QCoro::Task<LoadedBook> loading = loadWithin(source, &parser, options);
    LoadedBook loaded = co_await loading;
    co_return loaded;
}

QCoro::Task<LoadedBook> loadBookBytes(QByteArray bytes, QString name, const BookParserService &parser,
                                      BookLoadOptions options)
{
    std::shared_ptr<Source> source = sourceFor(name, options);
    // With bytes set, readBytes uses them and never opens a path.
    source->bytes = std::move(bytes);
    QCoro::Task<LoadedBook> loading = loadWithin(source, &parser, options);
    LoadedBook loaded = co_await loading;
    co_return loaded;
}

#include "bookloading.moc"
