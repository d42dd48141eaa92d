#include "boxcommand.h"

#include "boxstore/box.h"
#include "boxstore/boxerror.h"
#include "boxstore/boxindex.h"
#include "boxstore/boxscanner.h"
#include "util/json.h"

using namespace Qt::StringLiterals;

namespace {

int usage(QTextStream &err)
{
    err << "usage: ambleleaf-tool box dump DIR NAME\n"
           "       ambleleaf-tool box verify DIR NAME\n";
    return 2;
}

Json keyJson(const BoxKey &key)
{
    if (const QString *text = std::get_if<QString>(&key))
        return json::toStd(*text);
    return std::get<quint32>(key);
}

void printDamage(const BoxScanner::Result &scan, QTextStream &stream)
{
    stream << "damaged tail: from byte " << scan.end << " (" << (scan.fileSize - scan.end)
           << " bytes): " << scan.damage
           << "; opening the box would cut it off (if the app is writing to this box right now, run again)\n";
}

} // namespace

int runBoxCommand(const QStringList &args, QTextStream &out, QTextStream &err)
{
    if (args.size() != 3 || (args.at(0) != u"dump"_s && args.at(0) != u"verify"_s))
        return usage(err);
    const bool dump = args.at(0) == u"dump"_s;
    QString directory = args.at(1);
    if (directory.endsWith(u'/') && directory.size() > 1)
        directory.chop(1);
    const QString boxPath = directory + u'/' + Box::fileName(args.at(2));

    const auto fs = BoxFileSystem::standard();
    QString path = boxPath;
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
        scan = BoxScanner::scan(*file, [&](BoxFrame &&frame) {
            index.apply(std::move(frame));
            ++frames;
        });
    } catch (const BoxError &error) {
        if (error.frameOffset() < 0) {
            err << error.message() << "\n";
            return 1;
        }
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
        if (!scan.damaged())
            return 0;
        printDamage(scan, err);
        return 1;
    }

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
