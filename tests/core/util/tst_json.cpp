#include "util/json.h"

#include <QTest>

#include <algorithm>
#include <limits>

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

    void invalidJsonFails_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("cut short") << QByteArray("{\"a\":") << u"Invalid JSON at byte 6"_s;
        QTest::newRow("trailing text") << QByteArray("{} x") << u"Invalid JSON at byte 4"_s;
        QTest::newRow("not UTF-8") << QByteArray("[\"\xff\"]") << u"Invalid JSON at byte 3"_s;
        QTest::newRow("number past a double")
            << QByteArray("{\"fontSize\":1e400}") << u"Invalid JSON at byte 17: a number is out of range"_s;
    }
    void invalidJsonFails()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        try {
            (void)json::parse(text.toStdString());
            QFAIL("parsed");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), error);
        }
    }

    // Nesting is refused past a fixed depth with a message, wherever the
    // deep value sits: before a sibling key (whose arrival used to copy the
    // whole nested value, recursively), as the last value, or in arrays.
    void deepNestingIsRefused_data()
    {
        QTest::addColumn<QByteArray>("text");
        const auto nested = [](int depth, const QByteArray &open, const QByteArray &close) {
            return open.repeated(depth) + "1" + close.repeated(depth);
        };
        const QByteArray deepObject = nested(100000, "{\"x\":", "}");
        QTest::newRow("object before a sibling") << "{\"x\":" + deepObject + ",\"books\":[]}";
        QTest::newRow("object alone") << deepObject;
        QTest::newRow("arrays") << nested(100000, "[", "]");
        QTest::newRow("one past the limit") << nested(int(json::maxDepth) + 1, "[", "]");
    }
    void deepNestingIsRefused()
    {
        QFETCH(QByteArray, text);
        try {
            (void)json::parse(std::string_view(text.constData(), size_t(text.size())));
            QFAIL("parsed");
        } catch (const Failure &failure) {
            QCOMPARE(failure.message(), u"Invalid JSON: objects and arrays are nested more than 256 deep"_s);
        }
    }

    void nestingUpToTheLimitIsRead()
    {
        const int depth = int(json::maxDepth);
        const QByteArray text =
            QByteArray("{\"x\":").repeated(depth - 1) + "[7]" + QByteArray("}").repeated(depth - 1);
        Json value = json::parse(text.toStdString());
        const Json *inner = &value;
        for (int level = 1; level < depth; ++level)
            inner = &inner->at("x");
        QCOMPARE(inner->dump(), std::string("[7]"));
        QCOMPARE(json::dump(value), text);
    }

    // Written order is the text's order; a repeated key keeps its first
    // place and its last value, in small objects and in ones large enough
    // to be looked up by hash.
    void keyOrderAndRepeatedKeys_data()
    {
        QTest::addColumn<int>("keys");
        for (const int keys : {4, 15, 16, 17, 40, 200000})
            QTest::addRow("%d keys", keys) << keys;
    }
    void keyOrderAndRepeatedKeys()
    {
        QFETCH(int, keys);
        // Names that do not sort in written order: "k<n reversed>".
        const auto name = [](int i) {
            QByteArray digits = QByteArray::number(i);
            std::reverse(digits.begin(), digits.end());
            return "k" + digits;
        };
        QByteArray text = "{";
        for (int i = 0; i < keys; ++i)
            text += "\"" + name(i) + "\":" + QByteArray::number(i) + ",";
        // The first, a middle and the last key again, with new values.
        text += "\"" + name(0) + "\":\"first again\",\"" + name(keys / 2) + "\":[\"middle again\"],\"" +
                name(keys - 1) + "\":null,\"after\":true}";
        const Json value = json::parse(std::string_view(text.constData(), size_t(text.size())));

        QCOMPARE(value.size(), size_t(keys) + 1);
        size_t at = 0;
        for (auto it = value.begin(); it != value.end(); ++it, ++at) {
            const QByteArray expected = at < size_t(keys) ? name(int(at)) : QByteArray("after");
            if (it.key() != expected.toStdString())
                QFAIL(qPrintable(u"key %1 is %2, expected %3"_s.arg(at).arg(QString::fromStdString(it.key()),
                                                                            QString::fromLatin1(expected))));
        }
        QVERIFY(value.at(name(keys - 1).toStdString()).is_null());
        QCOMPARE(value.at(name(keys / 2).toStdString()).dump(), std::string("[\"middle again\"]"));
        QVERIFY(value.at(name(0).toStdString()) == Json("first again"));
        QVERIFY(value.at(name(1).toStdString()) == Json(1));
    }

    void scalarsAndNestedValuesRoundTrip()
    {
        const QByteArray text =
            R"({"s":"Café — “x” \u00e9","i":-7,"u":18446744073709551615,"r":0.5,"t":true,"n":null,)"
            R"("a":[[],{},[1,{"b":[2]}]],"o":{"z":{},"y":[]}})";
        const Json value = json::parse(text.toStdString());
        QCOMPARE(value.at("u").get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
        QVERIFY(value.at("i").is_number_integer());
        QVERIFY(value.at("r").is_number_float());
        QCOMPARE(
            json::dump(value),
            QByteArray(R"({"s":"Café — “x” é","i":-7,"u":18446744073709551615,"r":0.5,"t":true,"n":null,)"
                       R"("a":[[],{},[1,{"b":[2]}]],"o":{"z":{},"y":[]}})"));
        QCOMPARE(json::dump(json::parse("\"just text\"")), QByteArray("\"just text\""));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
