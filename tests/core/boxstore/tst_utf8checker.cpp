/*
 * Checks that Utf8Checker, fed a byte string in consecutive pieces through feed() and closed with
 * finish(), reaches the same verdict as QByteArrayView::isValidUtf8 on the whole string. The
 * helper inPieces cuts the bytes at given end offsets and feeds each piece in order. One test
 * tries every cut of short hand-picked texts, and every cut into single bytes. The other builds
 * random texts from valid characters with a rare invalid part and cuts them at random places.
 */
#include "boxstore/utf8checker.h"

#include <QRandomGenerator>
#include <QTest>

// Bytes checked in pieces must be judged exactly as the whole would be,
// wherever the pieces end.
class TestUtf8Checker : public QObject
{
    Q_OBJECT

private:
    // The ends must be ascending and within the bytes. The piece after the last end is always fed,
    // even when empty: ends {0, 0} on "abc" feed two empty pieces and then all three bytes.
    static bool inPieces(const QByteArray &bytes, const QList<qsizetype> &ends)
    {
        Utf8Checker checker;
        qsizetype from = 0;
        for (qsizetype end : ends) {
            checker.feed(QByteArrayView(bytes).sliced(from, end - from));
            from = end;
        }
        checker.feed(QByteArrayView(bytes).sliced(from));
        // The verdict is read only once, after the last piece has been fed.
        return checker.finish();
    }

private Q_SLOTS:
    void everySplitOfShortTexts_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("ascii") << QByteArray("plain");
        QTest::newRow("characters of every length") << QByteArray("a\xc3\xa9\xe2\x82\xac\xf0\x9d\x84\x9e"
                                                                  "b");
        QTest::newRow("lone first byte") << QByteArray("ab\xe2"
                                                       "cd");
        QTest::newRow("ends inside a character") << QByteArray("ab\xf0\x9d\x84");
        QTest::newRow("overlong") << QByteArray("\xc0\xaf");
        QTest::newRow("surrogate") << QByteArray("x\xed\xa0\x80y");
        QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80");
        QTest::newRow("four continuation bytes") << QByteArray("a\x80\x80\x80\x80");
        QTest::newRow("five-byte form") << QByteArray("\xf8\x88\x80\x80\x80");
        QTest::newRow("first byte then ascii") << QByteArray("\xf0"
                                                             "abc");
        QTest::newRow("0xff") << QByteArray("ok\xff");
    }
    // Every way of cutting the bytes into two or three pieces.
    void everySplitOfShortTexts()
    {
        QFETCH(QByteArray, bytes);
        const bool whole = QByteArrayView(bytes).isValidUtf8();
        // Both i and j run up to size inclusive, so pieces may be empty at the start, in the
        // middle or at the end. For n bytes this gives (n+1)(n+2)/2 splits, which is 21 for the
        // five bytes of "plain".
        for (qsizetype i = 0; i <= bytes.size(); ++i) {
            for (qsizetype j = i; j <= bytes.size(); ++j) {
                QVERIFY2(inPieces(bytes, {i, j}) == whole,
                         qPrintable(QStringLiteral("pieces end at %1 and %2").arg(i).arg(j)));
            }
        }
        // One byte at a time.
        QList<qsizetype> ends;
        // The ends 1 to size-1 give one piece per byte. For an empty or one-byte text the list
        // stays empty and the whole text is fed at once.
        for (qsizetype i = 1; i < bytes.size(); ++i)
            ends.append(i);
        QCOMPARE(inPieces(bytes, ends), whole);
    }

    // Random texts of valid characters with now and then a wrong byte, cut
    // at random places.
    void randomTextsInRandomPieces()
    {
        QRandomGenerator random(20261217);
        const QList<QByteArray> good{"a", " ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9d\x84\x9e", "\xd0\x96"};
        const QList<QByteArray> bad{"\x80",     "\xc3",         "\xe2\x82", "\xf0\x9d\x84",
                                    "\xc0\xaf", "\xed\xa0\x80", "\xff"};
        int invalid = 0;
        for (int round = 0; round < 3000; ++round) {
            QByteArray bytes;
            const int parts = int(random.bounded(1, 60));
            for (int p = 0; p < parts; ++p) {
                // About one part in 200 is wrong, so a text of up to 59 parts is mostly valid, yet
                // 3000 rounds still give a good number of invalid ones.
                const bool wrong = random.bounded(200) == 0;
                bytes += wrong ? bad.at(random.bounded(bad.size())) : good.at(random.bounded(good.size()));
            }
            QList<qsizetype> ends;
            // Cuts fall 1 to 7 bytes apart, so many land inside multi-byte characters rather than
            // between them.
            for (qsizetype at = random.bounded(1, 8); at < bytes.size(); at += random.bounded(1, 8))
                ends.append(at);
            const bool whole = QByteArrayView(bytes).isValidUtf8();
            invalid += !whole;
            QVERIFY2(inPieces(bytes, ends) == whole, bytes.toHex().constData());
        }
        qInfo("3000 texts, %d of them not valid", invalid);
        // This checks the random data itself: with too few invalid texts, the comparison above
        // would say little about rejection.
        QVERIFY(invalid > 100);
    }
};

QTEST_GUILESS_MAIN(TestUtf8Checker)
#include "tst_utf8checker.moc"
