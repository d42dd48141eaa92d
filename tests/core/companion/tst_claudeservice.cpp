#include "companion/apifailure.h"
#include "companion/claudeservice.h"
#include "util/failure.h"
#include "util/syncwait.h"

#include "fakemessagesapi.h"
#include "fixtures.h"

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>

#include <cstring>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(FakeStreamEnd)

namespace {

const QByteArray apiKey = "sk-ant-api03-Zq7wX4-TESTKEY-never-shown";

enum class Operation { chat, page, span };

struct Outcome
{
    std::optional<QString> value;
    std::optional<QString> error;
};

Outcome outcomeOf(QCoro::Task<QString> task)
{
    try {
        return {syncWait(std::move(task)), std::nullopt};
    } catch (const Failure &failure) {
        return {std::nullopt, failure.message()};
    }
}

Book book()
{
    return Book{u"b1"_s,
                u"Du côté de chez Swann"_s,
                u"Marcel Proust"_s,
                u"Longtemps, je me suis couché de bonne heure."_s,
                BookSource::gutenberg,
                {},
                {}};
}

Json turn(const char *role, const QString &content)
{
    return Json::object({{"role", role}, {"content", json::toStd(content)}});
}

Json turns()
{
    Json list = Json::array();
    list.push_back(turn("user", u"<user_message>\nWho is the narrator?\n</user_message>"_s));
    list.push_back(turn("assistant", u"Someone who *cannot sleep*."_s));
    list.push_back(turn("user",
                        u"<highlighted_text>\nde bonne heure\n</highlighted_text>\n\n<user_message>\nWhy "
                        u"early?\n</user_message>"_s));
    return list;
}

PageSummary summary(int page, std::optional<int> end, int tier, const QString &text)
{
    return PageSummary{page, end, tier, text, LocalDateTime::now()};
}

// The five tier-1 summaries of the tier-2 span that starts at `start`.
QList<PageSummary> tierOneSummaries(int start)
{
    QList<PageSummary> list;
    for (int first = start; first < start + 25; first += 5)
        list.append(summary(first, first + 4, 1, u"Span %1."_s.arg(first)));
    return list;
}

QCoro::Task<QString> call(const ClaudeService &service, Operation operation)
{
    switch (operation) {
    case Operation::chat:
        return service.chat(book(), turns(), {}, {});
    case Operation::page:
        return service.summarizePage(book(), u"Page text."_s, 7);
    case Operation::span:
        break;
    }
    return service.summarizeSummaries(26, 50, tierOneSummaries(26));
}

QString name(Operation operation)
{
    switch (operation) {
    case Operation::chat:
        return u"chat"_s;
    case Operation::page:
        return u"page"_s;
    case Operation::span:
        break;
    }
    return u"span"_s;
}

QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (const auto &item : object.items())
        keys.append(QString::fromStdString(item.key()));
    return keys;
}

QString dumped(const Json &value)
{
    return QString::fromUtf8(json::dump(value));
}

QString textOf(const Json &value)
{
    return json::toQString(value.get<std::string>());
}

// The page request of summarizePageRequest, byte for byte.
QByteArray expectedPageBody()
{
    return QStringLiteral("{\"model\":\"claude-haiku-4-5-20251001\",\"max_tokens\":256,"
                          "\"system\":\"Summarize this page from \\\"Du côté de chez Swann\\\" by Marcel "
                          "Proust in telegram-style: "
                          "terse fragments, no headers, no meta-commentary.\\nIf non-narrative (TOC, "
                          "copyright), describe in "
                          "5-10 words.\\nExample: \\\"1775 Dover road. Mail coach, three passengers. Mutual "
                          "suspicion amid "
                          "highway robbery threat.\\\"\","
                          "\"messages\":[{\"role\":\"user\",\"content\":\"<page "
                          "number=\\\"7\\\">\\nLongtemps, je me suis couché de bonne "
                          "heure.\\n    \\\"Je m'endors\\\", me disais-je.\\n</page>\"}]}")
        .toUtf8();
}

// Error bodies that are not the usual error object.
const QByteArray nullMessage = "{\"type\":\"error\",\"error\":{\"type\":\"api_error\",\"message\":null}}";
const QByteArray stringError = "{\"type\":\"error\",\"error\":\"overloaded\"}";
const QByteArray numberMessage = "{\"type\":\"error\",\"error\":{\"type\":\"api_error\",\"message\":42}}";
const QByteArray noError = "{\"type\":\"status\",\"status\":\"down\"}";
const QByteArray array = "[{\"error\":{\"message\":\"inside an array\"}}]";
const QByteArray noContent = "{\"type\":\"message\"}";
const QByteArray stringContent = "{\"content\":\"Paris\"}";
const QByteArray numberText = "{\"content\":[{\"type\":\"text\",\"text\":7}]}";

// Every console message, for checking that nothing secret is printed.
QStringList g_logged;
void captureMessage(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_logged.append(message);
}

} // namespace

Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(FakeHttpResponse)

class TestClaudeService : public QObject
{
    Q_OBJECT

    QNetworkAccessManager m_network;
    std::unique_ptr<FakeMessagesApi> m_api;

    ClaudeService service(ClaudeService::Timeouts timeouts = {})
    {
        return ClaudeService(m_network, QString::fromLatin1(apiKey), m_api->baseAddress(), timeouts);
    }

    // The one request the last call made, after checking it is one the
    // real service accepts.
    Json onlyBody()
    {
        [&] {
            QCOMPARE(m_api->requests().size(), 1);
            QCOMPARE(m_api->faults(), QStringList());
            const FakeHttpRequest &request = m_api->requests().constFirst();
            QCOMPARE(request.method, "POST");
            QCOMPARE(request.target, "/v1/messages");
            QCOMPARE(request.header("Content-Type"), "application/json");
            QCOMPARE(request.header("x-api-key"), apiKey);
            QCOMPARE(request.header("anthropic-version"), "2023-06-01");
        }();
        return m_api->bodies().value(0);
    }

private Q_SLOTS:
    void init()
    {
        m_api = std::make_unique<FakeMessagesApi>(apiKey);
        QVERIFY(m_api->listen());
    }

    // The fake refuses what the real service would, so the empty fault
    // lists checked elsewhere mean something.
    void fakeRefusesAWrongKey()
    {
        const ClaudeService wrongKey(m_network, u"sk-ant-someone-else"_s, m_api->baseAddress());
        QCOMPARE(outcomeOf(call(wrongKey, Operation::page)).error, u"Claude API error: invalid x-api-key"_s);
        QCOMPARE(m_api->faults(), QStringList{u"x-api-key is not the key"_s});
    }

    void chatRequest_data()
    {
        QTest::addColumn<QString>("summaries");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QStringList>("extraBlocks");
        QTest::addColumn<bool>("contextCaching");

        const QString summaries = u"<summaries>\n<page number=\"1\">Sleepless nights.</page>\n</summaries>"_s;
        const QString pages = u"<current_page number=\"2\">\nLongtemps…\n</current_page>"_s;
        for (const bool caching : {true, false}) {
            const char *suffix = caching ? "" : ", prompt alone cached";
            QTest::addRow("no context%s", suffix) << QString() << QString() << QStringList() << caching;
            QTest::addRow("summaries only%s", suffix)
                << summaries << QString() << QStringList{summaries} << caching;
            QTest::addRow("pages only%s", suffix) << QString() << pages << QStringList{pages} << caching;
            QTest::addRow("summaries before pages%s", suffix)
                << summaries << pages << QStringList{summaries, pages} << caching;
        }
    }

    void chatRequest()
    {
        QFETCH(QString, summaries);
        QFETCH(QString, pages);
        QFETCH(QStringList, extraBlocks);
        QFETCH(bool, contextCaching);
        m_api->enqueue(FakeMessagesApi::success(u"It is *Marcel*."_s));

        ClaudeService asking = service();
        asking.setContextCaching(contextCaching);
        QCOMPARE(outcomeOf(asking.chat(book(), turns(), pages, summaries)).value, u"It is *Marcel*."_s);

        const Json body = onlyBody();
        QCOMPARE(keysOf(body),
                 (QStringList{u"model"_s, u"max_tokens"_s, u"system"_s, u"messages"_s, u"stream"_s}));
        QCOMPARE(dumped(body["model"]), u"\"claude-haiku-4-5-20251001\""_s);
        QCOMPARE(dumped(body["max_tokens"]), u"1024"_s);
        QCOMPARE(dumped(body["stream"]), u"true"_s);
        // With the context cached, the newest turn carries the last mark,
        // its text unchanged; the earlier turns go as they are.
        Json expectedTurns = turns();
        if (contextCaching) {
            Json &last = expectedTurns.back();
            last["content"] =
                Json::array({Json::object({{"type", "text"},
                                           {"text", last["content"]},
                                           {"cache_control", Json::object({{"type", "ephemeral"}})}})});
        }
        QCOMPARE(dumped(body["messages"]), dumped(expectedTurns));
        const Json &system = body["system"];
        QVERIFY(system.is_array());
        QCOMPARE(qsizetype(system.size()), 1 + extraBlocks.size());
        QCOMPARE(keysOf(system[0]), (QStringList{u"type"_s, u"text"_s, u"cache_control"_s}));
        QCOMPARE(dumped(system[0]["type"]), u"\"text\""_s);
        QCOMPARE(textOf(system[0]["text"]), ClaudeService::_buildChatSystemPrompt(book()));
        QCOMPARE(dumped(system[0]["cache_control"]), u"{\"type\":\"ephemeral\"}"_s);
        for (qsizetype i = 0; i < extraBlocks.size(); ++i) {
            const Json &block = system[size_t(i) + 1];
            QCOMPARE(keysOf(block), contextCaching ? (QStringList{u"type"_s, u"text"_s, u"cache_control"_s})
                                                   : (QStringList{u"type"_s, u"text"_s}));
            QCOMPARE(dumped(block["type"]), u"\"text\""_s);
            QCOMPARE(textOf(block["text"]), extraBlocks[i]);
        }
    }

    void chatSystemPrompt()
    {
        const Book quoted{u"b"_s, u"The \"Dead\""_s, u"James Joyce"_s, {}, BookSource::file, {}, {}};
        const QString expected = QStringLiteral(
            "You are a reading companion helping someone engage deeply with \"The \"Dead\"\" by James "
            "Joyce.\n"
            "\n"
            "CRITICAL:Only reference content explicitly shown in <summaries> and <current_page>. Do not "
            "mention "
            "characters, events, chapters, or plot points that haven't appeared yet in the provided context "
            "- even "
            "if you recognize this book. Let the reader discover everything naturally. No spoilers, no hints "
            "about "
            "what's coming.\n"
            "\n"
            "HOW TO READ THE CONTEXT:\n"
            "- <summaries> = Brief summaries of pages the reader has already read\n"
            "- <current_page number=\"X\"> = The page currently being viewed with its full content\n"
            "- <highlighted_text> = Text the user has selected\n"
            "- <user_message> = The user's actual question or comment\n"
            "- Note that highlights may be partial or not fully selected - use the rest of the page for "
            "context "
            "around the highlighted text.\n"
            "\n"
            "INSTRUCTIONS:\n"
            "\n"
            "YOUR ROLE:\n"
            "- Be a thoughtful co-reader discovering the book together\n"
            "- Help understand passages, themes, and literary devices\n"
            "- Provide historical or cultural context when specifically asked for\n"
            "- Reference specific details from the content provided\n"
            "- If text is highlighted, focus your response on that specific passage\n"
            "- Let the user lead the conversation, don't push your own ideas onto them\n"
            "\n"
            "STYLE:\n"
            "- Warm and conversational, like a well-read friend\n"
            "- Concise (2-3 sentences typically)");
        const QString prompt = ClaudeService::_buildChatSystemPrompt(quoted);
        QCOMPARE(prompt.count(u'\n'), 23);
        QCOMPARE(prompt, expected);
    }

    // The whole body, byte for byte: key order, escaping and the prompt.
    void summarizePageRequest()
    {
        m_api->enqueue(FakeMessagesApi::success(u"Bedtime. Narrator drifts off."_s));
        const QString pageText =
            u"Longtemps, je me suis couché de bonne heure.\n    \"Je m'endors\", me disais-je."_s;

        QCOMPARE(outcomeOf(service().summarizePage(book(), pageText, 7)).value,
                 u"Bedtime. Narrator drifts off."_s);

        onlyBody();
        QCOMPARE(m_api->requests().constFirst().body, expectedPageBody());
    }

    void summarizeSummariesRequest_data()
    {
        QTest::addColumn<int>("startPage");
        QTest::addColumn<int>("endPage");
        QTest::addColumn<QList<PageSummary>>("summaries");
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("content");

        QTest::newRow("tier 2 from five tier-1 spans")
            << 26 << 50 << tierOneSummaries(26)
            << u"Combine these summaries into one telegram-style summary for pages 26-50.\nTerse fragments, "
               u"key "
               u"facts only, no headers or commentary."_s
            << u"<summaries>\n<pages from=\"26\" to=\"30\">Span 26.</pages>\n<pages from=\"31\" "
               u"to=\"35\">Span "
               u"31.</pages>\n<pages from=\"36\" to=\"40\">Span 36.</pages>\n<pages from=\"41\" "
               u"to=\"45\">Span "
               u"41.</pages>\n<pages from=\"46\" to=\"50\">Span 46.</pages>\n</summaries>\n"_s;

        QList<PageSummary> pages;
        for (int page = 6; page <= 10; ++page)
            pages.append(summary(page, std::nullopt, 0, u"P%1 <b>&amp;</b>"_s.arg(page)));
        QTest::newRow("tier 1 from page summaries, text unescaped")
            << 6 << 10 << pages
            << u"Combine these summaries into one telegram-style summary for pages 6-10.\nTerse fragments, "
               u"key "
               u"facts only, no headers or commentary."_s
            << u"<summaries>\n<page number=\"6\">P6 <b>&amp;</b></page>\n<page number=\"7\">P7 "
               u"<b>&amp;</b></page>\n<page number=\"8\">P8 <b>&amp;</b></page>\n<page number=\"9\">P9 "
               u"<b>&amp;</b></page>\n<page number=\"10\">P10 <b>&amp;</b></page>\n</summaries>\n"_s;
    }

    void summarizeSummariesRequest()
    {
        QFETCH(int, startPage);
        QFETCH(int, endPage);
        QFETCH(QList<PageSummary>, summaries);
        QFETCH(QString, system);
        QFETCH(QString, content);
        m_api->enqueue(FakeMessagesApi::success(u"Folded."_s));

        QCOMPARE(outcomeOf(service().summarizeSummaries(startPage, endPage, summaries)).value, u"Folded."_s);

        const Json body = onlyBody();
        QCOMPARE(keysOf(body), (QStringList{u"model"_s, u"max_tokens"_s, u"system"_s, u"messages"_s}));
        QCOMPARE(dumped(body["max_tokens"]), u"512"_s);
        QCOMPARE(textOf(body["system"]), system);
        QCOMPARE(body["messages"].size(), size_t(1));
        QCOMPARE(keysOf(body["messages"][0]), (QStringList{u"role"_s, u"content"_s}));
        QCOMPARE(dumped(body["messages"][0]["role"]), u"\"user\""_s);
        QCOMPARE(textOf(body["messages"][0]["content"]), content);
    }

    void replyText_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<FakeHttpResponse>("response");
        QTest::addColumn<QString>("expected");

        for (const Operation operation : {Operation::chat, Operation::page, Operation::span}) {
            const QString op = name(operation);
            QTest::addRow("%s: real body 2025-04", qPrintable(op))
                << operation << FakeMessagesApi::fixture(u"messages_200_success_opus3_2025-04.json"_s, 200)
                << u"The capital of France is Paris."_s;
            QTest::addRow("%s: real body 2025-08", qPrintable(op))
                << operation << FakeMessagesApi::fixture(u"messages_200_success_opus3_2025-08.json"_s, 200)
                << u"The capital of France is Paris."_s;
            QTest::addRow("%s: two blocks give the first", qPrintable(op))
                << operation << FakeMessagesApi::successWithBlocks({u"First **block**."_s, u"Second."_s})
                << u"First **block**."_s;
        }
    }

    void replyText()
    {
        QFETCH(Operation, operation);
        QFETCH(FakeHttpResponse, response);
        QFETCH(QString, expected);
        m_api->enqueue(response);
        const Outcome outcome = outcomeOf(call(service(), operation));
        QCOMPARE(outcome.error, std::nullopt);
        QCOMPARE(outcome.value, expected);
    }

    void realMultiParagraphReply()
    {
        const QByteArray body =
            readFixture(u"messages-api/messages_200_success_sonnet45_document_summary_2025-10.json"_s);
        m_api->enqueue(FakeHttpResponse::json(body));
        const Outcome outcome = outcomeOf(call(service(), Operation::chat));
        const QString expected =
            json::toQString(Json::parse(body.toStdString())["content"][0]["text"].get<std::string>());
        QVERIFY(expected.contains(u"\n\n1. "_s));
        QCOMPARE(outcome.value, expected);
    }

    // Every failure message, each through the server, for all three requests.
    void failures_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<FakeHttpResponse>("response");
        QTest::addColumn<QString>("expected");

        struct Case
        {
            const char *name;
            FakeHttpResponse response;
            QString expected;
            QString chatExpected = {}; // when chat differs
        };
        const QList<Case> cases{
            {"400 credit balance",
             FakeMessagesApi::fixture(u"messages_400_invalid_request_error_credit_balance.json"_s, 400),
             u"Claude API error: Your credit balance is too low to access the Anthropic API. Please go to "
             u"Plans & "
             u"Billing to upgrade or purchase credits."_s},
            {"400 prompt too long",
             FakeMessagesApi::fixture(u"messages_400_invalid_request_error_prompt_too_long.json"_s, 400),
             u"Claude API error: prompt is too long: 200251 tokens > 200000 maximum"_s},
            {"401", FakeMessagesApi::fixture(u"messages_401_authentication_error.json"_s, 401),
             u"Claude API error: invalid x-api-key"_s},
            {"404 pretty-printed", FakeMessagesApi::fixture(u"errors_docs_example_not_found.json"_s, 404),
             u"Claude API error: The requested resource could not be found."_s},
            {"429", FakeMessagesApi::fixture(u"messages_429_rate_limit_error.json"_s, 429),
             u"Claude API error: This request would exceed the rate limit for your organization "
             u"(0dccdde6-f924-4f1b-bb3b-92ef846e0a5b) of 20,000 input tokens per minute. For details, refer "
             u"to: "
             u"https://docs.anthropic.com/en/api/rate-limits. You can see the response headers for current "
             u"usage. "
             u"Please reduce the prompt length or the maximum tokens requested, or try again later. You may "
             u"also "
             u"contact sales at https://www.anthropic.com/contact-sales to discuss your options for a rate "
             u"limit "
             u"increase."_s},
            {"500", FakeMessagesApi::error(500, "api_error", u"Internal server error"_s),
             u"Claude API error: Internal server error"_s},
            {"529", FakeMessagesApi::fixture(u"messages_529_overloaded_error.json"_s, 529),
             u"Claude API error: Overloaded"_s},
            {"529 with request id",
             FakeMessagesApi::fixture(u"messages_529_overloaded_error_with_request_id.json"_s, 529),
             u"Claude API error: Overloaded"_s},
            {"502 not JSON", FakeHttpResponse::withStatus(502, "<html>Bad gateway</html>"),
             u"Claude API error: HTTP 502: <html>Bad gateway</html>"_s},
            {"500 empty body", FakeHttpResponse::withStatus(500), u"Claude API error: HTTP 500: "_s},
            {"503 without error member", FakeHttpResponse::json(noError, 503),
             u"Claude API error: "_s + QString::fromLatin1(noError)},
            {"500 null message", FakeHttpResponse::json(nullMessage, 500),
             u"Claude API error: "_s + QString::fromLatin1(nullMessage)},
            {"500 error not an object", FakeHttpResponse::json(stringError, 500),
             u"Claude API error: "_s + QString::fromLatin1(stringError)},
            {"500 message not a string", FakeHttpResponse::json(numberMessage, 500),
             u"Claude API error: HTTP 500: "_s + QString::fromLatin1(numberMessage)},
            {"500 array body", FakeHttpResponse::json(array, 500),
             u"Claude API error: HTTP 500: "_s + QString::fromLatin1(array)},
            {"200 empty content", FakeMessagesApi::successWithBlocks({}), u"Empty response from Claude"_s},
            {"200 not JSON", FakeHttpResponse::ok("Service Unavailable", "text/plain"),
             u"Invalid JSON at byte 1"_s},
            {"200 without content", FakeHttpResponse::json(noContent),
             u"content: expected an array, found nothing"_s},
            {"200 content not an array", FakeHttpResponse::json(stringContent),
             u"content: expected an array, found a string"_s},
            {"200 text not a string", FakeHttpResponse::json(numberText),
             u"text: expected a string, found an integer"_s},
            {"API error mentioning fetch",
             FakeMessagesApi::error(500, "api_error", u"Upstream fetch failed"_s),
             u"Claude API error: Upstream fetch failed"_s, u"Network error: Unable to reach Claude API."_s},
            {"API error mentioning CORS",
             FakeMessagesApi::error(403, "permission_error", u"Blocked by CORS policy"_s),
             u"Claude API error: Blocked by CORS policy"_s, u"Network error: Unable to reach Claude API."_s},
            {"API error mentioning ClientException",
             FakeMessagesApi::error(400, "invalid_request_error", u"ClientException: nope"_s),
             u"Claude API error: ClientException: nope"_s, u"Network error: Unable to reach Claude API."_s},
        };
        for (const Operation operation : {Operation::chat, Operation::page, Operation::span}) {
            for (const Case &c : cases) {
                const QString expected =
                    operation == Operation::chat && !c.chatExpected.isEmpty() ? c.chatExpected : c.expected;
                QTest::addRow("%s: %s", qPrintable(name(operation)), c.name)
                    << operation << c.response << expected;
            }
        }
    }

    void failures()
    {
        QFETCH(Operation, operation);
        QFETCH(FakeHttpResponse, response);
        QFETCH(QString, expected);
        m_api->enqueue(response);
        const Outcome outcome = outcomeOf(call(service(), operation));
        QCOMPARE(outcome.value, std::nullopt);
        QCOMPARE(outcome.error, expected);
        QCOMPARE(m_api->requests().size(), 1);
        QCOMPARE(m_api->faults(), QStringList());
    }

    void timeouts_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("expected");
        QTest::newRow("chat") << Operation::chat << u"Request timeout - the API took too long to respond"_s;
        QTest::newRow("page") << Operation::page << u"Request timeout while summarizing page 7"_s;
        QTest::newRow("span") << Operation::span << u"Request timeout while summarizing pages 26-50"_s;
    }

    // Each request waits for its own limit: a chat within the summary limit
    // succeeds, a summary past it fails. The request is aborted when its
    // time runs out: nothing more of it is read.
    void timeouts()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, expected);
        const auto shortLimit = std::chrono::milliseconds(400);
        const auto longLimit = std::chrono::milliseconds(3000);
        const ClaudeService::Timeouts limits{operation == Operation::chat ? shortLimit : longLimit,
                                             operation == Operation::chat ? longLimit : shortLimit};
        const ClaudeService limited = service(limits);
        QObject watcher;
        QList<std::pair<QNetworkReply::NetworkError, int>> finished;
        connect(&m_network, &QNetworkAccessManager::finished, &watcher, [&finished](QNetworkReply *reply) {
            finished.append(
                {reply->error(), reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()});
        });

        m_api->enqueue(FakeMessagesApi::success(u"Too late."_s).withDelay(1200));
        const Outcome outcome = outcomeOf(call(limited, operation));
        QCOMPARE(outcome.error, expected);
        QCOMPARE(finished.size(), 1);
        QCOMPARE(finished.first().first, QNetworkReply::OperationCanceledError);
        QTest::qWait(1000); // the late answer is not read
        QCOMPARE(finished.size(), 1);
        QCOMPARE(m_api->requests().size(), 1);

        // An answer within the limit still comes through.
        m_api->enqueue(FakeMessagesApi::success(u"In time."_s).withDelay(50));
        QCOMPARE(outcomeOf(call(limited, operation)).value, u"In time."_s);
    }

    // The reply shows as it is written: the listener hears it grow piece by
    // piece, and the result is the whole reply with what it cost.
    void streamedReply()
    {
        const QStringList pieces{u"It is "_s, u"*Mar"_s, u"cel*, "_s, u"who cannot sleep."_s};
        m_api->enqueue(FakeMessagesApi::streamed(pieces, 40, {}, {1200, 3000, 0, 52}));
        QStringList heard;
        const ClaudeService::TextListener listener = [&heard](const QString &soFar) { heard.append(soFar); };
        const ClaudeService::ChatReply reply =
            syncWait(service().chatStreamed(book(), turns(), {}, {}, listener));
        QCOMPARE(reply.text, pieces.join(QString()));
        QCOMPARE(heard, (QStringList{u"It is "_s, u"It is *Mar"_s, u"It is *Marcel*, "_s, reply.text}));
        QCOMPARE(reply.usage, (CompanionUsage{1200, 52, 3000, 0}));
        QCOMPARE(dumped(onlyBody()["stream"]), u"true"_s);
    }

    // A real streamed body, written one event at a time.
    void realStreamedBody()
    {
        m_api->enqueue(FakeMessagesApi::streamedFixture(u"messages_200_stream_sonnet45_2026-03.sse"_s, 10));
        QStringList heard;
        const ClaudeService::TextListener listener = [&heard](const QString &soFar) { heard.append(soFar); };
        const ClaudeService::ChatReply reply =
            syncWait(service().chatStreamed(book(), turns(), {}, {}, listener));
        QCOMPARE(reply.text, u"2"_s);
        QCOMPARE(heard, QStringList{u"2"_s});
        QCOMPARE(reply.usage, (CompanionUsage{20, 5, 0, 0}));
    }

    // A stream that breaks off, or reports an error midway, fails with the
    // error rows' texts; the part that had come is handed back.
    void brokenStreams_data()
    {
        QTest::addColumn<FakeStreamEnd>("end");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("retryable");
        QTest::newRow("cut off") << FakeStreamEnd{true, {}, {}}
                                 << u"Network error: The reply was cut off before it was complete"_s << true;
        QTest::newRow("error event") << FakeStreamEnd{false, "overloaded_error", u"Overloaded"_s}
                                     << u"Claude API error: Overloaded"_s << true;
        QTest::newRow("refusing error event") << FakeStreamEnd{false, "invalid_request_error", u"Too long"_s}
                                              << u"Claude API error: Too long"_s << false;
    }
    void brokenStreams()
    {
        QFETCH(FakeStreamEnd, end);
        QFETCH(QString, expected);
        QFETCH(bool, retryable);
        m_api->enqueue(FakeMessagesApi::streamed({u"The narrator "_s, u"lies awake"_s}, 20, end));
        QString last;
        const ClaudeService::TextListener listener = [&last](const QString &soFar) { last = soFar; };
        QCoro::Task<ClaudeService::ChatReply> asking =
            service().chatStreamed(book(), turns(), {}, {}, listener);
        try {
            syncWait(std::move(asking));
            QFAIL("the broken stream was taken for a reply");
        } catch (const ApiFailure &failure) {
            QCOMPARE(failure.message(), expected);
            QCOMPARE(failure.partialReply, u"The narrator lies awake"_s);
            QCOMPARE(failure.retryable(), retryable);
        }
        QCOMPARE(last, u"The narrator lies awake"_s);
    }

    // Events whose members are of another kind than the API sends are read
    // as if those members were missing: the stream goes on with its sound
    // events, and a malformed error event still ends it as an error.
    void malformedStreamEvents_data()
    {
        QTest::addColumn<QByteArray>("event");
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("failure"); // empty when the stream reads to its end
        QTest::newRow("type not text")
            << QByteArray(R"({"type":5,"index":0,"delta":{"type":"text_delta","text":"X"}})") << u"Sound."_s
            << QString();
        QTest::newRow("message not an object")
            << QByteArray(R"({"type":"message_start","message":[1]})") << u"Sound."_s << QString();
        QTest::newRow("index as text")
            << QByteArray(
                   R"({"type":"content_block_delta","index":"0","delta":{"type":"text_delta","text":"X"}})")
            << u"Sound."_s << QString();
        QTest::newRow("index far out of range")
            << QByteArray(
                   R"({"type":"content_block_delta","index":1e300,"delta":{"type":"text_delta","text":"X"}})")
            << u"Sound."_s << QString();
        QTest::newRow("delta not an object")
            << QByteArray(R"({"type":"content_block_delta","index":0,"delta":"X"})") << u"Sound."_s
            << QString();
        // The first block opened again as something other than text: what
        // follows is no longer the reply.
        QTest::newRow("block not an object")
            << QByteArray(R"({"type":"content_block_start","index":0,"content_block":7})") << u"Sound"_s
            << QString();
        QTest::newRow("error not an object") << QByteArray(R"({"type":"error","error":"boom"})") << u"Sound"_s
                                             << uR"(Claude API error: {"type":"error","error":"boom"})"_s;
        QTest::newRow("error kind not text")
            << QByteArray(R"({"type":"error","error":{"type":7,"message":"Busy"}})") << u"Sound"_s
            << u"Claude API error: Busy"_s;
    }
    void malformedStreamEvents()
    {
        QFETCH(QByteArray, event);
        QFETCH(QString, reply);
        QFETCH(QString, failure);
        const QByteArray bytes =
            "event: message_start\ndata: "
            "{\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":7}}}\n\n"
            "data: "
            "{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":"
            "\"\"}}\n\n"
            "data: "
            "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":"
            "\"Sound\"}}\n\n"
            "data: " +
            event +
            "\n\n"
            "data: "
            "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":\".\"}"
            "}\n\n"
            "data: {\"type\":\"message_delta\",\"usage\":{\"output_tokens\":3}}\n\n"
            "data: {\"type\":\"message_stop\"}\n\n";
        MessageStream stream;
        QString failed;
        try {
            stream.feed(bytes);
        } catch (const Failure &error) {
            failed = error.message();
        }
        QCOMPARE(failed, failure);
        QCOMPARE(stream.text(), reply);
        QCOMPARE(stream.complete(), failure.isEmpty());
        QCOMPARE(stream.usage(), (CompanionUsage{7, failure.isEmpty() ? 3 : 0, 0, 0}));
    }

    // A server that never stops sending, slowly or fast, is cut off: at the
    // time-out, or once the answer passes the size cap. Either way the
    // connection is dropped, so nothing more is read.
    void hostileStreams_data()
    {
        QTest::addColumn<int>("pieces");
        QTest::addColumn<int>("pieceBytes");
        QTest::addColumn<int>("pieceDelayMs");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("trickling past the time-out")
            << 20000 << 16 << 20 << u"Request timeout - the API took too long to respond"_s << 800;
        // Time enough to reach the cap on a slow (sanitized) build.
        QTest::newRow("flooding past the cap")
            << 64 << 256 * 1024 << 0 << u"The answer was larger than 8 MiB and was not read"_s << 30000;
    }
    void hostileStreams()
    {
        QFETCH(int, pieces);
        QFETCH(int, pieceBytes);
        QFETCH(int, pieceDelayMs);
        QFETCH(QString, expected);
        QFETCH(int, timeoutMs);
        const QStringList endless(pieces, QString(pieceBytes, u'a'));
        m_api->enqueue(FakeMessagesApi::streamed(endless, pieceDelayMs));
        QObject watcher;
        QList<QNetworkReply::NetworkError> finished;
        connect(&m_network, &QNetworkAccessManager::finished, &watcher,
                [&finished](QNetworkReply *reply) { finished.append(reply->error()); });
        const ClaudeService limited =
            service({std::chrono::milliseconds(timeoutMs), std::chrono::milliseconds(timeoutMs)});
        const Outcome outcome = outcomeOf(call(limited, Operation::chat));
        QCOMPARE(outcome.error, expected);
        QCOMPARE(finished, QList<QNetworkReply::NetworkError>{QNetworkReply::OperationCanceledError});
        // The slow sender finds the connection gone before its end.
        if (pieceDelayMs > 0)
            QTRY_COMPARE(m_api->server().abandonedStreams(), 1);
    }

    // What a failed summary tells a caller deciding whether to try again.
    void retryHints_data()
    {
        QTest::addColumn<FakeHttpResponse>("response");
        QTest::addColumn<bool>("retryable");
        QTest::addColumn<int>("retryAfterMs"); // -1: none named
        const auto fixture = [](const char *name, int status) {
            return FakeMessagesApi::fixture(QString::fromLatin1(name), status);
        };
        QTest::newRow("429, retry-after-ms") << fixture("messages_429_rate_limit_error.json", 429)
                                                    .withHeader("retry-after-ms", "1500.5")
                                                    .withHeader("retry-after", "2")
                                             << true << 1500;
        QTest::newRow("429, retry-after seconds")
            << fixture("messages_429_rate_limit_error.json", 429).withHeader("retry-after", "3") << true
            << 3000;
        QTest::newRow("529") << fixture("messages_529_overloaded_error.json", 529) << true << -1;
        QTest::newRow("500") << FakeMessagesApi::error(500, "api_error", u"Internal"_s) << true << -1;
        QTest::newRow("400") << fixture("messages_400_invalid_request_error_credit_balance.json", 400)
                             << false << -1;
        QTest::newRow("401") << fixture("messages_401_authentication_error.json", 401) << false << -1;
        QTest::newRow("dropped") << FakeHttpResponse::dropped() << true << -1;
    }
    void retryHints()
    {
        QFETCH(FakeHttpResponse, response);
        QFETCH(bool, retryable);
        QFETCH(int, retryAfterMs);
        m_api->setResponder([response](const FakeHttpRequest &, const Json &) { return response; });
        try {
            syncWait(service().summarizePage(book(), u"Page text."_s, 7));
            QFAIL("the failure was taken for a summary");
        } catch (const ApiFailure &failure) {
            QCOMPARE(failure.retryable(), retryable);
            QCOMPARE(failure.retryAfter().has_value(), retryAfterMs >= 0);
            if (retryAfterMs >= 0)
                QCOMPARE(failure.retryAfter()->count(), retryAfterMs);
        }
    }

    // The key goes only over HTTPS, or to this computer.
    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << u"https://api.anthropic.com"_s << true;
        QTest::newRow("https gateway") << u"https://gateway.example.org/anthropic/"_s << true;
        QTest::newRow("loopback") << u"http://127.0.0.1:8080"_s << true;
        QTest::newRow("localhost") << u"http://localhost:4000"_s << true;
        QTest::newRow("loopback v6") << u"http://[::1]:4000"_s << true;
        QTest::newRow("plain http elsewhere") << u"http://gateway.example.org"_s << false;
        QTest::newRow("plain http to the LAN") << u"http://192.168.1.20:8080"_s << false;
        QTest::newRow("another scheme") << u"ftp://127.0.0.1"_s << false;
        QTest::newRow("no host") << u"https:///v1"_s << false;
    }
    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, allowed);
        QCOMPARE(!ClaudeService::addressProblem(QUrl(address)).has_value(), allowed);
        if (allowed)
            return;
        // Refused before anything is sent.
        const ClaudeService refused(m_network, QString::fromLatin1(apiKey), QUrl(address));
        const Outcome outcome = outcomeOf(call(refused, Operation::chat));
        QVERIFY(outcome.error);
        QVERIFY2(outcome.error->startsWith(u"The Messages API address"_s), qPrintable(*outcome.error));
    }

    void droppedConnection()
    {
        m_api->setResponder(
            [](const FakeHttpRequest &, const Json &) { return FakeHttpResponse::dropped(); });
        const Outcome page = outcomeOf(call(service(), Operation::page));
        const Outcome span = outcomeOf(call(service(), Operation::span));
        const Outcome chat = outcomeOf(call(service(), Operation::chat));

        // The summaries pass the failure's text on as it is; chat says it is
        // a network error. The text is the network client's, or ours when
        // the client wanted to send the request again.
        const QStringList transport{u"Connection closed"_s,
                                    u"The connection closed before any answer came"_s};
        for (const Outcome &summary : {page, span}) {
            QVERIFY(summary.error);
            QVERIFY2(transport.contains(*summary.error), qPrintable(*summary.error));
        }
        QVERIFY(chat.error);
        QVERIFY2(chat.error->startsWith(u"Network error: "_s) &&
                     transport.contains(chat.error->mid(int(std::strlen("Network error: ")))),
                 qPrintable(*chat.error));
        QCOMPARE(m_api->requests().size(), 3);
    }

    // A connection that ends before the first byte of the answer, reset or
    // closed, fresh or kept from an earlier request, fails the turn at once
    // as a network error, and the request went out once: the network client
    // does not send it again unseen, so a try that would hear nothing leaves
    // no one waiting for the time-out, and a try that would be answered is
    // not paid for behind the caller's back.
    void connectionEndsBeforeTheAnswer_data()
    {
        QTest::addColumn<FakeHttpResponse>("ending");
        QTest::addColumn<bool>("keptConnection");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<bool>("thenSilent"); // a request sent again would never be answered
        const FakeHttpResponse reset = FakeHttpResponse::resetConnection();
        const FakeHttpResponse closed = FakeHttpResponse::dropped();
        QTest::newRow("reset") << reset << false << 0 << false;
        QTest::newRow("reset on a kept connection") << reset << true << 0 << false;
        QTest::newRow("reset after a pause") << reset << false << 200 << false;
        QTest::newRow("reset, then silence") << reset << false << 0 << true;
        QTest::newRow("reset on a kept connection, then silence") << reset << true << 0 << true;
        QTest::newRow("closed") << closed << false << 0 << false;
        QTest::newRow("closed on a kept connection") << closed << true << 0 << false;
        QTest::newRow("closed, then silence") << closed << false << 0 << true;
    }
    void connectionEndsBeforeTheAnswer()
    {
        QFETCH(FakeHttpResponse, ending);
        QFETCH(bool, keptConnection);
        QFETCH(int, delayMs);
        QFETCH(bool, thenSilent);
        // Left at the real time-out, which a silent failure would run into.
        const ClaudeService::Timeouts timeouts;
        QCOMPARE(timeouts.chat, std::chrono::milliseconds(60'000));
        const ClaudeService asking = service(timeouts);
        if (keptConnection) {
            m_api->enqueue(FakeMessagesApi::success(u"Earlier."_s));
            QCOMPARE(outcomeOf(asking.chat(book(), turns(), {}, {})).value, u"Earlier."_s);
        }
        ending.delayMs = delayMs;
        auto endings = std::make_shared<int>(0);
        m_api->setResponder([ending, thenSilent, endings](const FakeHttpRequest &, const Json &) {
            if (++*endings > 1)
                return thenSilent ? FakeMessagesApi::success(u"Too late."_s).withDelay(10 * 60 * 1000)
                                  : FakeMessagesApi::success(u"Paid twice."_s);
            return ending;
        });
        QElapsedTimer clock;
        clock.start();
        const Outcome chat = outcomeOf(asking.chat(book(), turns(), {}, {}));
        const QStringList transport{u"Connection closed"_s,
                                    u"The connection closed before any answer came"_s};
        QVERIFY(chat.error);
        QVERIFY2(chat.error->startsWith(u"Network error: "_s) &&
                     transport.contains(chat.error->mid(int(std::strlen("Network error: ")))),
                 qPrintable(*chat.error));
        QCOMPARE(*endings, 1);
        qInfo("told after %lld ms", qlonglong(clock.elapsed()));

        // The summaries report it too, after one send, in the network
        // client's words or ours (ours when the client wanted to send again).
        *endings = 0;
        const Outcome page = outcomeOf(asking.summarizePage(book(), u"Page text."_s, 7));
        QVERIFY(page.error);
        QVERIFY2(transport.contains(*page.error), qPrintable(*page.error));
        QCOMPARE(*endings, 1);
    }

    // A redirect on the same server is an answer, not a dropped connection:
    // the request is sent on to where it points, body and all.
    void sameServerRedirectIsFollowed()
    {
        m_api->enqueue(FakeHttpResponse::redirect(m_api->baseAddress().toEncoded() + "/v2/messages", 307));
        m_api->server().route("POST", "/v2/messages", FakeMessagesApi::success(u"Moved."_s));
        const Outcome moved = outcomeOf(call(service(), Operation::chat));
        QVERIFY2(!moved.error, qPrintable(moved.error.value_or(QString())));
        QCOMPARE(moved.value, u"Moved."_s);
        const QList<FakeHttpRequest> requests = m_api->requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[1].target, "/v2/messages");
        QVERIFY(!requests[1].body.isEmpty());
        QCOMPARE(requests[1].body, requests[0].body);
    }

    // A server that sends the request round in circles is left after a few
    // hops, with a word for the reader rather than a wait.
    void redirectLoopEnds()
    {
        m_api->setResponder([this](const FakeHttpRequest &, const Json &) {
            return FakeHttpResponse::redirect(m_api->baseAddress().toEncoded() + "/v1/messages", 308);
        });
        const Outcome chat = outcomeOf(call(service(), Operation::chat));
        QCOMPARE(chat.error, u"Network error: The Messages API redirected the request too many times"_s);
        QCOMPARE(m_api->requests().size(), 6);
    }

    void connectionRefused()
    {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const QUrl address = QUrl(u"http://127.0.0.1:%1"_s.arg(closed.serverPort()));
        closed.close();
        const ClaudeService nowhere(m_network, QString::fromLatin1(apiKey), address);

        QCOMPARE(outcomeOf(call(nowhere, Operation::page)).error, u"Connection refused"_s);
        QCOMPARE(outcomeOf(call(nowhere, Operation::span)).error, u"Connection refused"_s);
        QCOMPARE(outcomeOf(call(nowhere, Operation::chat)).error, u"Network error: Connection refused"_s);
    }

    // Concurrent calls on one service each get their own answer.
    void overlappingRequests()
    {
        m_api->setLatency(150);
        m_api->setResponder([](const FakeHttpRequest &, const Json &body) {
            const QString content = textOf(body["messages"][0]["content"]);
            return FakeMessagesApi::success(u"About "_s + content.section(u'"', 1, 1));
        });
        const ClaudeService shared = service();
        std::vector<QCoro::Task<QString>> tasks;
        for (int page = 1; page <= 10; ++page)
            tasks.push_back(shared.summarizePage(book(), u"Text %1"_s.arg(page), page));
        for (int page = 1; page <= 10; ++page)
            QCOMPARE(syncWait(std::move(tasks[page - 1])), u"About %1"_s.arg(page));
        QCOMPARE(m_api->requests().size(), 10);
    }

    void baseAddressWithPath()
    {
        m_api->server().route("POST", "/gateway/v1/messages", FakeMessagesApi::success(u"Through."_s));
        QUrl base = m_api->baseAddress();
        base.setPath(u"/gateway/"_s);
        const ClaudeService gateway(m_network, QString::fromLatin1(apiKey), base);
        QCOMPARE(outcomeOf(call(gateway, Operation::page)).value, u"Through."_s);
        QCOMPARE(m_api->requests().constFirst().target, "/gateway/v1/messages");
    }

    // A redirect elsewhere would carry the key's header to another server.
    void redirectToAnotherServerIsRefused()
    {
        FakeMessagesApi elsewhere(apiKey);
        QVERIFY(elsewhere.listen());
        m_api->enqueue(FakeHttpResponse::redirect(elsewhere.baseAddress().toEncoded() + "/v1/messages", 307));

        const Outcome chat = outcomeOf(call(service(), Operation::chat));
        QVERIFY(chat.error);
        QVERIFY2(chat.error->startsWith(u"Network error: "_s), qPrintable(*chat.error));
        QVERIFY(elsewhere.requests().isEmpty());
    }

    // A key with a line break would split its header and inject another.
    void unsendableKeyIsRefused()
    {
        const QString broken = u"sk-ant-abc\r\nX-Injected: yes"_s;
        const ClaudeService refused(m_network, broken, m_api->baseAddress());
        for (const Operation operation : {Operation::chat, Operation::page, Operation::span}) {
            const Outcome outcome = outcomeOf(call(refused, operation));
            QVERIFY(outcome.error);
            QVERIFY(outcome.error->contains(u"API key"_s));
            QVERIFY(!outcome.error->contains(u"sk-ant-abc"_s));
        }
        QVERIFY(m_api->requests().isEmpty());
    }

    // The key goes in "x-api-key" and nowhere else: not in the body, the
    // address or another header, not in any error text, not on the console
    // and not in the debug prompt.
    void keyStaysInItsHeader()
    {
        g_logged.clear();
        const QtMessageHandler previous = qInstallMessageHandler(captureMessage);
        const ClaudeService limited =
            service({std::chrono::milliseconds(500), std::chrono::milliseconds(500)});
        QStringList errors;
        const QList<FakeHttpResponse> answers{
            FakeMessagesApi::success(u"Fine."_s),
            FakeMessagesApi::fixture(u"messages_401_authentication_error.json"_s, 401),
            FakeHttpResponse::withStatus(502, "<html>bad gateway</html>"),
            FakeHttpResponse::ok("not json", "text/plain"),
            FakeMessagesApi::success(u"Late."_s).withDelay(1000),
            FakeHttpResponse::dropped(),
        };
        for (const Operation operation : {Operation::chat, Operation::page, Operation::span}) {
            for (const FakeHttpResponse &answer : answers) {
                m_api->setResponder([answer](const FakeHttpRequest &, const Json &) { return answer; });
                if (const Outcome outcome = outcomeOf(call(limited, operation)); outcome.error)
                    errors.append(*outcome.error);
            }
        }
        QTest::qWait(1000); // the late answers arrive
        const QString debug = limited.buildDebugPrompt(book(), turns(), u"pages"_s, u"summaries"_s);
        qInstallMessageHandler(previous);

        QCOMPARE(errors.size(), 15);
        for (const QString &text : std::as_const(errors))
            QVERIFY2(!text.contains(QString::fromLatin1(apiKey)), qPrintable(text));
        for (const QString &text : std::as_const(g_logged))
            QVERIFY2(!text.contains(QString::fromLatin1(apiKey)), qPrintable(text));
        QVERIFY(!debug.contains(QString::fromLatin1(apiKey)));

        QVERIFY(m_api->requests().size() >= 18);
        for (const FakeHttpRequest &request : m_api->requests()) {
            QVERIFY(!request.body.contains(apiKey));
            QVERIFY(!request.target.contains(apiKey));
            int carriers = 0;
            for (const auto &[header, value] : request.headers) {
                if (value.contains(apiKey)) {
                    QCOMPARE(header.toLower(), "x-api-key");
                    ++carriers;
                }
            }
            QCOMPARE(carriers, 1);
        }
    }

    void debugPrompt_data()
    {
        QTest::addColumn<QString>("summaries");
        QTest::addColumn<QString>("pages");
        QTest::addColumn<QString>("sections");

        const QString summaries = u"<summaries>\n<page number=\"1\">Sleep.</page>\n</summaries>"_s;
        const QString pages = u"<current_page number=\"2\">\nText\n</current_page>"_s;
        QTest::newRow("prompt and messages only") << QString() << QString() << QString();
        QTest::newRow("summaries") << summaries << QString()
                                   << u"=== SUMMARIES ===\n"_s + summaries + u"\n\n"_s;
        QTest::newRow("pages") << QString() << pages << u"=== CURRENT PAGE ===\n"_s + pages + u"\n\n"_s;
        QTest::newRow("both") << summaries << pages
                              << u"=== SUMMARIES ===\n"_s + summaries + u"\n\n=== CURRENT PAGE ===\n"_s +
                                     pages + u"\n\n"_s;
    }

    void debugPrompt()
    {
        QFETCH(QString, summaries);
        QFETCH(QString, pages);
        QFETCH(QString, sections);
        const QString expected =
            u"=== SYSTEM PROMPT ===\n"_s + ClaudeService::_buildChatSystemPrompt(book()) + u"\n\n"_s +
            sections +
            u"=== MESSAGES ===\n"
            u"[1] Role: user\n<user_message>\nWho is the narrator?\n</user_message>\n\n"
            u"[2] Role: assistant\nSomeone who *cannot sleep*.\n\n"
            u"[3] Role: user\n<highlighted_text>\nde bonne heure\n</highlighted_text>\n\n<user_message>\nWhy "
            u"early?\n</user_message>\n\n"_s;
        QCOMPARE(service().buildDebugPrompt(book(), turns(), pages, summaries), expected);
        QTest::qWait(20);
        QVERIFY(m_api->requests().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestClaudeService)
#include "tst_claudeservice.moc"
