#include "boxstore/boxerror.h"
#include "boxstore/boxsalvage.h"
#include "boxstore/framefinder.h"

#include "boxtestsupport.h"
#include "craftedbox.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace boxtest;

namespace {

struct Found
{
    QList<std::pair<qint64, qint64>> frames; // position, length
    qint64 skipped = 0;

    bool operator==(const Found &) const = default;
};

// The search at its plainest: at each offset, the frame it claims is
// checksummed and decoded whole. Right, and slow on bytes made for it.
Found searchEveryOffset(QByteArrayView bytes)
{
    Found found;
    qint64 at = 0;
    while (at < bytes.size()) {
        const qint64 left = bytes.size() - at;
        if (left >= 8) {
            const qint64 length = qFromLittleEndian<quint32>(bytes.data() + at);
            if (length >= 8 && length <= left &&
                crc32(0L, reinterpret_cast<const Bytef *>(bytes.data() + at), uInt(length - 4)) ==
                    qFromLittleEndian<quint32>(bytes.data() + at + length - 4)) {
                try {
                    (void)BoxFrame::decode(bytes.sliced(at, length).toByteArray(), at);
                    found.frames.append({at, length});
                    at += length;
                    continue;
                } catch (const BoxError &) {
                }
            }
        }
        ++found.skipped;
        ++at;
    }
    return found;
}

Found salvage(QByteArrayView bytes)
{
    Found found;
    const BoxSalvage::Result result = BoxSalvage::scan(bytes, [&](BoxFrame &&frame) {
        found.frames.append({frame.position, frame.length});
    });
    found.skipped = result.skippedBytes;
    return found;
}

// Text that is valid UTF-8 mostly, with characters of every length.
QByteArray someText(QRandomGenerator &random, int characters)
{
    static const QList<QByteArray> pieces{"a", "Z",  " ",    "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80",
                                          "{", "\"", "\x01", "\x04",     "\x7f"};
    QByteArray text;
    for (int i = 0; i < characters; ++i)
        text += pieces.at(random.bounded(int(pieces.size())));
    return text;
}

} // namespace

// Searching damaged bytes for sound frames: what it finds must be exactly
// what checking every offset on its own finds, and it must take time in
// proportion to the bytes, whatever lengths they claim.
class TestBoxSalvage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void findsWhatCheckingEveryOffsetFinds_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<quint32>("seed");
        for (const QString &kind : {u"garbage between frames"_s, u"flipped bits"_s, u"frames inside values"_s,
                                    u"undecodable frames"_s, u"cut anywhere"_s}) {
            for (quint32 seed = 1; seed <= 40; ++seed)
                QTest::addRow("%s, %u", qPrintable(kind), seed) << kind << seed;
        }
    }
    void findsWhatCheckingEveryOffsetFinds()
    {
        QFETCH(QString, kind);
        QFETCH(quint32, seed);
        QRandomGenerator random(seed);
        QByteArray bytes;
        const int frames = random.bounded(1, 30);
        for (int i = 0; i < frames; ++i) {
            const QString key = QString::fromUtf8(someText(random, random.bounded(0, 6)));
            QByteArray frame;
            switch (random.bounded(4)) {
            case 0:
                frame = textFrame(key, std::nullopt);
                break;
            case 1:
                frame =
                    integerFrame(random.generate(), QString::fromUtf8(someText(random, random.bounded(60))));
                break;
            default:
                frame = textFrame(key, QString::fromUtf8(someText(random, random.bounded(300))));
            }
            if (kind == u"frames inside values"_s && random.bounded(3) == 0)
                frame = textFrame(key, QString::fromLatin1(frame.toHex()).left(4) + QString::fromUtf8(frame));
            if (kind == u"garbage between frames"_s && random.bounded(2) == 0)
                bytes += someText(random, random.bounded(1, 20));
            if (kind == u"undecodable frames"_s && random.bounded(3) == 0) {
                // Sound by the checksum, yet not a frame: a bad UTF-8 byte,
                // a wrong value length, an unknown key kind.
                const int fault = random.bounded(3);
                QByteArray contents = frame.mid(4, frame.size() - 8);
                if (fault == 0 && contents.size() > 8)
                    contents[contents.size() - 1] = '\xff';
                else if (fault == 1)
                    contents += "x";
                else
                    contents[0] = '\x07';
                frame = frameAround(contents);
            }
            bytes += frame;
        }
        if (kind == u"flipped bits"_s) {
            for (int i = random.bounded(1, 6); i > 0; --i) {
                const int at = random.bounded(int(bytes.size()));
                bytes[at] = char(bytes.at(at) ^ (1 << random.bounded(8)));
            }
        }
        if (kind == u"cut anywhere"_s)
            bytes = bytes.mid(random.bounded(int(bytes.size())), random.bounded(int(bytes.size())));

        const Found expected = searchEveryOffset(bytes);
        const Found found = salvage(bytes);
        QCOMPARE(found.frames, expected.frames);
        QCOMPARE(found.skipped, expected.skipped);
    }

    // The checksum of any stretch, and whether it is valid UTF-8, come from
    // what the finder kept: they must be what the stretch alone gives.
    void checksumAndUtf8OfAnyStretch()
    {
        QRandomGenerator random(7);
        QByteArray bytes = someText(random, 3000);
        for (int i = 0; i < 40; ++i)
            bytes[random.bounded(int(bytes.size()))] = char(random.bounded(256));
        const FrameFinder finder(bytes);
        for (int i = 0; i < 20000; ++i) {
            const qint64 from = random.bounded(int(bytes.size()) + 1);
            const qint64 to = from + random.bounded(int(bytes.size() - from) + 1);
            const QByteArrayView stretch = QByteArrayView(bytes).sliced(from, to - from);
            QCOMPARE(finder.checksum(from, to), BoxFrame::checksum(stretch));
            QCOMPARE(finder.validUtf8(from, to), stretch.isValidUtf8());
        }
    }

    // A crafted 20 MB file once took minutes, each claimed frame being
    // checksummed from every offset. The bound is far above what a linear
    // search needs even on a busy machine; a quadratic one misses it by
    // orders of magnitude. A sound frame at the end must still be found.
    void craftedFileIsSearchedInLinearTime_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        const QByteArray tail = textFrame(u"last"_s, u"found"_s);
        const qint64 size = 20 * 1024 * 1024;
        QTest::newRow("frame heads that hold together") << craftedFrameHeads(size) + tail;
        QTest::newRow("lengths that fit") << craftedLengths(size) + tail;
    }
    void craftedFileIsSearchedInLinearTime()
    {
        QFETCH(QByteArray, bytes);
        QElapsedTimer timer;
        timer.start();
        qint64 lastProgress = 0;
        QList<BoxFrame> frames;
        const BoxSalvage::Result result = BoxSalvage::scan(
            bytes, [&](BoxFrame &&frame) { frames.append(std::move(frame)); },
            [&](qint64 done) {
                QVERIFY(done >= lastProgress);
                lastProgress = done;
            });
        const qint64 ms = timer.elapsed();
        qInfo("salvage of %.1f MB: %lld ms", double(bytes.size()) / 1e6, ms);
        QVERIFY2(ms < 2000, qPrintable(u"%1 ms"_s.arg(ms)));
        QCOMPARE(lastProgress, bytes.size());
        QCOMPARE(result.frames, 1);
        QCOMPARE(frames.first().value, QByteArray("found"));
        QCOMPARE(result.damagedRuns, 1);
        QCOMPARE(result.skippedBytes, bytes.size() - textFrame(u"last"_s, u"found"_s).size());
    }
};

QTEST_GUILESS_MAIN(TestBoxSalvage)
#include "tst_boxsalvage.moc"
