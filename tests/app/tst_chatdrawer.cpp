#include "appundertest.h"
#include "fakemessagesapi.h"
#include "fixtures.h"

#include "pagination/pagecalculator.h"
#include "parsing/bookparserservice.h"
#include "shell/noticecenter.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

// Stands in for the system's browser: counts the links it is asked to open.
class LinkCatcher : public QObject
{
    Q_OBJECT

public:
    int opened = 0;

public Q_SLOTS:
    void open(const QUrl &) { ++opened; }
};

namespace {

const QByteArray apiKey = "sk-ant-drawer-test";
const QString passage = u"I beheld the wretch, the miserable monster whom I had created."_s;
const QString reply = u"[Gutenberg](https://example.org/frankenstein) has **this** to say."_s;
const QString h401 = u"Error: Claude API error: invalid x-api-key"_s;

enum class Kind { PageSummary, SpanSummary, Chat };

Kind kindOf(const Json &body)
{
    const int maxTokens = body.value("max_tokens", 0);
    return maxTokens == 1024 ? Kind::Chat : maxTokens == 512 ? Kind::SpanSummary : Kind::PageSummary;
}

QString text(const Json &value)
{
    return value.is_string() ? json::toQString(value.get<std::string>()) : QString();
}

// A turn's text, whether sent as a string or as one text block.
QString turnText(const Json &turn)
{
    const Json &content = turn["content"];
    return content.is_array() && !content.empty() ? text(content[0]["text"]) : text(content);
}

// The fixture book, and its first pages in a reading layout, made once.
struct PagedBook
{
    Book book;
    QList<PageBounds> pages;
};

const PagedBook &frankenstein()
{
    static const PagedBook paged = [] {
        PagedBook result;
        result.book = syncWait(BookParserService().parsePlainText(
            QString::fromUtf8(readFixture(u"books/pg84.txt"_s)), u"pg84.txt"_s));
        // The opening pages are enough: pages are laid out from the start,
        // so these are the book's own first pages.
        result.pages = syncWait(
            PageCalculator::calculatePages(result.book.content.left(40000), QMarginsF(24, 24, 24, 24),
                                           ReadingStyle{u"Literata"_s, 18, 1.5}, QSizeF(600, 800)));
        return result;
    }();
    return paged;
}

ChatMessage userMessage(int second, std::optional<int> page, std::optional<QString> quote = {})
{
    ChatMessage message = ChatMessage::user(u"Question %1"_s.arg(second), page.value_or(0), quote);
    message.pageNumber = page;
    message.timestamp = LocalDateTime(QDate(2025, 3, 1), QTime(10, 0, second));
    return message;
}

ChatMessage companionMessage(int second)
{
    ChatMessage message = ChatMessage::assistant(u"Answer %1"_s.arg(second));
    message.timestamp = LocalDateTime(QDate(2025, 3, 1), QTime(10, 0, second));
    return message;
}

// The app with the fixture book open at a page, a fake Messages API, and
// a discussion drawer made the way the reader makes it.
class DrawerUnderTest
{
public:
    struct Setup
    {
        int currentPage = 0;
        bool withKey = true;
        QList<ChatMessage> messages;
        QList<PageSummary> summaries;
        QString highlightedText;
        std::chrono::milliseconds chatTimeout{10'000};
        std::optional<LocalDateTime> updatedAt; // when the log last changed
        // A data folder and key store of the test's own (a temporary
        // folder when empty); with `restart`, an earlier app's, whose data
        // is then left as it is.
        QString dataFolder;
        std::shared_ptr<CredentialStore> credentials;
        bool restart = false;
    };

    explicit DrawerUnderTest(Setup setup) : api(apiKey)
    {
        QVERIFY(api.listen());
        api.setResponder([](const FakeHttpRequest &, const Json &body) {
            switch (kindOf(body)) {
            case Kind::Chat:
                return FakeMessagesApi::success(reply);
            case Kind::SpanSummary:
                return FakeMessagesApi::success(u"Span summary."_s);
            case Kind::PageSummary:
                break;
            }
            return FakeMessagesApi::success(u"Page summary."_s);
        });
        AppUnderTest::Options options;
        options.addresses.messagesApi = api.baseAddress();
        options.addresses.companionTimeouts = {setup.chatTimeout, std::chrono::milliseconds(10'000)};
        options.dataFolder = setup.dataFolder;
        options.credentials = setup.credentials;
        app = std::make_unique<AppUnderTest>(options);

        const PagedBook &paged = frankenstein();
        if (!setup.restart) {
            syncWait(app->storage().saveBook(paged.book));
            ReadingLog::Fields fields;
            fields.bookId = paged.book.id;
            fields.currentPage = setup.currentPage;
            fields.totalPages = int(paged.pages.size());
            fields.chatMessages = setup.messages;
            fields.pageSummaries = setup.summaries;
            fields.updatedAt = setup.updatedAt;
            syncWait(app->storage().saveReadingLog(ReadingLog(fields)));
            if (setup.withKey)
                syncWait(app->state().settings().setApiKey(QString::fromLatin1(apiKey)));
        }
        QVERIFY(app->load());

        app->state().setCurrentBook(paged.book);
        app->state().readingLog().loadForBook(paged.book.id);
        app->state().setPageLayout(paged.pages);
        // As when the reader's pages are measured: summaries stored without
        // a range are placed on them.
        syncWait(app->state().readingLog().adoptLayout(paged.pages));

        QQmlComponent component(&app->engine());
        component.setData("import Ambleleaf\nChatDrawer {}\n", QUrl(u"qrc:/tst_chatdrawer/Drawer.qml"_s));
        QObject *made = component.beginCreate(app->engine().rootContext());
        QVERIFY2(made, qPrintable(component.errorString()));
        made->setParent(app->window()->contentItem());
        made->setProperty("highlightedText", setup.highlightedText);
        component.completeCreate();
        drawer = made;
        clearHighlight = std::make_unique<QSignalSpy>(made, SIGNAL(clearHighlight()));
        QVERIFY(QMetaObject::invokeMethod(made, "open"));
        QTRY_VERIFY(drawer->property("opened").toBool());
        app->settle();
    }

    ~DrawerUnderTest()
    {
        delete drawer;
        app.reset();
    }

    // Whether the drawer was made and opened.
    [[nodiscard]] bool ready() const { return drawer && drawer->property("opened").toBool(); }
    [[nodiscard]] QQuickItem *item(const QString &name) const { return app->item(name, true); }
    [[nodiscard]] bool shown(const QString &name) const { return item(name) != nullptr; }
    [[nodiscard]] QString textOf(const QString &name) const
    {
        QQuickItem *found = item(name);
        return found ? found->property("text").toString() : QString();
    }
    [[nodiscard]] QList<ChatMessage> storedMessages() const
    {
        const std::optional<ReadingLog> log = app->storage().getReadingLogForBook(frankenstein().book.id);
        return log ? log->chatMessages() : QList<ChatMessage>();
    }
    [[nodiscard]] int storedSummaries() const
    {
        const std::optional<ReadingLog> log = app->storage().getReadingLogForBook(frankenstein().book.id);
        return log ? int(log->pageSummaries().size()) : -1;
    }
    [[nodiscard]] bool loading() const
    {
        QObject *controller = app->object(u"chatDrawerController"_s);
        return controller && controller->property("loading").toBool();
    }
    [[nodiscard]] QList<Json> bodies(Kind kind) const
    {
        QList<Json> found;
        for (const Json &body : api.bodies()) {
            if (kindOf(body) == kind)
                found.append(body);
        }
        return found;
    }

    void type(const QString &text) { item(u"messageInput"_s)->setProperty("text", text); }
    void send() { app->click(item(u"sendButton"_s)); }

    // The bubbles on screen, oldest first (the newest sits lowest).
    [[nodiscard]] QList<QQuickItem *> bubbles() const
    {
        QList<QQuickItem *> found =
            app->items(u"userMessage"_s, true) + app->items(u"companionMessage"_s, true);
        std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
            return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
        });
        return found;
    }

    FakeMessagesApi api;
    std::unique_ptr<AppUnderTest> app;
    QPointer<QObject> drawer;
    std::unique_ptr<QSignalSpy> clearHighlight;
};

// The shown text of a named item inside a bubble, or "" when it is hidden.
QString shownText(QQuickItem *bubble, const QString &name)
{
    auto *found = bubble->findChild<QQuickItem *>(name);
    if (!found || !found->isVisible())
        return {};
    const QString text = found->property("text").toString();
    // A reply is shown as the HTML made from its Markdown: what the reader
    // sees is that HTML's text.
    if (found->property("textFormat").toInt() != int(Qt::RichText))
        return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

// Typed key by key into whatever has the focus.
void typeKeys(DrawerUnderTest &d, const char *typed)
{
    for (const char *c = typed; *c; ++c)
        QTest::keyClick(d.app->window(), *c);
}

// The text of the tip of `owner` when it is on screen, or "".
QString shownToolTip(QQuickItem *owner)
{
    auto *tip = QQmlProperty(owner, u"ToolTip.toolTip"_s, qmlContext(owner)).read().value<QObject *>();
    return tip && tip->property("visible").toBool() ? tip->property("text").toString() : QString();
}

} // namespace

class TestChatDrawer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        prepareUi();
        QVERIFY(frankenstein().pages.size() > 5);
    }

    void sendingWithAPassage()
    {
        DrawerUnderTest::Setup setup;
        setup.currentPage = 2;
        setup.highlightedText = passage;
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());
        QCOMPARE(d.textOf(u"highlightText"_s), passage);
        QVERIFY(d.shown(u"emptyChat"_s));
        QCOMPARE(d.textOf(u"emptyChatTitle"_s), u"Start a Discussion"_s);
        QCOMPARE(d.textOf(u"summaryCount"_s), u"0 pages summarized"_s);
        // Slow answers, so the progress and the spinner can be seen.
        d.api.setLatency(400);

        d.type(u"  Why does he run from it?\n"_s);
        d.send();
        QCOMPARE(d.textOf(u"messageInput"_s), QString());
        QVERIFY(!d.shown(u"highlightRow"_s));
        QCOMPARE(d.clearHighlight->count(), 1);
        QVERIFY(d.loading());
        QVERIFY(!d.item(u"messageInput"_s)->isEnabled());
        QVERIFY(!d.item(u"sendButton"_s)->isEnabled());
        // Catching up on pages 1 and 2: progress, and no spinner meanwhile.
        QTRY_VERIFY(d.shown(u"catchUpProgress"_s));
        QVERIFY(d.textOf(u"catchUpText"_s).startsWith(u"Catching up... "_s));
        QVERIFY(!d.shown(u"sendSpinner"_s));
        // Then the reply is awaited with the spinner.
        QTRY_VERIFY(d.shown(u"sendSpinner"_s));
        QVERIFY(!d.shown(u"catchUpProgress"_s));
        QTRY_VERIFY(!d.loading());
        QVERIFY(!d.shown(u"sendSpinner"_s));
        QVERIFY(d.item(u"sendButton"_s)->isEnabled());
        QCOMPARE(d.app->notice(), QString());

        // The requests: two page summaries, then one discussion turn.
        const QList<Json> pageRequests = d.bodies(Kind::PageSummary);
        QCOMPARE(pageRequests.size(), 2);
        const QList<Json> chats = d.bodies(Kind::Chat);
        QCOMPARE(chats.size(), 1);
        const Json &turns = chats.first()["messages"];
        QCOMPARE(turns.size(), std::size_t(1));
        QCOMPARE(text(turns.back()["role"]), u"user"_s);
        QCOMPARE(turnText(turns.back()), u"<highlighted_text>\n"_s + passage +
                                             u"\n</highlighted_text>\n\n<user_message>\n"_s +
                                             u"Why does he run from it?\n</user_message>"_s);
        // Page 3 in full with the two before it; no summaries block, since
        // the window covers every finished page.
        const Json &system = chats.first()["system"];
        QCOMPARE(system.size(), std::size_t(2));
        QVERIFY(text(system[1]["text"]).startsWith(u"<page number=\"1\">"_s));
        QVERIFY(text(system[1]["text"]).contains(u"<current_page number=\"3\">"_s));

        // Stored: both messages, the reader's with its page and quote.
        const QList<ChatMessage> stored = d.storedMessages();
        QCOMPARE(stored.size(), 2);
        QVERIFY(stored[0].isUser);
        QCOMPARE(stored[0].content, u"Why does he run from it?"_s);
        QCOMPARE(stored[0].pageNumber, std::optional<int>(3));
        QCOMPARE(stored[0].quotedText, std::optional<QString>(passage));
        QVERIFY(!stored[1].isUser);
        QCOMPARE(stored[1].content, reply);
        QCOMPARE(d.storedSummaries(), 2);
        QCOMPARE(d.textOf(u"summaryCount"_s), u"2 pages summarized"_s);

        // Shown: the reader's bubble with its page line and quote, then the
        // reply rendered as Markdown with its link shown but not followed.
        QVERIFY(!d.shown(u"emptyChat"_s));
        QList<QQuickItem *> bubbles;
        QTRY_COMPARE((bubbles = d.bubbles()).size(), 2);
        QCOMPARE(bubbles[0]->objectName(), u"userMessage"_s);
        QCOMPARE(shownText(bubbles[0], u"contextPageText"_s), u"Page 3"_s);
        QCOMPARE(shownText(bubbles[0], u"contextQuoteText"_s), passage);
        QCOMPARE(shownText(bubbles[0], u"messageText"_s), u"Why does he run from it?"_s);
        QCOMPARE(bubbles[1]->objectName(), u"companionMessage"_s);
        QVERIFY(!bubbles[1]->findChild<QQuickItem *>(u"messageContext"_s)->isVisible());
        auto *replyText = bubbles[1]->findChild<QQuickItem *>(u"messageText"_s);
        // Rendered from Markdown in C++, so that nothing in it is fetched.
        QCOMPARE(replyText->property("textFormat").toInt(), int(Qt::RichText));
        QString link;
        QVERIFY(QMetaObject::invokeMethod(replyText, "linkAt", Q_RETURN_ARG(QString, link), Q_ARG(qreal, 8),
                                          Q_ARG(qreal, 8)));
        QCOMPARE(link, u"https://example.org/frankenstein"_s);
        LinkCatcher catcher;
        QDesktopServices::setUrlHandler(u"https"_s, &catcher, "open");
        d.app->click(replyText, QPointF(8, 8));
        QTest::qWait(100);
        QDesktopServices::unsetUrlHandler(u"https"_s);
        QCOMPARE(catcher.opened, 0);
        // The text is 0.8 times the reading size (18 by default).
        QCOMPARE(replyText->property("font").value<QFont>().pixelSize(), 14);
    }

    void failuresAreNoticed_data()
    {
        QTest::addColumn<int>("currentPage");
        // "page", "chat", "timeout", "reset", "cut" or "error event"
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("storedMessages");
        QTest::addColumn<int>("storedSummaries");
        QTest::addColumn<QString>("input"); // what the input holds afterwards
        const QString question = u"What happens here?"_s;
        // Nothing answered: the question stays stored, and goes back to the
        // input too.
        QTest::newRow("chat refused") << 0 << u"chat"_s << h401 << 1 << 0 << question;
        QTest::newRow("chat times out")
            << 0 << u"timeout"_s << u"Error: Request timeout - the API took too long to respond"_s << 1 << 0
            << question;
        // A connection reset before any answer is told at once, not when the
        // time runs out (in the network client's words or ours: a notice
        // that begins so).
        QTest::newRow("connection reset")
            << 0 << u"reset"_s << u"Error: Network error: "_s << 1 << 0 << question;
        // The summaries that came are kept; the message is stored, not sent.
        QTest::newRow("catch-up fails")
            << 3 << u"page"_s
            << u"Error: Catch-up stopped after 2 of 3 summaries: Claude API error: Bad page. Send again to go on from there."_s
            << 1 << 2 << question;
        // Part of a reply came: it is kept after its question, marked.
        QTest::newRow("stream cut off")
            << 0 << u"cut"_s << u"Error: Network error: The reply was cut off before it was complete"_s << 2
            << 0 << QString();
        QTest::newRow("error event mid-stream")
            << 0 << u"error event"_s << u"Error: Claude API error: Overloaded"_s << 2 << 0 << QString();
    }
    void failuresAreNoticed()
    {
        QFETCH(int, currentPage);
        QFETCH(QString, failing);
        QFETCH(QString, notice);
        QFETCH(int, storedMessages);
        QFETCH(int, storedSummaries);
        QFETCH(QString, input);
        DrawerUnderTest::Setup setup;
        setup.currentPage = currentPage;
        setup.chatTimeout = std::chrono::milliseconds(600);
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());
        auto healed = std::make_shared<bool>(false);
        auto chatSends = std::make_shared<int>(0);
        d.api.setResponder([failing, healed, chatSends](const FakeHttpRequest &, const Json &body) {
            const Kind kind = kindOf(body);
            if (*healed)
                return FakeMessagesApi::success(kind == Kind::Chat ? reply : u"Summary."_s);
            if (kind == Kind::Chat && failing == u"chat"_s)
                return FakeMessagesApi::error(401, "authentication_error", u"invalid x-api-key"_s);
            if (kind == Kind::Chat && failing == u"timeout"_s)
                return FakeMessagesApi::success(reply).withDelay(2000);
            // Reset once; a second send would never be answered, so only a
            // failure told at once gets past the short time-out's notice.
            if (kind == Kind::Chat && failing == u"reset"_s)
                return ++*chatSends == 1 ? FakeHttpResponse::resetConnection()
                                         : FakeMessagesApi::success(reply).withDelay(60'000);
            if (kind == Kind::Chat && failing == u"cut"_s)
                return FakeMessagesApi::streamed({u"The creature "_s, u"is"_s}, 20,
                                                 FakeStreamEnd{true, {}, {}});
            if (kind == Kind::Chat && failing == u"error event"_s)
                return FakeMessagesApi::streamed({u"The creature "_s, u"is"_s}, 20,
                                                 FakeStreamEnd{false, "overloaded_error", u"Overloaded"_s});
            if (kind == Kind::PageSummary && failing == u"page"_s &&
                body["messages"][0]["content"].get<std::string>().starts_with("<page number=\"2\">"))
                return FakeMessagesApi::error(400, "invalid_request_error", u"Bad page"_s);
            return FakeMessagesApi::success(kind == Kind::Chat ? reply : u"Summary."_s);
        });

        d.type(u"What happens here?"_s);
        d.send();
        if (failing == u"reset"_s)
            QTRY_VERIFY2_WITH_TIMEOUT(d.app->notice().startsWith(notice) && d.app->notice() != notice,
                                      qPrintable(d.app->notice()), 5000);
        else
            QTRY_COMPARE_WITH_TIMEOUT(d.app->notice(), notice, 5000);
        QTRY_VERIFY(!d.loading());
        QVERIFY(!d.shown(u"catchUpProgress"_s));
        QVERIFY(!d.shown(u"sendSpinner"_s));
        QVERIFY(d.item(u"sendButton"_s)->isEnabled());
        QVERIFY(d.item(u"messageInput"_s)->isEnabled());
        QCOMPARE(d.textOf(u"messageInput"_s), input);
        QList<ChatMessage> stored = d.storedMessages();
        QCOMPARE(stored.size(), storedMessages);
        QCOMPARE(d.storedSummaries(), storedSummaries);
        QTRY_COMPARE(d.bubbles().size(), storedMessages);
        QVERIFY(stored.first().isUser);
        QCOMPARE(stored.first().content, u"What happens here?"_s);
        QCOMPARE(shownText(d.bubbles().first(), u"messageText"_s), u"What happens here?"_s);
        if (storedMessages == 2) {
            // What had come, as it came, marked as cut off, and shown so.
            QCOMPARE(stored.last().content, u"The creature is"_s);
            QVERIFY(stored.last().cutOff);
            QCOMPARE(shownText(d.bubbles().last(), u"messageText"_s), u"The creature is"_s);
            QCOMPARE(shownText(d.bubbles().last(), u"cutOffMark"_s), u"(cut off)"_s);
            return;
        }
        QCOMPARE(shownText(d.bubbles().first(), u"cutOffMark"_s), QString());

        // The question sent again as it was given back is asked once more,
        // not stored or sent twice.
        *healed = true;
        d.api.reset();
        d.send();
        QTRY_COMPARE_WITH_TIMEOUT(d.storedMessages().size(), 2, 10000);
        QTRY_VERIFY(!d.loading());
        stored = d.storedMessages();
        QVERIFY(stored[0].isUser);
        QCOMPARE(stored[0].content, u"What happens here?"_s);
        QVERIFY(!stored[1].isUser);
        QCOMPARE(stored[1].content, reply);
        QVERIFY(!stored[1].cutOff);
        const QList<Json> chats = d.bodies(Kind::Chat);
        QCOMPARE(chats.size(), 1);
        QCOMPARE(chats.first()["messages"].size(), std::size_t(1));
        QTRY_COMPARE(d.bubbles().size(), 2);
        QCOMPARE(shownText(d.bubbles().last(), u"cutOffMark"_s), QString());
    }

    // The reply shows in its bubble as it is written, rendered as it grows,
    // and is stored whole once it has all come.
    void replyShowsAsItIsWritten()
    {
        DrawerUnderTest d(DrawerUnderTest::Setup{});
        QVERIFY(d.ready());
        d.api.setStreamPacing(6, 80);
        const QString written = u"It is **Walton** who writes, to his sister."_s;
        d.api.setResponder(
            [written](const FakeHttpRequest &, const Json &) { return FakeMessagesApi::success(written); });
        d.type(u"Who wrote this?"_s);
        d.send();
        QStringList seen;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                const QList<QQuickItem *> shown = d.bubbles();
                if (shown.size() == 2 && shown[1]->property("pending").toBool()) {
                    const QString now = shownText(shown[1], u"messageText"_s);
                    if (seen.isEmpty() || seen.constLast() != now)
                        seen.append(now);
                }
                return !d.loading();
            }(),
            10000);
        // Several growing forms, each the start of the whole as rendered
        // (a bold run not yet closed shows its markers), before the whole.
        seen.removeAll(u"\u2026"_s);
        QVERIFY2(seen.size() >= 3, qPrintable(seen.join(u" | "_s)));
        const QString whole = u"It is Walton who writes, to his sister."_s;
        for (const QString &piece : std::as_const(seen))
            QVERIFY2(whole.startsWith(QString(piece).remove(u'*').trimmed()), qPrintable(piece));
        QVERIFY2(seen.contains(u"It is Walton w"_s) || seen.filter(u"Walton"_s).size() > 0,
                 qPrintable(seen.join(u" | "_s)));
        const QList<ChatMessage> stored = d.storedMessages();
        QCOMPARE(stored.size(), 2);
        QCOMPARE(stored[1].content, written);
        QTRY_COMPARE(d.bubbles().size(), 2);
        QCOMPARE(shownText(d.bubbles()[1], u"messageText"_s), whole);
        QVERIFY(!d.bubbles()[1]->property("pending").toBool());
        // The debug view tells what the reply cost.
        d.app->click(d.item(u"debugButton"_s));
        QTRY_VERIFY(d.app->popupOpen(u"debugPromptDialog"_s));
        QCOMPARE(d.api.usages().size(), 1);
        const FakeUsage billed = d.api.usages().constFirst();
        QCOMPARE(d.textOf(u"debugUsageText"_s),
                 u"Last reply: %1 input tokens, %2 output tokens, %3 read from the cache, %4 written to it"_s
                     .arg(billed.input)
                     .arg(billed.output)
                     .arg(billed.cacheRead)
                     .arg(billed.cacheWrite));
    }

    // Quitting while a reply is being written asks nothing and loses
    // nothing: after a restart the question is in the discussion, and what
    // had come of the reply, marked as cut off.
    void quittingWhileAReplyIsWrittenKeepsWhatCame()
    {
        const QString question = u"Why does he write to his sister?"_s;
        const QString written =
            u"Walton writes to Margaret because she is the one person who will read every line of his "
            u"hopes, and because the letters let him think aloud while the ship waits for the ice."_s;
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        std::shared_ptr<CredentialStore> credentials;
        QString shownBeforeQuit;
        QString keptAtQuit;
        {
            DrawerUnderTest::Setup setup;
            setup.dataFolder = folder.path();
            DrawerUnderTest d(setup);
            QVERIFY(d.ready());
            credentials = d.app->credentials();
            // Slow enough that the quit comes while the reply is written.
            d.api.setStreamPacing(4, 150);
            d.api.setResponder([written](const FakeHttpRequest &, const Json &) {
                return FakeMessagesApi::success(written);
            });
            d.type(question);
            d.send();
            // The question is stored as it is sent.
            QTRY_COMPARE(d.storedMessages().size(), 1);
            QCOMPARE(d.storedMessages().first().content, question);
            QTRY_VERIFY_WITH_TIMEOUT(
                d.bubbles().size() == 2 && shownText(d.bubbles()[1], u"messageText"_s).size() >= 12, 10000);
            QVERIFY(d.loading());

            // Ctrl+Q, as the reader quits; then what the event loop's end
            // runs, as it would once the application's loop returned.
            QSignalSpy quitting(&d.app->engine(), &QQmlEngine::quit);
            QTest::keyClick(d.app->window(), Qt::Key_Q, Qt::ControlModifier);
            QTRY_COMPARE(quitting.count(), 1);
            shownBeforeQuit = shownText(d.bubbles()[1], u"messageText"_s);
            QVERIFY(
                QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection));
            // Nothing was asked or said.
            QCOMPARE(d.app->notice(), QString());

            const QList<ChatMessage> stored = d.storedMessages();
            QCOMPARE(stored.size(), 2);
            QCOMPARE(stored[0].content, question);
            QVERIFY(!stored[1].isUser);
            QVERIFY(stored[1].cutOff);
            keptAtQuit = stored[1].content;
            QVERIFY2(written.startsWith(keptAtQuit), qPrintable(keptAtQuit));
            QVERIFY2(keptAtQuit.size() < written.size(), qPrintable(keptAtQuit));
            // All that was shown was kept.
            QVERIFY2(keptAtQuit.startsWith(shownBeforeQuit.remove(u'\u2026').trimmed()),
                     qPrintable(shownBeforeQuit + u" / "_s + keptAtQuit));
        }
        // The rest of the reply arrives for an app that has gone.
        QTest::qWait(300);

        DrawerUnderTest::Setup again;
        again.dataFolder = folder.path();
        again.credentials = credentials;
        again.restart = true;
        DrawerUnderTest d(again);
        QVERIFY(d.ready());
        QList<QQuickItem *> bubbles;
        QTRY_COMPARE((bubbles = d.bubbles()).size(), 2);
        QCOMPARE(bubbles[0]->objectName(), u"userMessage"_s);
        QCOMPARE(shownText(bubbles[0], u"messageText"_s), question);
        QCOMPARE(bubbles[1]->objectName(), u"companionMessage"_s);
        QCOMPARE(shownText(bubbles[1], u"messageText"_s), keptAtQuit);
        QCOMPARE(shownText(bubbles[1], u"cutOffMark"_s), u"(cut off)"_s);
        QVERIFY(!d.loading());
        QCOMPARE(d.textOf(u"messageInput"_s), QString());

        // Asked about next, the companion reads the cut-off reply as one.
        d.type(u"Go on."_s);
        d.send();
        QTRY_VERIFY(!d.loading());
        const QList<Json> chats = d.bodies(Kind::Chat);
        QCOMPARE(chats.size(), 1);
        const Json &turns = chats.first()["messages"];
        QCOMPARE(turns.size(), std::size_t(3));
        QCOMPARE(turnText(turns[1]), keptAtQuit + u"\n\n*(The reply was cut off here.)*"_s);
        QCOMPARE(d.storedMessages().size(), 4);
    }

    void withoutAKeyNothingHappens()
    {
        DrawerUnderTest::Setup setup;
        setup.currentPage = 2;
        setup.withKey = false;
        setup.highlightedText = passage;
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());
        d.type(u"Is he mad?"_s);
        d.send();
        QTRY_COMPARE(d.app->notice(), u"Please add your API key in Settings"_s);
        QCOMPARE(d.textOf(u"messageInput"_s), u"Is he mad?"_s);
        QCOMPARE(d.textOf(u"highlightText"_s), passage);
        QCOMPARE(d.clearHighlight->count(), 0);
        QVERIFY(!d.loading());
        QTest::qWait(100);
        QVERIFY(d.api.requests().isEmpty());
        QVERIFY(d.storedMessages().isEmpty());
        // Nor is there a debug prompt without a key: the button says why.
        QObject *notices = d.app->object(u"notice"_s);
        NoticeCenter::of(d.item(u"messageInput"_s)).dismiss();
        QTRY_VERIFY(!d.app->item(u"notice"_s, true));
        d.app->click(d.item(u"debugButton"_s));
        QTRY_COMPARE(d.app->notice(), u"Please add your API key in Settings"_s);
        QTest::qWait(100);
        QVERIFY(!d.app->popupOpen(u"debugPromptDialog"_s));
        // The notice leaves the input in sight.
        QTRY_COMPARE(qobject_cast<QQuickItem *>(notices)->opacity(), 1.0);
        const QRectF notice = AppUnderTest::sceneRect(qobject_cast<QQuickItem *>(notices));
        QVERIFY(!notice.isEmpty());
        QVERIFY(!notice.intersects(AppUnderTest::sceneRect(d.item(u"messageInput"_s))));
        QVERIFY(!notice.intersects(AppUnderTest::sceneRect(d.item(u"sendButton"_s))));
        QCOMPARE(d.textOf(u"messageInput"_s), u"Is he mad?"_s);
    }

    void blankInputDoesNothing_data()
    {
        QTest::addColumn<bool>("withKey");
        QTest::newRow("with a key") << true;
        QTest::newRow("without a key") << false;
    }
    void blankInputDoesNothing()
    {
        QFETCH(bool, withKey);
        DrawerUnderTest::Setup setup;
        setup.withKey = withKey;
        setup.highlightedText = passage;
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());
        d.type(u" \n\t \u3000"_s);
        d.send();
        QTest::qWait(200);
        QCOMPARE(d.app->notice(), QString());
        QCOMPARE(d.clearHighlight->count(), 0);
        QCOMPARE(d.textOf(u"highlightText"_s), passage);
        QVERIFY(!d.loading());
        QVERIFY(d.api.requests().isEmpty());
        QVERIFY(d.storedMessages().isEmpty());
    }

    void closingMidSendKeepsWhatArrives_data()
    {
        QTest::addColumn<QString>("closeDuring");
        QTest::addColumn<int>("storedSummaries");
        QTest::addColumn<int>("storedMessages");
        // The summaries on their way are stored; no turn is sent. The
        // question was stored as it was sent.
        QTest::newRow("catch-up") << u"catch-up"_s << 2 << 1;
        // The reply is stored after its question when it comes.
        QTest::newRow("reply") << u"reply"_s << 2 << 2;
    }
    void closingMidSendKeepsWhatArrives()
    {
        QFETCH(QString, closeDuring);
        QFETCH(int, storedSummaries);
        QFETCH(int, storedMessages);
        DrawerUnderTest::Setup setup;
        setup.currentPage = 2;
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());
        d.api.setLatency(600);
        d.type(u"Where is Elizabeth?"_s);
        d.send();
        const Kind awaited = closeDuring == u"catch-up"_s ? Kind::PageSummary : Kind::Chat;
        QTRY_VERIFY(!d.bodies(awaited).isEmpty());
        // Closing mid-catch-up stops the send before it asks: the screen
        // keeps the question for the next drawer. A question already asked
        // is not kept, its reply is on the way.
        QVariant draft;
        QVERIFY(QMetaObject::invokeMethod(d.drawer, "draft", Q_RETURN_ARG(QVariant, draft)));
        QCOMPARE(draft.toString(), closeDuring == u"catch-up"_s ? u"Where is Elizabeth?"_s : QString());
        // A click above the drawer closes it, as a reader would.
        d.app->clickAt(QPointF(d.app->window()->width() / 2.0, 10));
        QTRY_VERIFY(!d.drawer->property("visible").toBool());
        d.drawer->deleteLater();
        QTRY_VERIFY(d.drawer.isNull());
        QTRY_COMPARE_WITH_TIMEOUT(d.storedSummaries(), storedSummaries, 5000);
        QTRY_COMPARE_WITH_TIMEOUT(d.storedMessages().size(), storedMessages, 5000);
        QTest::qWait(800);
        QCOMPARE(d.app->notice(), QString());
        QCOMPARE(d.bodies(Kind::Chat).size(), storedMessages / 2);
        QCOMPARE(d.storedMessages().first().content, u"Where is Elizabeth?"_s);
        if (storedMessages > 1)
            QCOMPARE(d.storedMessages().last().content, reply);
    }

    // The keys of the drawer: the input has the focus when it opens and
    // after a send; Enter breaks the line and Ctrl+Enter sends; Escape
    // closes at once only when nothing is typed.
    void keys()
    {
        DrawerUnderTest d(DrawerUnderTest::Setup{});
        QVERIFY(d.ready());
        QQuickItem *input = d.item(u"messageInput"_s);
        QTRY_VERIFY(input->hasActiveFocus());
        typeKeys(d, "Who");
        QTest::keyClick(d.app->window(), Qt::Key_Return);
        typeKeys(d, "speaks");
        QCOMPARE(input->property("text").toString(), u"Who\nspeaks"_s);
        QCOMPARE(d.textOf(u"costEstimate"_s).startsWith(u"About "_s), true);
        QTest::keyClick(d.app->window(), Qt::Key_Return, Qt::ControlModifier);
        QTRY_VERIFY(!d.bodies(Kind::Chat).isEmpty());
        QTRY_VERIFY(!d.loading());
        QCOMPARE(d.storedMessages().first().content, u"Who\nspeaks"_s);
        QTRY_VERIFY(input->hasActiveFocus());

        // Escape with a question typed asks first; kept, the drawer stays.
        typeKeys(d, "And then");
        QTest::keyClick(d.app->window(), Qt::Key_Escape);
        QTRY_VERIFY(d.app->popupOpen(u"discardQuestionDialog"_s));
        QVERIFY(d.drawer->property("visible").toBool());
        d.app->click(d.app->item(u"cancelButton"_s, true));
        QTRY_VERIFY(!d.app->popupOpen(u"discardQuestionDialog"_s));
        QVERIFY(d.drawer->property("visible").toBool());
        QCOMPARE(input->property("text").toString(), u"And then"_s);
        // Discarded, the drawer closes.
        QTRY_VERIFY(input->hasActiveFocus());
        QTest::keyClick(d.app->window(), Qt::Key_Escape);
        QTRY_VERIFY(d.app->popupOpen(u"discardQuestionDialog"_s));
        d.app->click(d.app->item(u"confirmButton"_s, true));
        QTRY_VERIFY(!d.drawer->property("visible").toBool());
        // With nothing typed, Escape closes at once.
        QVERIFY(QMetaObject::invokeMethod(d.drawer, "open"));
        QTRY_VERIFY(d.drawer->property("opened").toBool());
        input->setProperty("text", QString());
        QTRY_VERIFY(input->hasActiveFocus());
        QTest::keyClick(d.app->window(), Qt::Key_Escape);
        QTRY_VERIFY(!d.drawer->property("visible").toBool());
        QVERIFY(!d.app->popupOpen(u"discardQuestionDialog"_s));
    }

    // Stop on the progress line ends the catch-up; what it stored stays,
    // no turn is sent, and the question is back in the input.
    void stopDuringCatchUp()
    {
        DrawerUnderTest::Setup setup;
        const int finished = int(frankenstein().pages.size()) - 1;
        setup.currentPage = finished;
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());
        d.api.setLatency(300);
        d.type(u"What has happened so far?"_s);
        QTRY_VERIFY2(d.textOf(u"costEstimate"_s).contains(u"to summarise %1 pages first"_s.arg(finished)),
                     qPrintable(d.textOf(u"costEstimate"_s)));
        d.send();
        QTRY_VERIFY(d.shown(u"stopCatchUpButton"_s));
        QTRY_VERIFY(d.storedSummaries() >= 1);
        d.app->click(d.item(u"stopCatchUpButton"_s));
        QTRY_VERIFY_WITH_TIMEOUT(!d.loading(), 5000);
        const int stored = d.storedSummaries();
        QVERIFY2(stored < finished, qPrintable(QString::number(stored)));
        QCOMPARE(d.app->notice(),
                 u"Catch-up stopped; %1 new summaries kept. Send again to go on."_s.arg(stored));
        QCOMPARE(d.textOf(u"messageInput"_s), u"What has happened so far?"_s);
        QVERIFY(d.bodies(Kind::Chat).isEmpty());
        // Every answer that was asked for was stored, and the question as
        // it was sent.
        QCOMPARE(d.bodies(Kind::PageSummary).size(), stored);
        QCOMPARE(d.storedMessages().size(), 1);
        QCOMPARE(d.storedMessages().first().content, u"What has happened so far?"_s);
    }

    void pageLines_data()
    {
        // Each message: "u4" a reader's message from page 4, "u5:quote" one
        // with a quote, "a" a reply. Each expectation: the page line, then
        // "|" and the quote when one shows; "-" for no context at all.
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first message on page 4") << QStringList{u"u4"_s} << QStringList{u"Page 4"_s};
        QTest::newRow("second message on page 4")
            << QStringList{u"u4"_s, u"u4"_s} << QStringList{u"Page 4"_s, u"-"_s};
        QTest::newRow("then page 5") << QStringList{u"u4"_s, u"u4"_s, u"u5"_s}
                                     << QStringList{u"Page 4"_s, u"-"_s, u"Page 5"_s};
        QTest::newRow("reply between") << QStringList{u"u4"_s, u"a"_s, u"u4"_s, u"a"_s}
                                       << QStringList{u"Page 4"_s, u"-"_s, u"-"_s, u"-"_s};
        QTest::newRow("quote with page change")
            << QStringList{u"u4"_s, u"a"_s, u"u5:It was on a dreary night"_s}
            << QStringList{u"Page 4"_s, u"-"_s, u"Page 5|It was on a dreary night"_s};
        QTest::newRow("quote on the same page") << QStringList{u"u4"_s, u"u4:My own creation"_s}
                                                << QStringList{u"Page 4"_s, u"|My own creation"_s};
        QTest::newRow("back to an earlier page")
            << QStringList{u"u5"_s, u"u4"_s, u"u5"_s} << QStringList{u"Page 5"_s, u"Page 4"_s, u"Page 5"_s};
    }
    void pageLines()
    {
        QFETCH(QStringList, messages);
        QFETCH(QStringList, expected);
        DrawerUnderTest::Setup setup;
        for (int i = 0; i < messages.size(); ++i) {
            const QString &m = messages[i];
            if (m == u"a"_s) {
                setup.messages.append(companionMessage(i));
                continue;
            }
            const qsizetype colon = m.indexOf(u':');
            const int page = m.mid(1, colon < 0 ? -1 : colon - 1).toInt();
            setup.messages.append(
                userMessage(i, page, colon < 0 ? std::nullopt : std::optional<QString>(m.mid(colon + 1))));
        }
        // Stored newest first: the list orders them by time.
        std::reverse(setup.messages.begin(), setup.messages.end());
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());

        QList<QQuickItem *> bubbles;
        QTRY_COMPARE((bubbles = d.bubbles()).size(), messages.size());
        QStringList shown;
        for (QQuickItem *bubble : bubbles) {
            QCOMPARE(shownText(bubble, u"messageText"_s).right(1), QString::number(shown.size()));
            const QString page = shownText(bubble, u"contextPageText"_s);
            const QString quote = shownText(bubble, u"contextQuoteText"_s);
            const bool context = bubble->findChild<QQuickItem *>(u"messageContext"_s)->isVisible();
            QCOMPARE(context, !page.isEmpty() || !quote.isEmpty());
            shown.append(!context ? u"-"_s : quote.isEmpty() ? page : page + u"|"_s + quote);
        }
        QCOMPARE(shown, expected);
    }

    void headerCountsEveryTier()
    {
        DrawerUnderTest::Setup setup;
        setup.currentPage = 10;
        for (int page = 1; page <= 10; ++page)
            setup.summaries.append(PageSummary{page, std::nullopt, 0, u"Page."_s, LocalDateTime::now()});
        setup.summaries.append(PageSummary{1, 5, 1, u"Span."_s, LocalDateTime::now()});
        setup.summaries.append(PageSummary{6, 10, 1, u"Span."_s, LocalDateTime::now()});
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());
        QCOMPARE(d.textOf(u"drawerTitle"_s), u"Reading Companion"_s);
        QCOMPARE(d.textOf(u"summaryCount"_s), u"12 pages summarized"_s);
        // The count follows the log while the drawer is open.
        syncWait(d.app->state().readingLog().addSummary(
            PageSummary{11, std::nullopt, 0, u"Page."_s, LocalDateTime::now()}));
        QTRY_COMPARE(d.textOf(u"summaryCount"_s), u"13 pages summarized"_s);
        // Without a log there is no count, and the placeholder shows.
        d.app->state().readingLog().clear();
        QTRY_VERIFY(!d.shown(u"summaryCount"_s));
        QVERIFY(d.shown(u"emptyChat"_s));
    }

    void passageFollowsTheReader()
    {
        DrawerUnderTest d(DrawerUnderTest::Setup{});
        QVERIFY(d.ready());
        QVERIFY(!d.shown(u"highlightRow"_s));
        d.drawer->setProperty("highlightedText", passage);
        QTRY_COMPARE(d.textOf(u"highlightText"_s), passage);
        QCOMPARE(d.item(u"highlightText"_s)->property("font").value<QFont>().italic(), true);
        d.app->click(d.item(u"clearHighlightButton"_s));
        QTRY_VERIFY(!d.shown(u"highlightRow"_s));
        QCOMPARE(d.clearHighlight->count(), 1);
        // A new selection on the page shows again.
        d.drawer->setProperty("highlightedText", u"Another passage"_s);
        QTRY_COMPARE(d.textOf(u"highlightText"_s), u"Another passage"_s);
    }

    // Back after a day or more, the reader is offered a recap made from the
    // stored summaries, without a request; dismissed, it goes.
    void previouslyAfterADayAway_data()
    {
        QTest::addColumn<int>("hoursAway");
        QTest::addColumn<bool>("summarised");
        QTest::addColumn<QString>("expected"); // "" for no recap
        QTest::newRow("two days away")
            << 48 << true
            << u"Pages 1\u20135: Walton sets out.\nPage 6: Page 6 told.\nPage 7: Page 7 told."_s;
        QTest::newRow("an hour away") << 1 << true << QString();
        QTest::newRow("away, nothing summarised") << 48 << false << QString();
    }
    void previouslyAfterADayAway()
    {
        QFETCH(int, hoursAway);
        QFETCH(bool, summarised);
        QFETCH(QString, expected);
        DrawerUnderTest::Setup setup;
        setup.currentPage = 7; // pages 1 to 7 read
        if (summarised) {
            for (int page = 1; page <= 7; ++page)
                setup.summaries.append(
                    PageSummary{page, std::nullopt, 0, u"Page %1 told."_s.arg(page), LocalDateTime::now()});
            setup.summaries.append(PageSummary{1, 5, 1, u"Walton sets out."_s, LocalDateTime::now()});
        }
        const QDateTime then = QDateTime::currentDateTime().addSecs(-3600LL * hoursAway);
        setup.updatedAt = LocalDateTime(then.date(), then.time());
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());
        QQmlComponent component(&d.app->engine());
        component.setData("import Ambleleaf\nPreviouslyCard {}\n", QUrl(u"qrc:/tst_chatdrawer/Card.qml"_s));
        std::unique_ptr<QObject> card(component.create(d.app->engine().rootContext()));
        QVERIFY2(card, qPrintable(component.errorString()));
        qobject_cast<QQuickItem *>(card.get())->setParentItem(d.app->window()->contentItem());
        if (expected.isEmpty()) {
            QTest::qWait(100);
            QVERIFY(!d.shown(u"previouslyCard"_s));
            return;
        }
        QTRY_VERIFY2(d.shown(u"previouslyCard"_s),
                     qPrintable(d.app->object(u"recapController"_s)->property("text").toString() + u" / "_s +
                                d.app->state().readingLog().log()->updatedAt().date().toString()));
        QCOMPARE(d.textOf(u"previouslyTitle"_s), u"Previously\u2026"_s);
        QCOMPARE(d.textOf(u"previouslyText"_s), expected);
        QVERIFY(d.api.requests().isEmpty());
        // The reader screen shows it with no drawer over it.
        QVERIFY(QMetaObject::invokeMethod(d.drawer, "close"));
        QTRY_VERIFY(!d.drawer->property("visible").toBool());
        d.app->click(d.item(u"dismissRecapButton"_s));
        QTRY_VERIFY(!d.shown(u"previouslyCard"_s));
    }

    void debugPromptWithoutAMessage()
    {
        DrawerUnderTest::Setup setup;
        setup.currentPage = 4;
        setup.highlightedText = passage;
        setup.summaries.append(PageSummary{1, std::nullopt, 0, u"Walton writes."_s, LocalDateTime::now()});
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());
        d.type(u"   "_s);
        // The button's tip shows while the pointer rests on it, and goes
        // when the dialog opens over it.
        QQuickItem *button = d.item(u"debugButton"_s);
        d.app->hover(button);
        QTRY_COMPARE(shownToolTip(button), u"Show debug prompt"_s);
        d.app->click(button);
        QTRY_VERIFY(d.app->popupOpen(u"debugPromptDialog"_s));
        QTRY_COMPARE(shownToolTip(button), QString());
        QCOMPARE(d.textOf(u"debugPromptTitle"_s), u"Debug Prompt"_s);
        const QString prompt = d.textOf(u"debugPromptText"_s);
        QVERIFY(prompt.startsWith(u"=== SYSTEM PROMPT ===\nYou are a reading companion"_s));
        // Page 5 is read: the summaries stand for pages 1 and 2, the
        // window holds pages 3 to 5.
        QVERIFY(
            prompt.contains(u"=== SUMMARIES ===\n<summaries>\n<page number=\"1\">Walton writes.</page>\n"_s));
        QVERIFY(prompt.contains(u"=== CURRENT PAGE ===\n<page number=\"3\">"_s));
        QVERIFY(prompt.contains(u"<current_page number=\"5\">"_s));
        QVERIFY(prompt.endsWith(
            u"=== MESSAGES ===\n[1] Role: user\n<highlighted_text>\n"_s + passage +
            u"\n</highlighted_text>\n\n<user_message>\n(no message yet)\n</user_message>\n\n"_s));
        QCOMPARE(d.item(u"debugPromptText"_s)->property("selectByMouse").toBool(), true);
        QCOMPARE(d.item(u"debugPromptText"_s)->property("font").value<QFont>().pointSizeF(), 12.0);
        QObject *dialog = d.app->object(u"debugPromptDialog"_s);
        QCOMPARE(dialog->property("width").toReal(), d.app->window()->width() * 0.9);
        QCOMPARE(dialog->property("height").toReal(), d.app->window()->height() * 0.8);
        QTest::qWait(100);
        QVERIFY(d.api.requests().isEmpty());
        QVERIFY(d.storedMessages().isEmpty());
    }

    // The debug prompt, longer than its dialog, scrolls with the mouse
    // wheel over its text: down, and back up to its first line. Closing it
    // leaves the drawer open and as it was, and it scrolls again when opened
    // again.
    void debugPromptScrollsWithTheWheel()
    {
        DrawerUnderTest::Setup setup;
        setup.currentPage = 4;
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());
        QObject *drawer = d.app->object(u"chatDrawer"_s);
        QVERIFY(drawer);
        for (int opening = 0; opening < 2; ++opening) {
            d.app->click(d.item(u"debugButton"_s));
            QTRY_VERIFY(d.app->popupOpen(u"debugPromptDialog"_s));
            d.app->settle();
            QObject *dialog = d.app->object(u"debugPromptDialog"_s);
            auto *content = qvariant_cast<QQuickItem *>(dialog->property("contentItem"));
            QVERIFY(content);
            QQuickItem *text = d.item(u"debugPromptText"_s);
            QVERIFY(text);
            const QRectF area = AppUnderTest::sceneRect(content);
            QVERIFY2(text->height() > area.height() * 2,
                     qPrintable(u"%1 in %2"_s.arg(text->height()).arg(area.height())));
            const double top = AppUnderTest::sceneRect(text).top();
            const auto turnWheel = [&](int notches) {
                const QPointF at = area.center();
                for (int notch = 0; notch < std::abs(notches); ++notch) {
                    QWheelEvent event(at, d.app->window()->mapToGlobal(at), QPoint(),
                                      QPoint(0, notches > 0 ? -120 : 120), Qt::NoButton, Qt::NoModifier,
                                      Qt::NoScrollPhase, false);
                    QGuiApplication::sendEvent(d.app->window(), &event);
                    QTest::qWait(20);
                }
            };
            turnWheel(3);
            QTRY_VERIFY2(AppUnderTest::sceneRect(text).top() < top - 100,
                         qPrintable(u"%1 from %2"_s.arg(AppUnderTest::sceneRect(text).top()).arg(top)));
            // The text moved under the dialog's frame; the dialog did not move.
            QCOMPARE(AppUnderTest::sceneRect(content), area);
            turnWheel(-12);
            QTRY_COMPARE(AppUnderTest::sceneRect(text).top(), top);

            QTest::keyClick(d.app->window(), Qt::Key_Escape);
            QTRY_VERIFY(!d.app->popupOpen(u"debugPromptDialog"_s));
            QVERIFY(d.app->popupOpen(u"chatDrawer"_s));
            // The drawer is modal again: a press above it closes it, so it
            // still keeps the page behind it from the pointer.
            QVERIFY(drawer->property("modal").toBool());
            QTRY_VERIFY(d.item(u"messageInput"_s)->hasActiveFocus());
        }
    }
};

QTEST_MAIN(TestChatDrawer)
#include "tst_chatdrawer.moc"
