/*
 * Implements the tool's box subcommand. runBoxCommand checks the words, then passes salvage to a
 * function that scans any file for frames and writes an import document. For dump and verify it
 * finds the box file, or else its compaction file, and replays its frames into a BoxIndex through
 * BoxScanner. It then prints either each live entry as a JSON line or a summary; damage and
 * undecodable frames give exit code 1.
 */
#include "boxcommand.h"

#include "boxstore/box.h"
#include "boxstore/boxerror.h"
#include "boxstore/boxindex.h"
#include "boxstore/boxsalvage.h"
#include "boxstore/boxscanner.h"
#include "commandarguments.h"
#include "models/book.h"
#include "models/readinglog.h"
#include "storage/importdocument.h"
#include "util/json.h"
#include "util/localdatetime.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;

namespace {

// A key holds either text or a quint32, and becomes the matching JSON string or number.
Json keyJson(const BoxKey &key)
{
    if (const QString *text = std::get_if<QString>(&key))
        return json::toStd(*text);
    return std::get<quint32>(key);
}

void printDamage(const BoxScanner::Result &scan, QTextStream &stream)
{
    // The damaged tail runs from scan.end to the file's end: end 4096 in a 5000-byte file reports
    // 904 bytes.
    stream << "damaged tail: from byte " << scan.end << " (" << (scan.fileSize - scan.end)
           << " bytes): " << scan.damage
           << "; opening the box would move the damaged bytes to a side file and keep the sound frames after "
              "them (if the app is writing to this box right now, run again)\n";
}

// The records a salvage found, as an export document: the reader imports it
// in the settings like any other, and what it holds is merged into the
// library. Only records the import would take are written, since one it
// refuses would make it refuse the whole document.
int salvage(const QString &damagedPath, const QString &outputPath, QTextStream &out, QTextStream &err)
{
    QFile damaged(damagedPath);
    if (!damaged.open(QIODevice::ReadOnly)) {
        err << "Cannot read " << damagedPath << ": " << damaged.errorString() << "\n";
        return 1;
    }
    // An existing file is refused, so an earlier document is never overwritten.
    if (QFileInfo::exists(outputPath)) {
        err << outputPath << " exists already; name a new file for the recovered records.\n";
        return 1;
    }
    const QByteArray bytes = damaged.readAll();

    BoxIndex index;
    // Every frame the salvage scan finds is applied to the index in the order found, as
    // runBoxCommand does when it reads a box.
    const BoxSalvage::Result found =
        BoxSalvage::scan(bytes, [&](BoxFrame &&frame) { index.apply(std::move(frame)); });

    Json books = Json::array();
    Json logs = Json::array();
    int other = 0;
    QStringList refused;
    for (const auto &[key, entry] : index.entries()) {
        // The key as text, used only to name refused records.
        const QString keyText = std::holds_alternative<QString>(key)
                                    ? std::get<QString>(key)
                                    : QString::number(std::get<quint32>(key));
        Json value;
        try {
            // A value that is not JSON text counts as other and is skipped.
            value = json::parse(std::string_view(entry.value.constData(), size_t(entry.value.size())));
        } catch (const Failure &) {
            ++other;
            continue;
        }
        // A book has a title, a reading log the book it belongs to; the
        // settings and cached page boundaries have neither and are left
        // out: the reader's settings stay, and pages are computed again.
        try {
            if (json::find(value, "title")) {
                const Book book = Book::fromJson(value);
                // The check gets the position the book would take in the document; a Failure sends
                // the record to refused and leaves books without it.
                ImportDocument::checkBook(book, qsizetype(books.size()));
                books.push_back(book.toJson());
            } else if (json::find(value, "bookId") && json::find(value, "chatMessages")) {
                const ReadingLog log = ReadingLog::fromJson(value);
                ImportDocument::checkReadingLog(log, qsizetype(logs.size()));
                logs.push_back(log.toJson());
            } else {
                ++other;
            }
        } catch (const Failure &failure) {
            refused.append(u"  %1: %2"_s.arg(keyText, failure.message()));
        }
    }

    // The summary is printed even when nothing is written.
    out << "frames found: " << found.frames << "\n"
        << "bytes in no frame: " << found.skippedBytes << "\n"
        << "books: " << books.size() << "\n"
        << "reading logs: " << logs.size() << "\n"
        << "other values left out: " << other << "\n";
    if (!refused.isEmpty())
        out << "records left out because the import would refuse them:\n" << refused.join(u'\n') << "\n";
    if (books.empty() && logs.empty()) {
        out << "nothing to import; no file written\n";
        // Nothing recoverable is a failure, exit code 1.
        return 1;
    }

    Json document = Json::object();
    document["version"] = 2;
    document["exportedAt"] = json::toStd(LocalDateTime::now().toIsoString());
    document["books"] = std::move(books);
    document["readingLogs"] = std::move(logs);
    // QSaveFile writes to a temporary file and replaces outputPath only on commit, so a failed
    // write leaves no partial document behind.
    QSaveFile file(outputPath);
    // The reader's books and discussions: for the owner alone.
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        err << "Cannot write " << outputPath << ": " << file.errorString() << "\n";
        return 1;
    }
    // A failed write makes commit below fail, so the result of write is not checked here.
    file.write(json::dump(document));
    if (!file.commit()) {
        err << "Cannot write " << outputPath << ": " << file.errorString() << "\n";
        return 1;
    }
    out << "written to " << outputPath << "; import it in Ambleleaf under Settings, Import\n";
    return 0;
}

} // namespace

int runBoxCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    CommandArguments arguments(
        u"usage: ambleleaf-tool box dump DIR NAME\n"
        u"       ambleleaf-tool box verify DIR NAME\n"
        u"       ambleleaf-tool box salvage DAMAGED-FILE OUTPUT.json"_s,
        u"dump prints the live entries of the box NAME in DIR, verify checks its frames; "
        u"neither changes the file. salvage writes the books and reading logs found in a "
        u"damaged file as a document to import."_s);
    arguments.addPositional(u"ACTION"_s, u"dump, verify or salvage."_s);
    // A code comes back when parse has already answered --help or a wrong option; nullopt means go
    // on.
    if (const std::optional<int> code = arguments.parse(args, out, err))
        return *code;
    const QStringList words = arguments.parser().positionalArguments();
    const QString action = words.value(0);
    if (action.isEmpty())
        return arguments.fail(err, u"no ACTION given"_s);
    if (action != u"dump"_s && action != u"verify"_s && action != u"salvage"_s)
        return arguments.fail(err, u"unknown action: "_s + action);
    // Exactly three words are needed: the action and two paths.
    if (words.size() < 3)
        return arguments.fail(err, action == u"salvage"_s ? u"salvage needs DAMAGED-FILE and OUTPUT.json"_s
                                                          : action + u" needs DIR and NAME"_s);
    if (words.size() > 3)
        return arguments.fail(err, u"unexpected argument: "_s + words.at(3));
    if (action == u"salvage"_s)
        return salvage(words.at(1), words.at(2), out, err);
    const bool dump = action == u"dump"_s;
    QString directory = words.at(1);
    // One trailing slash is dropped so the name joins with a single slash; a lone "/" is kept.
    if (directory.endsWith(u'/') && directory.size() > 1)
        directory.chop(1);
    const QString boxPath = directory + u'/' + Box::fileName(words.at(2));

    const auto fs = BoxFileSystem::standard();
    QString path = boxPath;
    // Without the box file, the compaction file (the same path plus "c") is read instead.
    if (!fs->exists(boxPath)) {
        if (!fs->exists(boxPath + u'c')) {
            err << "No box file at " << boxPath << "\n";
            return 1;
        }
        path = boxPath + u'c';
        err << "The box file is missing; reading the compaction file " << path
            << ", which opening the box would restore.\n";
    }

    BoxIndex index;
    BoxScanner::Result scan;
    int frames = 0;
    try {
        const auto file = fs->open(path, BoxFileSystem::OpenMode::read);
        // frames counts the frames applied before any error, for the report of an undecodable
        // frame.
        scan = BoxScanner::scan(*file, [&](BoxFrame &&frame) {
            index.apply(std::move(frame));
            ++frames;
        });
    } catch (const BoxError &error) {
        // A negative offset means the error belongs to no frame, for example a file that cannot be
        // opened, so only its message is shown.
        if (error.frameOffset() < 0) {
            err << error.message() << "\n";
            return 1;
        }
        // dump keeps `out` for JSON lines alone, so its reports go to `err`; verify writes
        // everything on `out`.
        QTextStream &report = dump ? err : out;
        if (!dump)
            out << "file: " << path << "\n"
                << "frames read: " << frames << "\n";
        report << "undecodable frame at byte " << error.frameOffset() << ": " << error.message()
               << "\nopening the box fails\n";
        return 1;
    }

    if (dump) {
        for (const auto &[key, entry] : index.entries()) {
            Json line = Json::object();
            line["key"] = keyJson(key);
            line["value"] = std::string(entry.value.constData(), size_t(entry.value.size())); // valid UTF-8
            out << QString::fromUtf8(json::dump(line)) << "\n";
        }
        // On damage the entries before it have already been printed; the damage report then goes
        // to `err` with exit code 1.
        if (!scan.damaged())
            return 0;
        printDamage(scan, err);
        return 1;
    }

    // verify's summary: the file's size and frame count from the scan, and the live and deleted
    // entries from the index.
    out << "file: " << path << "\n"
        << "size: " << scan.fileSize << " bytes\n"
        << "frames: " << scan.frames << "\n"
        << "live entries: " << index.size() << "\n"
        << "deleted entries: " << index.deletedCount() << "\n";
    if (!scan.damaged()) {
        out << "damaged tail: none\n";
        return 0;
    }
    printDamage(scan, out);
    return 1;
}
