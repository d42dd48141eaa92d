/*
 * Lists the side files left next to damaged boxes in a directory and rebuilds books and reading
 * logs from them. find() matches names by box extension plus the side mark, and counts each file's
 * records with a scan whose frames are thrown away. salvage() reads each file again, in the order
 * given. It replays its sound frames into a fresh BoxIndex and decodes each surviving value as
 * JSON. It then keeps the books and logs an import would accept, the latest per id across files,
 * and counts the ones it would refuse.
 */
#include "setasidefiles.h"

#include "boxstore/box.h"
#include "boxstore/boxindex.h"
#include "boxstore/boxsalvage.h"
#include "importdocument.h"
#include "util/failure.h"
#include "util/json.h"

#include <QDir>
#include <QFile>
#include <QHash>

using namespace Qt::StringLiterals;

namespace {

// Both matches side files and marks where the box name ends within a side file's name.
const QString sideMark = u".damaged-"_s;

// A file that cannot be opened reads as empty, so it lists with zero bytes and zero records
// instead of failing the search.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

} // namespace

QList<SetAsideFiles::File> SetAsideFiles::find(const QString &directory)
{
    QList<File> files;
    const QDir dir(directory);
    const QStringList names =
        dir.entryList({u"*"_s + Box::extension + sideMark + u'*'}, QDir::Files | QDir::Hidden, QDir::Name);
    for (const QString &name : names) {
        File file;
        file.path = dir.filePath(name);
        file.boxName = name.left(name.indexOf(Box::extension + sideMark));
        const QByteArray bytes = readAll(file.path);
        file.bytes = bytes.size();
        // Only the counts are wanted here, so each frame is dropped as it is found.
        const BoxSalvage::Result found = BoxSalvage::scan(bytes, [](BoxFrame &&) {});
        file.records = found.frames + found.damagedRuns;
        files.append(file);
    }
    return files;
}

SetAsideFiles::Recovered
SetAsideFiles::salvage(const QList<File> &files,
                       const std::function<void(qint64 done, qint64 total)> &progress)
{
    // The total comes from the sizes find() saw; clamping `done` to each file's size below keeps a
    // file that has since grown within its share.
    qint64 total = 0;
    for (const File &file : files)
        total += file.bytes;
    qint64 before = 0;

    // By id, the latest found wins, as it would have in its box.
    QList<Book> books;
    // Position of each id in `books`, so a later find replaces the earlier one in place and
    // first-found order is kept.
    QHash<QString, qsizetype> bookAt;
    QList<ReadingLog> logs;
    QHash<QString, qsizetype> logAt;
    Recovered recovered;
    for (const File &file : files) {
        const QByteArray bytes = readAll(file.path);
        // A fresh index per file: within a file the index settles which frame of a key survives,
        // across files the later file does.
        BoxIndex index;
        BoxSalvage::scan(
            bytes, [&](BoxFrame &&frame) { index.apply(std::move(frame)); },
            [&](qint64 done) {
                if (progress)
                    progress(before + std::min(done, file.bytes), total);
            });
        before += file.bytes;
        for (const auto &[key, entry] : index.entries()) {
            Json value;
            try {
                value = json::parse(std::string_view(entry.value.constData(), size_t(entry.value.size())));
            } catch (const Failure &) {
                // A value that is not JSON is neither a book nor a log, so it is skipped without
                // counting as refused.
                continue;
            }
            // A book has a title, a reading log the book it belongs to; the
            // settings and cached page boundaries have neither.
            try {
                if (json::find(value, "title")) {
                    Book book = Book::fromJson(value);
                    ImportDocument::checkBook(book, books.size());
                    if (const auto at = bookAt.constFind(book.id); at != bookAt.constEnd()) {
                        books[*at] = std::move(book);
                    } else {
                        bookAt.insert(book.id, books.size());
                        books.append(std::move(book));
                    }
                } else if (json::find(value, "bookId") && json::find(value, "chatMessages")) {
                    ReadingLog log = ReadingLog::fromJson(value);
                    ImportDocument::checkReadingLog(log, logs.size());
                    if (const auto at = logAt.constFind(log.id()); at != logAt.constEnd()) {
                        logs[*at] = std::move(log);
                    } else {
                        logAt.insert(log.id(), logs.size());
                        logs.append(std::move(log));
                    }
                }
            } catch (const Failure &) {
                // Counts values that fail to decode as a book or log, as well as those the import
                // checks reject.
                ++recovered.refused;
            }
        }
    }
    recovered.books = std::move(books);
    recovered.logs = std::move(logs);
    return recovered;
}
