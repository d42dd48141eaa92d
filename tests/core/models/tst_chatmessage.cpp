#include "models/chatmessage.h"

#include "modeltest.h"

#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

class TestChatMessage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void userFactory()
    {
        const LocalDateTime before = LocalDateTime::now();
        const ChatMessage message = ChatMessage::user(u"Who is Natasha?"_s, 12, u"Наташа"_s);
        QVERIFY(message.isUser);
        QCOMPARE(message.content, u"Who is Natasha?"_s);
        QCOMPARE(message.pageNumber, std::optional<int>(12));
        QCOMPARE(message.quotedText, std::optional<QString>(u"Наташа"_s));
        QVERIFY(message.timestamp >= before);
        static const QRegularExpression uuid4(
            u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
        QVERIFY2(uuid4.match(message.id).hasMatch(), qPrintable(message.id));
        QVERIFY(ChatMessage::user(u"a"_s, 1).id != message.id);
        QVERIFY(!ChatMessage::user(u"a"_s, 1).quotedText);
    }

    void assistantFactory()
    {
        const ChatMessage message = ChatMessage::assistant(u"She is *young*."_s);
        QVERIFY(!message.isUser);
        QVERIFY(!message.quotedText);
        QVERIFY(!message.pageNumber);
        QVERIFY(!message.id.isEmpty());
    }

    void writesNullsForAbsentQuoteAndPage()
    {
        ChatMessage message = ChatMessage::assistant(u"«Eh bien, mon prince.»"_s);
        message.id = u"m1"_s;
        message.timestamp = *LocalDateTime::parse(u"2025-03-14T09:26:53.589"_s);
        QCOMPARE(
            json::dump(message.toJson()),
            QByteArray(R"({"id":"m1","isUser":false,"content":"«Eh bien, mon prince.»","quotedText":null,)"
                       R"("pageNumber":null,"timestamp":"2025-03-14T09:26:53.589"})"));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::newRow("reader's message with quote")
            // Escapes spelled out: a line break, quotes and a backslash.
            << QByteArray(
                   "{\"id\":\"m2\",\"isUser\":true,\"content\":\"Line one\\nline \\\"two\\\" \\\\ 😀\","
                   R"("quotedText":"Наташа","pageNumber":4,"timestamp":"2025-03-14T09:26:53.589417"})");
        QTest::newRow("reply") << QByteArray(R"({"id":"m3","isUser":false,"content":"","quotedText":null,)"
                                             R"("pageNumber":null,"timestamp":"1999-12-31T23:59:59.999"})");
        // Only a reply that stopped before its end carries the mark.
        QTest::newRow("reply cut off")
            << QByteArray(R"({"id":"m4","isUser":false,"content":"The crea","quotedText":null,)"
                          R"("pageNumber":null,"timestamp":"1999-12-31T23:59:59.999","cutOff":true})");
    }
    void roundTrip()
    {
        QFETCH(QByteArray, text);
        const ChatMessage message = ChatMessage::fromJson(parseText(text));
        QCOMPARE(json::dump(message.toJson()), text);
        QCOMPARE(ChatMessage::fromJson(message.toJson()), message);
    }

    void readsMissingOptionals()
    {
        const ChatMessage message = ChatMessage::fromJson(parseText(
            R"({"id":"m","isUser":true,"content":"c","timestamp":"2025-01-01T00:00:00.000","x":1})"));
        QVERIFY(!message.quotedText);
        QVERIFY(!message.pageNumber);
        QVERIFY(!message.cutOff);
        QCOMPARE(message.content.size(), 1);
        // A mark that says nothing is not written back.
        const QByteArray whole =
            R"({"id":"m","isUser":false,"content":"c","quotedText":null,"pageNumber":null,)"
            R"("timestamp":"2025-01-01T00:00:00.000"})";
        for (const char *mark : {R"(,"cutOff":false})", R"(,"cutOff":null})"}) {
            const ChatMessage read = ChatMessage::fromJson(parseText(whole.chopped(1) + mark));
            QVERIFY(!read.cutOff);
            QCOMPARE(json::dump(read.toJson()), whole);
        }
    }

    void rejects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray tail = R"(,"timestamp":"2025-01-01T00:00:00.000"})";
        QTest::newRow("no id") << QByteArray(R"({"isUser":true,"content":"c")") + tail
                               << u"id: expected a string, found nothing"_s;
        QTest::newRow("isUser as text") << QByteArray(R"({"id":"m","isUser":"true","content":"c")") + tail
                                        << u"isUser: expected a boolean, found a string"_s;
        QTest::newRow("isUser null") << QByteArray(R"({"id":"m","isUser":null,"content":"c")") + tail
                                     << u"isUser: expected a boolean, found null"_s;
        QTest::newRow("numeric content") << QByteArray(R"({"id":"m","isUser":true,"content":5)") + tail
                                         << u"content: expected a string, found an integer"_s;
        QTest::newRow("quote as array")
            << QByteArray(R"({"id":"m","isUser":true,"content":"c","quotedText":[])") + tail
            << u"quotedText: expected a string or null, found an array"_s;
        QTest::newRow("real page") << QByteArray(
                                          R"({"id":"m","isUser":true,"content":"c","pageNumber":2.5)") +
                                          tail
                                   << u"pageNumber: expected an integer, found a real"_s;
        QTest::newRow("page as text")
            << QByteArray(R"({"id":"m","isUser":true,"content":"c","pageNumber":"2")") + tail
            << u"pageNumber: expected an integer, found a string"_s;
        QTest::newRow("cutOff as text")
            << QByteArray(R"({"id":"m","isUser":false,"content":"c","cutOff":"yes")") + tail
            << u"cutOff: expected a boolean or null, found a string"_s;
        QTest::newRow("no timestamp") << QByteArray(R"({"id":"m","isUser":true,"content":"c"})")
                                      << u"timestamp: expected a string, found nothing"_s;
        QTest::newRow("bad timestamp")
            << QByteArray(R"({"id":"m","isUser":true,"content":"c","timestamp":"2025-13-01T00:00:00"})")
            << u"timestamp: expected a date-time, found \"2025-13-01T00:00:00\""_s;
    }
    void rejects()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const Json value = parseText(text);
        QCOMPARE(typeErrorOf([&] { (void)ChatMessage::fromJson(value); }), error);
    }
};

QTEST_GUILESS_MAIN(TestChatMessage)
#include "tst_chatmessage.moc"
