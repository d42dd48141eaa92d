/*
 * Checks the JSON form of PageBounds: writing startChar and endChar as 64-bit integers, reading
 * them back into an equal value, equality on both fields, and the error text for each kind of bad
 * input. Each error names the key at fault, or pageBounds when the value itself is not an object.
 */
#include "models/pagebounds.h"

#include "modeltest.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestPageBounds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void roundTrip_data()
    {
        QTest::addColumn<qint64>("start");
        QTest::addColumn<qint64>("end");
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("0 to 950") << qint64(0) << qint64(950)
                                  << QByteArray(R"({"startChar":0,"endChar":950})");
        // Values past 32 bits must keep full precision in both directions.
        QTest::newRow("beyond 32 bits") << qint64(5'000'000'000) << qint64(5'000'001'234)
                                        << QByteArray(R"({"startChar":5000000000,"endChar":5000001234})");
    }
    void roundTrip()
    {
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(QByteArray, text);
        const PageBounds bounds{start, end};
        QCOMPARE(json::dump(bounds.toJson()), text);
        // Parsing the written text must give back an equal value.
        QCOMPARE(PageBounds::fromJson(parseText(text)), bounds);
    }

    void equality()
    {
        QCOMPARE((PageBounds{0, 950}), (PageBounds{0, 950}));
        QVERIFY((PageBounds{0, 950}) != (PageBounds{0, 951}));
        QVERIFY((PageBounds{1, 950}) != (PageBounds{0, 950}));
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        // A real is refused even when it holds a whole number such as 0.0.
        QTest::newRow("real start") << QByteArray(R"({"startChar":0.0,"endChar":950})")
                                    << u"startChar: expected an integer, found a real"_s;
        QTest::newRow("missing end") << QByteArray(R"({"startChar":0})")
                                     << u"endChar: expected an integer, found nothing"_s;
        QTest::newRow("null end") << QByteArray(R"({"startChar":0,"endChar":null})")
                                  << u"endChar: expected an integer, found null"_s;
        QTest::newRow("end as text") << QByteArray(R"({"startChar":0,"endChar":"950"})")
                                     << u"endChar: expected an integer, found a string"_s;
        // 2^64 - 1 exceeds the largest qint64, so it is reported as out of range rather than as a
        // wrong type.
        QTest::newRow("beyond 64 bits") << QByteArray(R"({"startChar":0,"endChar":18446744073709551615})")
                                        << u"endChar: integer out of range"_s;
        QTest::newRow("not an object")
            << QByteArray("[0,950]") << u"pageBounds: expected an object, found an array"_s;
    }
    void rejects()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const Json value = parseText(text);
        // The result is discarded; only the error message that typeErrorOf returns is compared.
        QCOMPARE(typeErrorOf([&] { (void)PageBounds::fromJson(value); }), error);
    }
};

QTEST_GUILESS_MAIN(TestPageBounds)
#include "tst_pagebounds.moc"
