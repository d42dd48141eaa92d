#pragma once

#include "booklimits.h"
#include "models/book.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <optional>

class BookParserService;

// The kinds of file a book is read from, told by the name's extension.
enum class BookFileKind { PlainText, Html, Epub };

// "txt" is plain text, "html" and "htm" HTML, "epub" an EPUB, in any case;
// nothing for any other extension.
[[nodiscard]] std::optional<BookFileKind> bookFileKind(const QString &extension);
// The largest file of a kind that may be a book.
[[nodiscard]] qint64 maxBookFileBytes(BookFileKind kind);

// Lets the reader give up a book that is being read; the work stops at its
// next look and the loading throws LoadCancelled. Lives on the thread that
// awaits the loading.
class LoadCancellation : public QObject
{
    Q_OBJECT

public:
    explicit LoadCancellation(QObject *parent = nullptr);

    void cancel();
    [[nodiscard]] bool isCancelled() const { return m_cancelled; }

Q_SIGNALS:
    void cancelled();

private:
    bool m_cancelled = false;
};

// Thrown by a loading the reader cancelled: not an error to show.
class LoadCancelled : public std::exception
{
public:
    [[nodiscard]] const char *what() const noexcept override { return "cancelled"; }
};

struct LoadedBook
{
    Book book;
    // What the bytes were read as: "UTF-8", "windows-1252", ...; "EPUB"
    // for an EPUB, whose documents each declare their own.
    QString encoding;
};

struct BookLoadOptions
{
    std::chrono::milliseconds timeLimit{std::chrono::seconds(booklimits::maxLoadSeconds)};
    // Not owned; may be null.
    LoadCancellation *cancellation = nullptr;
    // The title when the file names none; the file's name when absent.
    std::optional<QString> fallbackTitle;
};

// A book from the file at `path`: only a regular file (its links followed),
// no larger than its kind allows, read, decoded and parsed on threads of
// its own within the time limit, so that the window stays free. `name` is
// the file's name as the reader knows it; it names the file in every
// refusal and is the fallback title. Throws Failure "Unsupported file
// type: <ext>", or "Cannot add "<name>": it <problem>" for a file that is
// not a book (not a regular file, too large, unreadable, empty, binary,
// past the parser's limits, too slow to read; for an EPUB also not a zip,
// broken, protected by DRM, or a zip bomb), and LoadCancelled when the
// reader cancelled. Nothing partial is ever given.
[[nodiscard]] QCoro::Task<LoadedBook>
loadBookFile(QString path, QString name, const BookParserService &parser, BookLoadOptions options = {});
// The same for bytes already in hand (from a test, or a download).
[[nodiscard]] QCoro::Task<LoadedBook>
loadBookBytes(QByteArray bytes, QString name, const BookParserService &parser, BookLoadOptions options = {});
