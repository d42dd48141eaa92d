#include "util/json.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestJson : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void readerErrors_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("error");
        QTest::newRow("real for integer") << QByteArray(R"({"pageNumber":1.0})") << u"int"_s
                                          << u"pageNumber: expected an integer, found a real"_s;
        QTest::newRow("string for integer") << QByteArray(R"({"pageNumber":"3"})") << u"int"_s
                                            << u"pageNumber: expected an integer, found a string"_s;
        QTest::newRow("missing integer") << QByteArray(R"({})") << u"int"_s
                                         << u"pageNumber: expected an integer, found nothing"_s;
        QTest::newRow("null for required integer") << QByteArray(R"({"pageNumber":null})") << u"int"_s
                                                   << u"pageNumber: expected an integer, found null"_s;
        QTest::newRow("string for real") << QByteArray(R"({"pageNumber":"18"})") << u"real"_s
                                         << u"pageNumber: expected a number, found a string"_s;
        QTest::newRow("number for string") << QByteArray(R"({"pageNumber":7})") << u"string"_s
                                           << u"pageNumber: expected a string, found an integer"_s;
        QTest::newRow("too large") << QByteArray(R"({"pageNumber":18446744073709551615})") << u"int"_s
                                   << u"pageNumber: integer out of range"_s;
    }
    void readerErrors()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, reader);
        QFETCH(QString, error);
        const Json value = json::parse(object.toStdString());
        try {
            if (reader == u"int"_s)
                (void)json::requireInt(value, "pageNumber");
            else if (reader == u"real"_s)
                (void)json::requireReal(value, "pageNumber");
            else
                (void)json::requireString(value, "pageNumber");
            QFAIL("no error");
        } catch (const TypeError &e) {
            QCOMPARE(e.message(), error);
            QCOMPARE(e.text(), u"Exception: "_s + error);
        }
    }

    void integerTakenAsReal()
    {
        const Json value = json::parse(R"({"fontSize":20,"big":-3})");
        QCOMPARE(json::requireReal(value, "fontSize"), 20.0);
        QCOMPARE(json::requireReal(value, "big"), -3.0);
    }

    void dumpWritesRealsAndText()
    {
        Json object = Json::object();
        object["z"] = 18.0;
        object["a"] = json::toStd(u"Café — “quoted”"_s);
        object["n"] = nullptr;
        QCOMPARE(json::dump(object), QByteArray("{\"z\":18.0,\"a\":\"Café — “quoted”\",\"n\":null}"));
    }

    void invalidJsonFails()
    {
        QVERIFY_THROWS_EXCEPTION(Failure, (void)json::parse("{\"a\":"));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
