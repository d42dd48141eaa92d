#include "boxstore/box.h"

#include "boxtestsupport.h"

#include <QTemporaryDir>
#include <QTest>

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
    QByteArray m_file;          // a box file of varied frames
    QList<qint64> m_ends;       // where each frame ends
    QList<Model> m_afterFrames; // the box's contents after 0, 1, 2, ... frames

    QString boxFile() const { return m_dir + u"/books.leafbox"_s; }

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
    void initTestCase()
    {
        m_dir = m_tmp.filePath(u"box"_s);
        const QString snow = u"❄ snow, ünïcödé and \U0001F600 "_s;
        const QList<std::pair<QString, std::optional<QString>>> steps{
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
        for (const auto &[key, value] : steps) {
            if (value) {
                run(box->put(key, *value));
                model.insert(key, *value);
            } else {
                run(box->remove(key));
                model.remove(key);
            }
            m_afterFrames.append(model);
        }
        QCOMPARE(box->deletedEntries(), 7); // no compaction on the way
        box.reset();
        m_file = readFile(boxFile());
        m_ends = frameEnds(m_file);
        QCOMPARE(m_ends.size(), steps.size());
        QCOMPARE(m_ends.last(), m_file.size());
        qInfo("box file of %d frames, %lld bytes", int(m_ends.size()), qint64(m_file.size()));
    }

    // Every cut keeps exactly the whole frames before it.
    void cutAtEveryOffset()
    {
        int recovered = 0;
        for (qint64 cut = 0; cut <= m_file.size(); ++cut) {
            const qsizetype whole = std::count_if(m_ends.begin(), m_ends.end(), [cut](qint64 end) { return end <= cut; });
            const qint64 kept = whole == 0 ? 0 : m_ends.at(whole - 1);
            QString console;
            auto box = openOver(m_file.left(cut), &console);
            QCOMPARE(contents(*box), m_afterFrames.at(whole));
            QCOMPARE(QFileInfo(boxFile()).size(), kept);
            QCOMPARE(console, kept == cut ? QString() : u"Recovering corrupted box.\n"_s);
            recovered += kept != cut;
        }
        qInfo("%lld cuts, %d of them recovered", qint64(m_file.size()) + 1, recovered);
    }

    // CRC-32 catches every single-bit error in the bytes it covers, and a
    // flip in the checksum itself. A flip in the length field makes a
    // length under 8, past the end, or a checksum read from the wrong
    // place, which could match only by a 2^-32 chance; with these fixed
    // bytes it does not. So every flip must open the box with exactly the
    // frames before the flipped one, cut the file there, and say so.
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
                QCOMPARE(contents(*box), m_afterFrames.at(middle));
                QCOMPARE(QFileInfo(boxFile()).size(), start);
                QCOMPARE(console, u"Recovering corrupted box.\n"_s);
                ++flips;
            }
        }
        qInfo("frame %d of %lld bytes: %d flips, every one caught", middle, end - start, flips);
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
        QTest::newRow("key length past frame") << QByteArray("\x01\x09k", 3) + value << u"Key length runs past"_s;
        QTest::newRow("integer key cut short") << QByteArray("\x00\x01\x02", 3) << u"Key length runs past"_s;
        QTest::newRow("key not UTF-8") << QByteArray("\x01\x02\xc3\x28", 4) + value << u"Key is not valid UTF-8"_s;
        QTest::newRow("value length past frame") << k + QByteArray("\x04", 1) + le32(100) + "v"
                                                 << u"Value length runs past"_s;
        QTest::newRow("value length field cut") << k + QByteArray("\x04\x01\x00", 3) << u"Value length runs past"_s;
        QTest::newRow("value length short of frame") << k + textValue("v") + "x" << u"Value length falls short"_s;
        QTest::newRow("value not UTF-8") << k + textValue("ok\xff") << u"Value is not valid UTF-8"_s;
        QTest::newRow("value overlong UTF-8") << k + textValue("\xc0\xaf") << u"Value is not valid UTF-8"_s;
        QTest::newRow("value encoded surrogate") << k + textValue("\xed\xa0\x80") << u"Value is not valid UTF-8"_s;
        QTest::newRow("integer value kind") << k + QByteArray("\x03\x01\x00\x00\x00", 5) << u"Unsupported value type 3"_s;
    }
    void undecodableFrameFailsOpening()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        const QString dir = m_tmp.filePath(u"undecodable-"_s + QString::fromLatin1(QTest::currentDataTag()));
        QDir().mkpath(dir);
        writeFile(dir + u"/books.leafbox"_s, textFrame(u"before"_s, u"1"_s) + frameAround(contents)
                                                 + textFrame(u"after"_s, u"2"_s) + QByteArray("\x07 torn tail"));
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
        QCOMPARE(snapshot(dir), before);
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
            QCOMPARE(error.text(), u"Exception: Unsupported key type. Frame might be corrupted."_s);
        }
    }
};

QTEST_GUILESS_MAIN(TestBoxRecovery)
#include "tst_boxrecovery.moc"
