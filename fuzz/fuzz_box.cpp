// Opens arbitrary bytes as a box file, as the app does at start-up, and
// scans them as `ambleleaf-tool box salvage` does. Damage must end in a
// BoxError or a set-aside tail, never in a crash, a hang or unbounded memory.
#include "boxstore/box.h"
#include "boxstore/boxsalvage.h"

#include <QByteArrayView>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <exception>

using namespace Qt::StringLiterals;

namespace {

QTemporaryDir &scratch()
{
    // Under /dev/shm when it exists: each input is written to a file.
    static QTemporaryDir dir(QDir(u"/dev/shm"_s).exists() ? u"/dev/shm/ambleleaf-fuzz-XXXXXX"_s
                                                          : QDir::tempPath() + u"/ambleleaf-fuzz-XXXXXX"_s);
    return dir;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    int frames = 0;
    BoxSalvage::scan(bytes, [&frames](BoxFrame &&) { ++frames; });

    QDir dir(scratch().path());
    dir.removeRecursively();
    dir.mkpath(u"."_s);
    QFile file(dir.filePath(Box::fileName(u"books"_s)));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes.data(), bytes.size()) != bytes.size())
        return 0;
    file.close();
    try {
        const auto box = Box::open(u"books"_s, dir.path());
    } catch (const std::exception &) {
        // A refusal is a right answer to bad bytes.
    }
    return 0;
}
