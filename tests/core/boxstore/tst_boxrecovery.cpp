#include "boxstore/box.h"
#include "boxstore/boxscanner.h"

#include "boxtestsupport.h"

#include <QDateTime>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include <sys/stat.h>

using namespace Qt::StringLiterals;
using namespace boxtest;

using Model = QMap<QString, QString>;

// Damaged and undecodable box files: a cut anywhere, a flipped bit, fields
// that are wrong under a correct checksum.
class TestBoxRecovery : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    QString m_dir;
    QByteArray m_file;                                         // a box file of varied frames
    QList<qint64> m_ends;                                      // where each frame ends
    QList<Model> m_afterFrames;                                // the box's contents after 0, 1, 2, ... frames
    QList<std::pair<QString, std::optional<QString>>> m_steps; // what each frame does

    qint64 frameStart(int frame) const { return frame == 0 ? 0 : m_ends.at(frame - 1); }
    QByteArray frameBytes(int frame) const
    {
        return m_file.mid(frameStart(frame), m_ends.at(frame) - frameStart(frame));
    }

    // What the box holds, and the file it is written to, when every frame
    // but one is read: the live frames, in the order they lie, as a
    // compaction leaves them.
    std::pair<Model, QByteArray> withoutFrame(int skipped) const
    {
        Model model;
        QMap<QString, int> frameOf;
        for (int i = 0; i < m_steps.size(); ++i) {
            if (i == skipped)
                continue;
            const auto &[key, value] = m_steps.at(i);
            if (value) {
                model.insert(key, *value);
                frameOf.insert(key, i);
            } else {
                model.remove(key);
                frameOf.remove(key);
            }
        }
        QList<int> live = frameOf.values();
        std::sort(live.begin(), live.end());
        QByteArray file;
        for (const int i : live)
            file += frameBytes(i);
        return {model, file};
    }

    QString boxFile() const { return m_dir + u"/books.leafbox"_s; }

    // The side files opening has made, by name.
    QStringList sideFiles() const
    {
        return QDir(m_dir).entryList({u"books.leafbox.damaged-*"_s}, QDir::Files, QDir::Name);
    }

    // The one side file an opening made holds exactly the bytes it cut
    // off; it is removed so the next opening starts clean.
    void takeSideFile(const QByteArray &expected)
    {
        const QStringList names = sideFiles();
        QCOMPARE(names.size(), 1);
        QCOMPARE(readFile(m_dir + u'/' + names.first()), expected);
        QVERIFY(QFile::remove(m_dir + u'/' + names.first()));
    }

    static Model contents(const Box &box)
    {
        Model model;
        for (const auto &[key, value] : box.entries())
            model.insert(key, value);
        return model;
    }

    // Opens the box over the given bytes; the console output goes to console.
    std::unique_ptr<Box> openOver(const QByteArray &bytes, QString *console)
    {
        writeFile(boxFile(), bytes);
        ConsoleCapture capture;
        auto box = Box::open(u"books"_s, m_dir);
        *console = capture.text();
        return box;
    }

private Q_SLOTS:
    // A failed check must not leave side files for the next one to find.
    void cleanup()
    {
        for (const QString &name : sideFiles())
            QFile::remove(m_dir + u'/' + name);
    }

    void initTestCase()
    {
        m_dir = m_tmp.filePath(u"box"_s);
        const QString snow = u"❄ snow, ünïcödé and \U0001F600 "_s;
        m_steps = {
            {u"alpha"_s, u"a"_s},
            {u"beta"_s, QString()},
            {u"gamma"_s, snow.repeated(12)},
            {u"délta"_s, u"plain ascii value of middling length"_s},
            {u"alpha"_s, u"replaced"_s},
            {u"beta"_s, std::nullopt},
            {u"epsilon"_s, QString(700, u'e')},
            {u"\U0001F600"_s, snow},
            {u"zeta"_s, u"z"_s},
            {u"gamma"_s, std::nullopt},
            {u"eta"_s, snow.repeated(3)},
            {u"theta"_s, u"{\"json\":true}"_s},
            {u"alpha"_s, std::nullopt},
            {u"iota"_s, QString(40, u'i')},
            {u"kappa"_s, u"k"_s},
            {u"beta"_s, u"back again"_s},
            {u"lambda"_s, snow.repeated(30)},
            {u"zeta"_s, u"zz"_s},
            {u"mu"_s, QString()},
            {u"epsilon"_s, std::nullopt},
            {u"nu"_s, u"n"_s.repeated(90)},
            {u"xi"_s, snow},
            {u"mu"_s, std::nullopt},
            {u"omicron"_s, u"last"_s},
        };
        auto box = Box::open(u"books"_s, m_dir);
        Model model;
        m_afterFrames.append(model);
        for (const auto &[key, value] : m_steps) {
            if (value) {
                syncWait(box->put(key, *value));
                model.insert(key, *value);
            } else {
                syncWait(box->remove(key));
                model.remove(key);
            }
            m_afterFrames.append(model);
        }
        QCOMPARE(box->deletedEntries(), 7); // no compaction on the way
        box.reset();
        m_file = readFile(boxFile());
        m_ends = frameEnds(m_file);
        QCOMPARE(m_ends.size(), m_steps.size());
        QCOMPARE(m_ends.last(), m_file.size());
        qInfo("box file of %d frames, %lld bytes", int(m_ends.size()), qint64(m_file.size()));
    }

    // Every cut keeps exactly the whole frames before it.
    void cutAtEveryOffset()
    {
        int recovered = 0;
        for (qint64 cut = 0; cut <= m_file.size(); ++cut) {
            const qsizetype whole =
                std::count_if(m_ends.begin(), m_ends.end(), [cut](qint64 end) { return end <= cut; });
            const qint64 kept = whole == 0 ? 0 : m_ends.at(whole - 1);
            QString console;
            auto box = openOver(m_file.left(cut), &console);
            QCOMPARE(contents(*box), m_afterFrames.at(whole));
            QCOMPARE(QFileInfo(boxFile()).size(), kept);
            QCOMPARE(console, kept == cut ? QString() : u"Recovering corrupted box.\n"_s);
            if (kept == cut)
                QVERIFY(sideFiles().isEmpty());
            else
                takeSideFile(m_file.mid(kept, cut - kept));
            recovered += kept != cut;
        }
        qInfo("%lld cuts, %d of them recovered", qint64(m_file.size()) + 1, recovered);
    }

    // CRC-32 catches every single-bit error in the bytes it covers, and a
    // flip in the checksum itself. A flip in the length field makes a
    // length under 8, past the end, or a checksum read from the wrong
    // place, which could match only by a 2^-32 chance; with these fixed
    // bytes it does not. So every flip must open the box with every frame
    // but the flipped one, set aside that frame's bytes alone, and say so.
    void flipEveryBitOfAMiddleFrame()
    {
        // The longest frame in the middle third, a value with non-ASCII text.
        int middle = int(m_ends.size()) / 3;
        for (int i = middle; i < 2 * int(m_ends.size()) / 3; ++i) {
            if (m_ends.at(i) - m_ends.at(i - 1) > m_ends.at(middle) - m_ends.at(middle - 1))
                middle = i;
        }
        const qint64 start = m_ends.at(middle - 1);
        const qint64 end = m_ends.at(middle);
        const auto [expected, expectedFile] = withoutFrame(middle);
        int flips = 0;
        for (qint64 at = start; at < end; ++at) {
            for (int bit = 0; bit < 8; ++bit) {
                QByteArray bytes = m_file;
                bytes[at] = char(bytes.at(at) ^ (1 << bit));
                QString console;
                std::unique_ptr<Box> box;
                try {
                    box = openOver(bytes, &console);
                } catch (const BoxError &error) {
                    QFAIL(qPrintable(u"byte %1 bit %2: %3"_s.arg(at).arg(bit).arg(error.message())));
                }
                QCOMPARE(contents(*box), expected);
                QCOMPARE(readFile(boxFile()), expectedFile);
                QCOMPARE(console, u"Recovering corrupted box.\n"_s);
                takeSideFile(bytes.mid(start, end - start));
                ++flips;
            }
        }
        qInfo("frame %d of %lld bytes: %d flips, every one caught", middle, end - start, flips);
    }

    // A damaged record is skipped and reading goes on at the next sound
    // frame: the records after it stay in the box, and only its bytes are
    // moved, byte for byte, to a side file next to the box, for the owner
    // alone; the box says where. A damaged last record is cut off.
    void onlyTheDamagedRecordIsSetAside_data()
    {
        QTest::addColumn<int>("frame");   // the damaged one
        QTest::addColumn<qint64>("byte"); // in that frame (from its end when negative); cut: -1000
        QTest::newRow("bit flipped in the first frame") << 0 << qint64(9);
        QTest::newRow("bit flipped in the first length") << 0 << qint64(0);
        QTest::newRow("bit flipped in a middle frame's key") << 12 << qint64(7);
        QTest::newRow("bit flipped in a middle checksum") << 12 << qint64(-2);
        QTest::newRow("bit flipped in a middle length, made longer") << 12 << qint64(2);
        QTest::newRow("bit flipped in the last frame") << 23 << qint64(8);
        QTest::newRow("last frame torn") << 23 << qint64(-1000);
    }
    void onlyTheDamagedRecordIsSetAside()
    {
        QFETCH(int, frame);
        QFETCH(qint64, byte);
        const qint64 start = frameStart(frame);
        const qint64 end = m_ends.at(frame);
        QByteArray bytes = m_file;
        if (byte == -1000) {
            bytes.chop(3);
        } else {
            const qint64 at = byte >= 0 ? start + byte : end + byte;
            bytes[at] = char(bytes.at(at) ^ 0x04);
        }
        // Damage that runs to the end of the file is cut off.
        const bool torn = frame == int(m_steps.size()) - 1;
        QString console;
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        auto box = openOver(bytes, &console);
        const QDateTime after = QDateTime::currentDateTime().addSecs(1);
        QCOMPARE(console, u"Recovering corrupted box.\n"_s);
        const auto [expected, expectedFile] = withoutFrame(frame);
        QCOMPARE(contents(*box), expected);
        // Damage before sound frames is dropped by writing the live frames
        // again.
        QCOMPARE(readFile(boxFile()), torn ? m_file.left(start) : expectedFile);
        QCOMPARE(box->deletedEntries(), torn ? 7 : 0);

        const QStringList names = sideFiles();
        QCOMPARE(names.size(), 1);
        const QString path = m_dir + u'/' + names.first();
        const QByteArray damaged = bytes.mid(start, end - start);
        QCOMPARE(readFile(path), damaged);
        struct stat info
        {
        };
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, mode_t(0600));
        const QDateTime stamp = QDateTime::fromString(names.first().section(u'-', 1), u"yyyyMMdd-HHmmss"_s);
        QVERIFY2(stamp >= before && stamp <= after, qPrintable(names.first()));
        QVERIFY(box->setAside());
        QCOMPARE(box->setAside()->path, path);
        QCOMPARE(box->setAside()->boxName, u"books"_s);
        QCOMPARE(box->setAside()->offset, start);
        QCOMPARE(box->setAside()->bytes, damaged.size());
        QCOMPARE(box->setAside()->records, 1);
        QVERIFY(!box->setAside()->reason.isEmpty());
        QVERIFY(QFile::remove(path));

        // The box goes on as any other, and opens clean the next time.
        syncWait(box->put(u"new"_s, u"value"_s));
        box.reset();
        ConsoleCapture again;
        box = Box::open(u"books"_s, m_dir);
        QCOMPARE(again.text(), QString());
        Model next = expected;
        next.insert(u"new"_s, u"value"_s);
        QCOMPARE(contents(*box), next);
        QVERIFY(sideFiles().isEmpty());
    }

    // Several damaged records, with sound ones between them: each is
    // skipped, and their bytes go, one after another, to one side file.
    void severalDamagedRecordsGoToOneSideFile()
    {
        QByteArray bytes = m_file;
        for (const int frame : {2, 3, 9, 17})
            bytes[frameStart(frame) + 6] = char(bytes.at(frameStart(frame) + 6) ^ 0x20);
        QString console;
        auto box = openOver(bytes, &console);
        QCOMPARE(console, u"Recovering corrupted box.\n"_s);
        Model expected;
        for (int i = 0; i < m_steps.size(); ++i) {
            if (i == 2 || i == 3 || i == 9 || i == 17)
                continue;
            const auto &[key, value] = m_steps.at(i);
            if (value)
                expected.insert(key, *value);
            else
                expected.remove(key);
        }
        QCOMPARE(contents(*box), expected);
        QVERIFY(box->setAside());
        QCOMPARE(box->setAside()->records, 3); // frames 2 and 3 lie side by side
        QCOMPARE(box->setAside()->offset, frameStart(2));
        const QByteArray kept = bytes.mid(frameStart(2), m_ends.at(3) - frameStart(2)) +
                                bytes.mid(frameStart(9), m_ends.at(9) - frameStart(9)) +
                                bytes.mid(frameStart(17), m_ends.at(17) - frameStart(17));
        takeSideFile(kept);
    }

    // A second damage in the same second gets a side file of its own.
    void sideFilesNeverReplaceEachOther()
    {
        QByteArray bytes = m_file;
        bytes[5] = char(bytes.at(5) ^ 0x01);
        QString console;
        openOver(bytes, &console).reset();
        const QStringList first = sideFiles();
        QCOMPARE(first.size(), 1);
        // The same name is taken already when the second opening runs.
        QFile::rename(m_dir + u'/' + first.first(),
                      m_dir + u'/' + Box::setAsideName(u"books.leafbox"_s, QDateTime::currentDateTime(), 1));
        QFile::copy(m_dir + u'/' + Box::setAsideName(u"books.leafbox"_s, QDateTime::currentDateTime(), 1),
                    m_dir + u'/' +
                        Box::setAsideName(u"books.leafbox"_s, QDateTime::currentDateTime().addSecs(1), 1));
        openOver(bytes, &console).reset();
        const QStringList names = sideFiles();
        QVERIFY2(names.size() == 3, qPrintable(names.join(u' ')));
        for (const QString &name : names) {
            QCOMPARE(readFile(m_dir + u'/' + name), bytes.left(m_ends.at(0)));
            QFile::remove(m_dir + u'/' + name);
        }
    }

    // When the damaged end cannot be kept, nothing is cut: the box does
    // not open, says why, and leaves its files as they were.
    void failingToSetAsideChangesNothing_data()
    {
        QTest::addColumn<QString>("failing"); // the operation that fails
        QTest::addColumn<QString>("file");    // on the file whose name begins so
        const QString side = u"books.leafbox.damaged-"_s;
        const QString rewrite = u"books.leafboxc"_s;
        QTest::newRow("creating the side file") << u"open"_s << side;
        QTest::newRow("writing it") << u"append"_s << side;
        QTest::newRow("flushing it") << u"sync"_s << side;
        QTest::newRow("writing the box file again") << u"append"_s << rewrite;
        QTest::newRow("putting it in place") << u"rename"_s << rewrite;
    }
    void failingToSetAsideChangesNothing()
    {
        QFETCH(QString, failing);
        QFETCH(QString, file);
        QByteArray bytes = m_file;
        bytes[m_ends.at(3) + 7] = char(bytes.at(m_ends.at(3) + 7) ^ 0x80);
        writeFile(boxFile(), bytes);
        auto fs = std::make_shared<FaultyFileSystem>();
        fs->before = [&](FaultyFileSystem::Operation &op) {
            if (op.kind == failing && op.name.startsWith(file))
                op.fail = true;
        };
        const QMap<QString, QByteArray> before = snapshot(m_dir);
        ConsoleCapture console;
        try {
            auto box = Box::open(u"books"_s, m_dir, fs);
            QFAIL("the box opened");
        } catch (const BoxError &error) {
            qInfo() << error.message();
            QVERIFY2(
                error.message().startsWith(u"The box \"books\" is damaged from byte %1"_s.arg(m_ends.at(3))),
                qPrintable(error.message()));
            QVERIFY2(error.message().endsWith(u"Nothing was changed."_s), qPrintable(error.message()));
        }
        QCOMPARE(console.text(), QString());
        QMap<QString, QByteArray> after = snapshot(m_dir);
        after.remove(u"books.lock"_s);
        QMap<QString, QByteArray> expected = before;
        expected.remove(u"books.lock"_s);
        QCOMPARE(after, expected);
    }

    void undecodableFrameFailsOpening_data()
    {
        QTest::addColumn<QByteArray>("contents"); // between length and checksum
        QTest::addColumn<QString>("message");
        const QByteArray value = textValue("v");
        const QByteArray k = QByteArray("\x01\x01k", 3);
        const QString keyType = u"Unsupported key type. Frame might be corrupted."_s;
        QTest::newRow("key kind 2") << QByteArray("\x02\x01k", 3) + value << keyType;
        QTest::newRow("key kind 255") << QByteArray("\xff\x01k", 3) + value << keyType;
        QTest::newRow("no key kind") << QByteArray() << u"Frame too short to hold a key"_s;
        QTest::newRow("no key length") << QByteArray("\x01", 1) << u"Frame too short to hold a key"_s;
        QTest::newRow("key length past frame")
            << QByteArray("\x01\x09k", 3) + value << u"Key length runs past"_s;
        QTest::newRow("integer key cut short") << QByteArray("\x00\x01\x02", 3) << u"Key length runs past"_s;
        QTest::newRow("key not UTF-8")
            << QByteArray("\x01\x02\xc3\x28", 4) + value << u"Key is not valid UTF-8"_s;
        QTest::newRow("value length past frame")
            << k + QByteArray("\x04", 1) + le32(100) + "v" << u"Value length runs past"_s;
        QTest::newRow("value length field cut")
            << k + QByteArray("\x04\x01\x00", 3) << u"Value length runs past"_s;
        QTest::newRow("value length short of frame")
            << k + textValue("v") + "x" << u"Value length falls short"_s;
        QTest::newRow("value not UTF-8") << k + textValue("ok\xff") << u"Value is not valid UTF-8"_s;
        QTest::newRow("value overlong UTF-8") << k + textValue("\xc0\xaf") << u"Value is not valid UTF-8"_s;
        QTest::newRow("value encoded surrogate")
            << k + textValue("\xed\xa0\x80") << u"Value is not valid UTF-8"_s;
        QTest::newRow("integer value kind")
            << k + QByteArray("\x03\x01\x00\x00\x00", 5) << u"Unsupported value type 3"_s;
    }
    void undecodableFrameFailsOpening()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        const QString dir = m_tmp.filePath(u"undecodable-"_s + QString::fromLatin1(QTest::currentDataTag()));
        QDir().mkpath(dir);
        writeFile(dir + u"/books.leafbox"_s, textFrame(u"before"_s, u"1"_s) + frameAround(contents) +
                                                 textFrame(u"after"_s, u"2"_s) +
                                                 QByteArray("\x07 torn tail"));
        const QMap<QString, QByteArray> before = snapshot(dir);
        ConsoleCapture console;
        try {
            auto box = Box::open(u"books"_s, dir);
            QFAIL("the box opened");
        } catch (const BoxError &error) {
            qInfo() << error.message();
            QVERIFY2(error.message().startsWith(message), qPrintable(error.message()));
            QCOMPARE(error.frameOffset(), textFrame(u"before"_s, u"1"_s).size());
        }
        QCOMPARE(console.text(), QString());
        // Only the lock file is new; it is kept for every later opening.
        QMap<QString, QByteArray> after = snapshot(dir);
        QVERIFY(after.contains(u"books.lock"_s));
        after.remove(u"books.lock"_s);
        QCOMPARE(after, before);
    }

    // Frames longer than a block are checked piece by piece as they pass,
    // never held whole; they must open, recover and fail exactly as a
    // frame checked whole would, above all where a character, a flipped
    // bit or the checksum falls on the edge between two pieces.
    void largeFramesAreCheckedAsSmallOnes_data()
    {
        QTest::addColumn<QByteArray>("contents"); // between length and checksum
        QTest::addColumn<qint64>("flip");         // a frame byte to flip; -1: none
        QTest::addColumn<qint64>("cut");          // bytes cut off the file's end; 0: none
        QTest::addColumn<QString>("outcome");     // "opens", "recovers", or the error's start

        const qint64 block = BoxScanner::streamBlock;
        const QByteArray key = QByteArray("\x01\x03"
                                          "big",
                                          5);
        const qint64 valueStart = 4 + key.size() + 5; // within the frame
        // A value of `size` bytes of filler with `probe` placed so that it
        // begins `before` bytes ahead of the first block's edge.
        const auto around = [&](const QByteArray &probe, qint64 before, qint64 size = 0) {
            QByteArray value(size > 0 ? size : block + 1000, 'a');
            value.replace(block - valueStart - before, probe.size(), probe);
            return key + textValue(value);
        };
        const QString notUtf8 = u"Value is not valid UTF-8"_s;
        const QByteArray clef = "\xf0\x9d\x84\x9e"; // four bytes
        const QByteArray euro = "\xe2\x82\xac";     // three
        const QByteArray eAcute = "\xc3\xa9";       // two

        for (int before = 1; before <= 3; ++before)
            QTest::addRow("4-byte character, %d of it before the edge", before)
                << around(clef, before) << qint64(-1) << qint64(0) << u"opens"_s;
        for (int before = 1; before <= 2; ++before)
            QTest::addRow("3-byte character, %d of it before the edge", before)
                << around(euro, before) << qint64(-1) << qint64(0) << u"opens"_s;
        QTest::newRow("2-byte character across the edge")
            << around(eAcute, 1) << qint64(-1) << qint64(0) << u"opens"_s;
        QTest::newRow("characters on every byte of the edge")
            << around(clef + euro + eAcute + clef + euro, 9) << qint64(-1) << qint64(0) << u"opens"_s;
        QTest::newRow("lone first byte before the edge")
            << around("\xe2", 1) << qint64(-1) << qint64(0) << notUtf8;
        QTest::newRow("character broken off at the edge")
            << around("\xf0\x9d", 2) << qint64(-1) << qint64(0) << notUtf8;
        QTest::newRow("overlong across the edge")
            << around("\xc0\xaf", 1) << qint64(-1) << qint64(0) << notUtf8;
        QTest::newRow("surrogate across the edge")
            << around("\xed\xa0\x80", 1) << qint64(-1) << qint64(0) << notUtf8;
        QTest::newRow("stray continuation bytes on the edge")
            << around("\x80\x80\x80\x80", 2) << qint64(-1) << qint64(0) << notUtf8;
        QByteArray unfinished = around("", 0);
        unfinished.replace(unfinished.size() - 2, 2, "\xf0\x9d");
        QTest::newRow("value ends inside a character") << unfinished << qint64(-1) << qint64(0) << notUtf8;
        QByteArray badLast = around("", 0);
        badLast[badLast.size() - 1] = '\xff';
        QTest::newRow("last value byte not UTF-8") << badLast << qint64(-1) << qint64(0) << notUtf8;

        QTest::newRow("bit flipped just before the edge")
            << around("", 0) << block - 1 << qint64(0) << u"recovers"_s;
        QTest::newRow("bit flipped on the edge") << around("", 0) << block << qint64(0) << u"recovers"_s;
        QTest::newRow("frame torn in its second piece")
            << around("", 0) << qint64(-1) << qint64(500) << u"recovers"_s;
        // A frame of block + 2 bytes ends its checksum two bytes into the
        // second piece.
        const QByteArray straddling = around("", 0, block + 2 - 8 - key.size() - 5);
        QTest::newRow("checksum across the edge") << straddling << qint64(-1) << qint64(0) << u"opens"_s;
        QTest::newRow("checksum across the edge, flipped")
            << straddling << block + 1 << qint64(0) << u"recovers"_s;
        const QByteArray exact = around("", 0, block - 8 - key.size() - 5);
        QTest::newRow("frame exactly one block") << exact << qint64(-1) << qint64(0) << u"opens"_s;
        QTest::newRow("frame one byte over a block")
            << key + textValue(QByteArray(block - 8 - key.size() - 5 + 1, 'b')) << qint64(-1) << qint64(0)
            << u"opens"_s;

        QByteArray badKind = around("", 0);
        badKind[0] = '\x02';
        QTest::newRow("unsupported key kind")
            << badKind << qint64(-1) << qint64(0) << u"Unsupported key type. Frame might be corrupted."_s;
        QTest::newRow("unsupported key kind and a flipped bit")
            << badKind << block + 7 << qint64(0) << u"recovers"_s;
        QByteArray longValue = around("", 0);
        qToLittleEndian(quint32(longValue.size()), longValue.data() + key.size() + 1);
        QTest::newRow("value length past the frame")
            << longValue << qint64(-1) << qint64(0) << u"Value length runs past"_s;
        QTest::newRow("value not UTF-8 and a flipped bit")
            << around("\xff", 1) << qint64(12) << qint64(0) << u"recovers"_s;
    }
    void largeFramesAreCheckedAsSmallOnes()
    {
        QFETCH(QByteArray, contents);
        QFETCH(qint64, flip);
        QFETCH(qint64, cut);
        QFETCH(QString, outcome);
        const QString dir = m_tmp.filePath(u"large-"_s + QString::fromLatin1(QTest::currentDataTag()));
        QDir().mkpath(dir);
        const QByteArray before = textFrame(u"before"_s, u"1"_s);
        QByteArray large = frameAround(contents);
        if (flip >= 0)
            large[flip] = char(large.at(flip) ^ 0x10);
        const QByteArray after = textFrame(u"after"_s, u"2"_s);
        QByteArray file = before + large + after;
        file.chop(cut);
        writeFile(dir + u"/books.leafbox"_s, file);

        ConsoleCapture console;
        std::unique_ptr<Box> box;
        try {
            box = Box::open(u"books"_s, dir);
        } catch (const BoxError &error) {
            QVERIFY2(outcome != u"opens"_s && outcome != u"recovers"_s, qPrintable(error.message()));
            QVERIFY2(error.message().startsWith(outcome), qPrintable(error.message()));
            QCOMPARE(error.frameOffset(), before.size());
            QCOMPARE(console.text(), QString());
            QCOMPARE(readFile(dir + u"/books.leafbox"_s), file);
            return;
        }
        QVERIFY2(outcome == u"opens"_s || outcome == u"recovers"_s, "the box opened");
        if (outcome == u"opens"_s) {
            QCOMPARE(console.text(), QString());
            QCOMPARE(box->keys(), (QStringList{u"after"_s, u"before"_s, u"big"_s}));
            const qint64 valueAt = 4 + 5 + 5;
            QCOMPARE(box->getUtf8(u"big"_s).value(), contents.mid(valueAt - 4));
            QCOMPARE(readFile(dir + u"/books.leafbox"_s), file);
        } else {
            // The damaged frame is skipped; the one after it is kept unless
            // it was cut off too.
            QCOMPARE(console.text(), u"Recovering corrupted box.\n"_s);
            QCOMPARE(box->keys(),
                     cut > 0 ? QStringList{u"before"_s} : (QStringList{u"after"_s, u"before"_s}));
            QCOMPARE(readFile(dir + u"/books.leafbox"_s), cut > 0 ? before : before + after);
            QCOMPARE(readFile(box->setAside()->path), cut > 0 ? file.mid(before.size()) : large);
        }
    }

    void unsupportedKeyTypeMessageIsExact()
    {
        const QString dir = m_tmp.filePath(u"keytype"_s);
        QDir().mkpath(dir);
        writeFile(dir + u"/books.leafbox"_s, frameAround(QByteArray("\x02\x00", 2)));
        try {
            auto box = Box::open(u"books"_s, dir);
            QFAIL("the box opened");
        } catch (const BoxError &error) {
            QCOMPARE(error.message(), u"Unsupported key type. Frame might be corrupted."_s);
            QCOMPARE(error.text(), u"Unsupported key type. Frame might be corrupted."_s);
        }
    }
};

QTEST_GUILESS_MAIN(TestBoxRecovery)
#include "tst_boxrecovery.moc"
