/*
 * Tests the json helpers: the typed member readers and the errors they throw, parse and its
 * failures, and dump. The readers take a parsed Json value and a member name and return the member
 * as a value, an optional or a pointer, or throw a TypeError whose message names the member, what
 * was expected and what was found. parse throws a Failure giving the byte where reading stopped,
 * and refuses nesting past json::maxDepth. dump writes keys in the order they were parsed or
 * inserted and writes non-ASCII text as it is.
 */
#include "util/json.h"

#include <QHash>
#include <QTest>

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

class TestJson : public QObject
{
    Q_OBJECT

    // Every checked reader by name, each reading the member "pageNumber"
    // (requireObject the value itself); only whether and how it fails counts.
    static void read(const QString &reader, const Json &value)
    {
        // Each entry is a captureless lambda, which converts to the plain function pointer the
        // table holds; results are discarded so only a thrown error shows.
        static const QHash<QString, void (*)(const Json &)> readers{
            {u"object"_s, [](const Json &v) { (void)json::requireObject(v, "pageNumber"); }},
            {u"string"_s, [](const Json &v) { (void)json::requireString(v, "pageNumber"); }},
            {u"string?"_s, [](const Json &v) { (void)json::optionalString(v, "pageNumber"); }},
            {u"int"_s, [](const Json &v) { (void)json::requireInt(v, "pageNumber"); }},
            {u"int?"_s, [](const Json &v) { (void)json::optionalInt(v, "pageNumber"); }},
            {u"real"_s, [](const Json &v) { (void)json::requireReal(v, "pageNumber"); }},
            {u"real?"_s, [](const Json &v) { (void)json::optionalReal(v, "pageNumber"); }},
            {u"bool"_s, [](const Json &v) { (void)json::requireBool(v, "pageNumber"); }},
            {u"bool?"_s, [](const Json &v) { (void)json::optionalBool(v, "pageNumber"); }},
            {u"array"_s, [](const Json &v) { (void)json::requireArray(v, "pageNumber"); }},
            {u"array?"_s, [](const Json &v) { (void)json::optionalArray(v, "pageNumber"); }},
        };
        readers.value(reader)(value);
    }

private Q_SLOTS:
    void readerErrors_data()
    {
        QTest::addColumn<QByteArray>("object");
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QString>("error");
        // 1.0 is parsed as a real, so an integer reader refuses it even though its value is whole.
        QTest::newRow("real for integer") << QByteArray(R"({"pageNumber":1.0})") << u"int"_s
                                          << u"pageNumber: expected an integer, found a real"_s;
        QTest::newRow("string for integer") << QByteArray(R"({"pageNumber":"3"})") << u"int"_s
                                            << u"pageNumber: expected an integer, found a string"_s;
        // A missing member and an explicit null are told apart: found nothing against found null.
        QTest::newRow("missing integer")
            << QByteArray(R"({})") << u"int"_s << u"pageNumber: expected an integer, found nothing"_s;
        QTest::newRow("null for required integer") << QByteArray(R"({"pageNumber":null})") << u"int"_s
                                                   << u"pageNumber: expected an integer, found null"_s;
        QTest::newRow("string for real") << QByteArray(R"({"pageNumber":"18"})") << u"real"_s
                                         << u"pageNumber: expected a number, found a string"_s;
        QTest::newRow("number for string") << QByteArray(R"({"pageNumber":7})") << u"string"_s
                                           << u"pageNumber: expected a string, found an integer"_s;
        // This is the largest unsigned 64-bit value; the next row uses one past the largest signed
        // 64-bit value, so both overflow qint64, and the optional reader fails the same way.
        QTest::newRow("too large") << QByteArray(R"({"pageNumber":18446744073709551615})") << u"int"_s
                                   << u"pageNumber: integer out of range"_s;
        QTest::newRow("too large, optional") << QByteArray(R"({"pageNumber":9223372036854775808})")
                                             << u"int?"_s << u"pageNumber: integer out of range"_s;
        // The value is an array, so the member lookup finds nothing instead of reporting the
        // array.
        QTest::newRow("a member of no object") << QByteArray(R"([{"pageNumber":1}])") << u"int"_s
                                               << u"pageNumber: expected an integer, found nothing"_s;
        // requireObject checks the value itself, yet the message still starts with the name it was
        // given.
        QTest::newRow("array for object")
            << QByteArray(R"([])") << u"object"_s << u"pageNumber: expected an object, found an array"_s;
        // Optional string, boolean and array readers add "or null" to what they expect; optional
        // number readers, below, do not.
        QTest::newRow("number for optional string")
            << QByteArray(R"({"pageNumber":7})") << u"string?"_s
            << u"pageNumber: expected a string or null, found an integer"_s;
        // Where a number may be null its error still names the number alone.
        QTest::newRow("real for optional integer") << QByteArray(R"({"pageNumber":2.5})") << u"int?"_s
                                                   << u"pageNumber: expected an integer, found a real"_s;
        QTest::newRow("boolean for optional real") << QByteArray(R"({"pageNumber":true})") << u"real?"_s
                                                   << u"pageNumber: expected a number, found a boolean"_s;
        QTest::newRow("missing boolean")
            << QByteArray(R"({})") << u"bool"_s << u"pageNumber: expected a boolean, found nothing"_s;
        QTest::newRow("integer for boolean") << QByteArray(R"({"pageNumber":1})") << u"bool"_s
                                             << u"pageNumber: expected a boolean, found an integer"_s;
        QTest::newRow("string for optional boolean")
            << QByteArray(R"({"pageNumber":"true"})") << u"bool?"_s
            << u"pageNumber: expected a boolean or null, found a string"_s;
        QTest::newRow("object for array") << QByteArray(R"({"pageNumber":{}})") << u"array"_s
                                          << u"pageNumber: expected an array, found an object"_s;
        QTest::newRow("null for required array") << QByteArray(R"({"pageNumber":null})") << u"array"_s
                                                 << u"pageNumber: expected an array, found null"_s;
        QTest::newRow("string for optional array")
            << QByteArray(R"({"pageNumber":"[]"})") << u"array?"_s
            << u"pageNumber: expected an array or null, found a string"_s;
    }
    void readerErrors()
    {
        QFETCH(QByteArray, object);
        QFETCH(QString, reader);
        QFETCH(QString, error);
        // The object column holds JSON text; parse turns it into the value each reader gets.
        const Json value = json::parse(object.toStdString());
        try {
            read(reader, value);
            QFAIL("no error");
        } catch (const TypeError &e) {
            // message and text must give the same wording.
            QCOMPARE(e.message(), error);
            QCOMPARE(e.text(), error);
        }
    }

    // What the readers give back, and that an optional field may be
    // missing or null.
    void readersReadValues()
    {
        // max holds the largest signed 64-bit value, which must still read as an integer; n is an
        // explicit null; record is no member at all.
        const Json value =
            json::parse(R"({"s":"Caf\u00e9","i":-5,"max":9223372036854775807,"r":1.5,"b":false,)"
                        R"("a":[1,2],"n":null})");
        QCOMPARE(json::requireString(value, "s"), u"Caf\u00e9"_s);
        QCOMPARE(json::optionalString(value, "s"), std::optional<QString>(u"Caf\u00e9"_s));
        QCOMPARE(json::requireInt(value, "i"), -5);
        QCOMPARE(json::optionalInt(value, "max"), std::optional<qint64>(std::numeric_limits<qint64>::max()));
        QCOMPARE(json::requireReal(value, "r"), 1.5);
        QCOMPARE(json::optionalReal(value, "i"), std::optional<double>(-5.0));
        QCOMPARE(json::requireBool(value, "b"), false);
        QCOMPARE(json::optionalBool(value, "b"), std::optional<bool>(false));
        // requireArray returns a reference into value and optionalArray a pointer to the same
        // member, so addresses are compared instead of copies.
        QCOMPARE(&json::requireArray(value, "a"), &value.at("a"));
        QCOMPARE(json::optionalArray(value, "a"), &value.at("a"));
        // requireObject hands back the value itself; its name argument is not looked up as a
        // member.
        QCOMPARE(&json::requireObject(value, "record"), &value);
        // A null member and an absent one both give an empty result from every optional reader and
        // from find.
        for (const char *key : {"n", "absent"}) {
            QVERIFY(!json::optionalString(value, key));
            QVERIFY(!json::optionalInt(value, key));
            QVERIFY(!json::optionalReal(value, key));
            QVERIFY(!json::optionalBool(value, key));
            QVERIFY(!json::optionalArray(value, key));
            QVERIFY(!json::find(value, key));
        }
    }

    void integerTakenAsReal()
    {
        const Json value = json::parse(R"({"fontSize":20,"big":-3})");
        // Integers are accepted where a real is asked and converted exactly.
        QCOMPARE(json::requireReal(value, "fontSize"), 20.0);
        QCOMPARE(json::requireReal(value, "big"), -3.0);
    }

    void dumpWritesRealsAndText()
    {
        Json object = Json::object();
        // Keys are written in insertion order, not sorted: z comes first.
        object["z"] = 18.0;
        object["a"] = json::toStd(u"Café — “quoted”"_s);
        object["n"] = nullptr;
        // 18.0 keeps its decimal point, and the dash and curly quotes are written as raw UTF-8
        // instead of escapes.
        QCOMPARE(json::dump(object), QByteArray("{\"z\":18.0,\"a\":\"Café — “quoted”\",\"n\":null}"));
    }

    void invalidJsonFails_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        // Byte positions count from 1: the 5-byte text ends before its value, so reading stops at
        // byte 6, one past the end.
        QTest::newRow("cut short") << QByteArray("{\"a\":") << u"Invalid JSON at byte 6"_s;
        // The stray x is the 4th byte.
        QTest::newRow("trailing text") << QByteArray("{} x") << u"Invalid JSON at byte 4"_s;
        // The invalid byte is the 3rd, inside the string.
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
        // Builds depth copies of open, a 1, then depth copies of close.
        const auto nested = [](int depth, const QByteArray &open, const QByteArray &close) {
            return open.repeated(depth) + "1" + close.repeated(depth);
        };
        const QByteArray deepObject = nested(100000, "{\"x\":", "}");
        // The deep value is followed by a sibling key, so the refusal must come while the outer
        // object is still open.
        QTest::newRow("object before a sibling") << "{\"x\":" + deepObject + ",\"books\":[]}";
        QTest::newRow("object alone") << deepObject;
        QTest::newRow("arrays") << nested(100000, "[", "]");
        // The smallest depth that must fail.
        QTest::newRow("one past the limit") << nested(int(json::maxDepth) + 1, "[", "]");
    }
    void deepNestingIsRefused()
    {
        QFETCH(QByteArray, text);
        try {
            (void)json::parse(std::string_view(text.constData(), size_t(text.size())));
            QFAIL("parsed");
        } catch (const Failure &failure) {
            // The message gives the limit as 256 for every row.
            QCOMPARE(failure.message(), u"Invalid JSON: objects and arrays are nested more than 256 deep"_s);
        }
    }

    void nestingUpToTheLimitIsRead()
    {
        const int depth = int(json::maxDepth);
        // depth - 1 objects around a one-level array give exactly maxDepth levels.
        const QByteArray text =
            QByteArray("{\"x\":").repeated(depth - 1) + "[7]" + QByteArray("}").repeated(depth - 1);
        Json value = json::parse(text.toStdString());
        const Json *inner = &value;
        // Descends through the depth - 1 objects to reach the array.
        for (int level = 1; level < depth; ++level)
            inner = &inner->at("x");
        QCOMPARE(inner->dump(), std::string("[7]"));
        // The whole text dumps back byte for byte.
        QCOMPARE(json::dump(value), text);
    }

    // Written order is the text's order; a repeated key keeps its first
    // place and its last value, in small objects and in ones large enough
    // to be looked up by hash.
    void keyOrderAndRepeatedKeys_data()
    {
        QTest::addColumn<int>("keys");
        // Counts on both sides of 16, from small objects up to 200000 keys.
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

        // Repeats add no members, so only after grows the count.
        QCOMPARE(value.size(), size_t(keys) + 1);
        size_t at = 0;
        // Walks the members in stored order; each must sit at its first written position.
        for (auto it = value.begin(); it != value.end(); ++it, ++at) {
            const QByteArray expected = at < size_t(keys) ? name(int(at)) : QByteArray("after");
            if (it.key() != expected.toStdString())
                QFAIL(qPrintable(u"key %1 is %2, expected %3"_s.arg(at).arg(QString::fromStdString(it.key()),
                                                                            QString::fromLatin1(expected))));
        }
        // Each repeated key holds its last value, null, the array and the string, while k1, never
        // repeated, keeps 1.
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
        // The value above the signed range stays an unsigned integer, not a real.
        QCOMPARE(value.at("u").get<std::uint64_t>(), std::numeric_limits<std::uint64_t>::max());
        QVERIFY(value.at("i").is_number_integer());
        QVERIFY(value.at("r").is_number_float());
        // The escaped é comes back as a raw character, and empty arrays and objects stay as
        // written.
        QCOMPARE(
            json::dump(value),
            QByteArray(R"({"s":"Café — “x” é","i":-7,"u":18446744073709551615,"r":0.5,"t":true,"n":null,)"
                       R"("a":[[],{},[1,{"b":[2]}]],"o":{"z":{},"y":[]}})"));
        // A top-level string parses and dumps too.
        QCOMPARE(json::dump(json::parse("\"just text\"")), QByteArray("\"just text\""));
    }
};

QTEST_GUILESS_MAIN(TestJson)
#include "tst_json.moc"
