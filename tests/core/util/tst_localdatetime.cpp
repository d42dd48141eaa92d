/*
 * Tests LocalDateTime::parse and toIsoString: which texts parse, how they are written back, how
 * zoned times become local time, and ordering. toIsoString writes three fraction digits, or six
 * when the time has microseconds below the millisecond.
 */
#include "util/localdatetime.h"

#include <QDateTime>
#include <QTest>
#include <QTimeZone>

using namespace Qt::StringLiterals;

class TestLocalDateTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("milliseconds") << u"2025-03-14T09:26:53.589"_s;
        // 417 microseconds past the millisecond force six digits.
        QTest::newRow("microseconds kept") << u"2025-03-01T14:05:09.120417"_s;
        QTest::newRow("zero milliseconds") << u"2025-01-01T00:00:00.000"_s;
        QTest::newRow("microseconds only") << u"2024-02-29T23:59:59.000001"_s;
    }
    void roundTrip()
    {
        QFETCH(QString, text);
        const auto parsed = LocalDateTime::parse(text);
        QVERIFY(parsed);
        QCOMPARE(parsed->toIsoString(), text);
    }

    void normalises_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("written");
        QTest::newRow("no fraction") << u"2025-03-14T09:26:53"_s << u"2025-03-14T09:26:53.000"_s;
        QTest::newRow("date only") << u"2025-03-14"_s << u"2025-03-14T00:00:00.000"_s;
        QTest::newRow("space separator") << u"2025-03-14 09:26"_s << u"2025-03-14T09:26:00.000"_s;
        QTest::newRow("short fraction") << u"2025-03-14T09:26:53.5"_s << u"2025-03-14T09:26:53.500"_s;
        // The seventh digit is dropped, not rounded: .1234569 becomes .123456.
        QTest::newRow("fraction past micros dropped")
            << u"2025-03-14T09:26:53.1234569"_s << u"2025-03-14T09:26:53.123456"_s;
        // Trailing zeros stay because 450 microseconds lie below the millisecond.
        QTest::newRow("micros with zero last digits")
            << u"2025-03-14T09:26:53.123450"_s << u"2025-03-14T09:26:53.123450"_s;
        QTest::newRow("basic form") << u"20250314T092653"_s << u"2025-03-14T09:26:53.000"_s;
        // 24:00 is taken as midnight starting the next day.
        QTest::newRow("hour 24") << u"2025-03-14T24:00"_s << u"2025-03-15T00:00:00.000"_s;
    }
    void normalises()
    {
        QFETCH(QString, text);
        QFETCH(QString, written);
        const auto parsed = LocalDateTime::parse(text);
        QVERIFY(parsed);
        QCOMPARE(parsed->toIsoString(), written);
    }

    void zoneConvertsToLocal_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("utcMsecs");
        QTest::addColumn<int>("micros");
        // Every row names the same instant, 12:00 UTC: 14:30 at +02:30 and 07:00 at -05:00 both
        // come back to it.
        const qint64 base = QDateTime(QDate(2025, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
        QTest::newRow("Z") << u"2025-06-01T12:00:00.000Z"_s << base << 0;
        QTest::newRow("offset") << u"2025-06-01T14:30:00+02:30"_s << base << 0;
        QTest::newRow("negative offset") << u"2025-06-01T07:00:00-0500"_s << base << 0;
        QTest::newRow("micros kept") << u"2025-06-01T12:00:00.000250Z"_s << base << 250;
    }
    void zoneConvertsToLocal()
    {
        QFETCH(QString, text);
        QFETCH(qint64, utcMsecs);
        QFETCH(int, micros);
        const auto parsed = LocalDateTime::parse(text);
        QVERIFY(parsed);
        // The expected values are that instant in the machine's local zone, so the test holds in
        // any time zone.
        const QDateTime local = QDateTime::fromMSecsSinceEpoch(utcMsecs).toLocalTime();
        QCOMPARE(parsed->date(), local.date());
        QCOMPARE(parsed->time(), local.time());
        // Microseconds survive the zone conversion.
        QCOMPARE(parsed->microsecond(), micros);
    }

    void rejects_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("words") << u"yesterday"_s;
        QTest::newRow("month 13") << u"2025-13-01T00:00:00"_s;
        // Dates are checked against the calendar, not only field ranges.
        QTest::newRow("February 30") << u"2025-02-30T00:00:00"_s;
        QTest::newRow("minute 60") << u"2025-02-03T10:60:00"_s;
        // Hour 24 is accepted only with zero minutes.
        QTest::newRow("24:01") << u"2025-02-03T24:01"_s;
        QTest::newRow("trailing text") << u"2025-02-03T10:00:00.000 tomorrow"_s;
    }
    void rejects()
    {
        QFETCH(QString, text);
        QVERIFY(!LocalDateTime::parse(text));
    }

    void ordersByMicroseconds()
    {
        // Values one microsecond apart must compare unequal and ordered.
        const auto a = *LocalDateTime::parse(u"2025-03-14T09:26:53.589001"_s);
        const auto b = *LocalDateTime::parse(u"2025-03-14T09:26:53.589002"_s);
        QVERIFY(a < b);
        QVERIFY(a != b);
    }
};

QTEST_GUILESS_MAIN(TestLocalDateTime)
#include "tst_localdatetime.moc"
