#include "appundertest.h"
#include "fixtures.h"

#include "../core/companion/fakemessagesapi.h" // compiled into this test

#include "pagination/pagecalculator.h"
#include "parsing/bookparserservice.h"
#include "shell/noticecenter.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QDesktopServices>
#include <QPointer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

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
const QString h401 = u"Error: Exception: Claude API error: invalid x-api-key"_s;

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
        result.pages = syncWait(PageCalculator::calculatePages(result.book.content.left(40000),
                                                               QMarginsF(24, 24, 24, 24),
                                                               ReadingStyle{u"Literata"_s, 18, 1.5},
                                                               QSizeF(600, 800)));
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
        app = std::make_unique<AppUnderTest>(options);

        const PagedBook &paged = frankenstein();
        syncWait(app->storage().saveBook(paged.book));
        ReadingLog::Fields fields;
        fields.bookId = paged.book.id;
        fields.currentPage = setup.currentPage;
        fields.totalPages = int(paged.pages.size());
        fields.chatMessages = setup.messages;
        fields.pageSummaries = setup.summaries;
        syncWait(app->storage().saveReadingLog(ReadingLog(fields)));
        if (setup.withKey)
            syncWait(app->state().settings().setApiKey(QString::fromLatin1(apiKey)));
        QVERIFY(app->load());

        app->state().setCurrentBook(paged.book);
        app->state().readingLog().loadForBook(paged.book.id);
        app->state().setPageLayout(paged.pages);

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
        QList<QQuickItem *> found = app->items(u"userMessage"_s, true) + app->items(u"companionMessage"_s, true);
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
        QCOMPARE(text(turns.back()["content"]),
                 u"<highlighted_text>\n"_s + passage + u"\n</highlighted_text>\n\n<user_message>\n"_s
                     + u"Why does he run from it?\n</user_message>"_s);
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
        QTest::addColumn<QString>("failing"); // "page", "chat" or "timeout"
        QTest::addColumn<QString>("notice");
        QTest::addColumn<int>("storedMessages");
        QTest::addColumn<int>("storedSummaries");
        QTest::newRow("chat refused") << 0 << u"chat"_s << h401 << 1 << 0;
        QTest::newRow("chat times out")
            << 0 << u"timeout"_s << u"Error: Exception: Request timeout - the API took too long to respond"_s << 1
            << 0;
        // Nothing of the failed step is stored, and the message is not sent.
        QTest::newRow("catch-up fails") << 3 << u"page"_s
                                        << u"Error: Exception: Claude API error: Overloaded"_s << 0 << 0;
    }
    void failuresAreNoticed()
    {
        QFETCH(int, currentPage);
        QFETCH(QString, failing);
        QFETCH(QString, notice);
        QFETCH(int, storedMessages);
        QFETCH(int, storedSummaries);
        DrawerUnderTest::Setup setup;
        setup.currentPage = currentPage;
        setup.chatTimeout = std::chrono::milliseconds(600);
        DrawerUnderTest d(setup);
        QVERIFY(d.ready());
        d.api.setResponder([failing](const FakeHttpRequest &, const Json &body) {
            const Kind kind = kindOf(body);
            if (kind == Kind::Chat && failing == u"chat"_s)
                return FakeMessagesApi::error(401, "authentication_error", u"invalid x-api-key"_s);
            if (kind == Kind::Chat && failing == u"timeout"_s)
                return FakeMessagesApi::success(reply).withDelay(2000);
            if (kind == Kind::PageSummary && failing == u"page"_s && body["messages"][0]["content"]
                                                                          .get<std::string>()
                                                                          .starts_with("<page number=\"2\">"))
                return FakeMessagesApi::error(529, "overloaded_error", u"Overloaded"_s);
            return FakeMessagesApi::success(kind == Kind::Chat ? reply : u"Summary."_s);
        });

        d.type(u"What happens here?"_s);
        d.send();
        QTRY_COMPARE_WITH_TIMEOUT(d.app->notice(), notice, 5000);
        QVERIFY(!d.loading());
        QVERIFY(!d.shown(u"catchUpProgress"_s));
        QVERIFY(!d.shown(u"sendSpinner"_s));
        QVERIFY(d.item(u"sendButton"_s)->isEnabled());
        QVERIFY(d.item(u"messageInput"_s)->isEnabled());
        // The typed text is not restored.
        QCOMPARE(d.textOf(u"messageInput"_s), QString());
        QCOMPARE(d.storedMessages().size(), storedMessages);
        QCOMPARE(d.storedSummaries(), storedSummaries);
        if (storedMessages > 0) {
            QVERIFY(d.storedMessages().first().isUser);
            QTRY_COMPARE(d.bubbles().size(), 1);
        }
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

    void closingMidSendStoresNothingMore_data()
    {
        QTest::addColumn<QString>("closeDuring");
        QTest::addColumn<int>("storedSummaries");
        QTest::addColumn<int>("storedMessages");
        // The catch-up's answers are dropped: nothing is stored, no turn sent.
        QTest::newRow("catch-up") << u"catch-up"_s << 0 << 0;
        // The reader's message stays without a reply.
        QTest::newRow("reply") << u"reply"_s << 2 << 1;
    }
    void closingMidSendStoresNothingMore()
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
        QVERIFY(QMetaObject::invokeMethod(d.drawer, "close"));
        // The reader destroys the drawer once it has closed.
        QTRY_VERIFY(!d.drawer->property("visible").toBool());
        d.drawer->deleteLater();
        QTRY_VERIFY(d.drawer.isNull());
        // Every answer arrives, and nothing more is stored or said.
        QTest::qWait(1500);
        QCOMPARE(d.app->notice(), QString());
        QCOMPARE(d.storedSummaries(), storedSummaries);
        QCOMPARE(d.storedMessages().size(), storedMessages);
        QCOMPARE(d.bodies(Kind::Chat).size(), storedMessages);
        QCOMPARE(d.api.bodies().size(), storedMessages + 2);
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
        QTest::newRow("quote with page change") << QStringList{u"u4"_s, u"a"_s, u"u5:It was on a dreary night"_s}
                                                << QStringList{u"Page 4"_s, u"-"_s, u"Page 5|It was on a dreary night"_s};
        QTest::newRow("quote on the same page") << QStringList{u"u4"_s, u"u4:My own creation"_s}
                                                << QStringList{u"Page 4"_s, u"|My own creation"_s};
        QTest::newRow("back to an earlier page") << QStringList{u"u5"_s, u"u4"_s, u"u5"_s}
                                                 << QStringList{u"Page 5"_s, u"Page 4"_s, u"Page 5"_s};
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
            setup.messages.append(userMessage(i, page, colon < 0 ? std::nullopt
                                                                 : std::optional<QString>(m.mid(colon + 1))));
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
        QVERIFY(prompt.contains(u"=== SUMMARIES ===\n<summaries>\n<page number=\"1\">Walton writes.</page>\n"_s));
        QVERIFY(prompt.contains(u"=== CURRENT PAGE ===\n<page number=\"3\">"_s));
        QVERIFY(prompt.contains(u"<current_page number=\"5\">"_s));
        QVERIFY(prompt.endsWith(u"=== MESSAGES ===\n[1] Role: user\n<highlighted_text>\n"_s + passage
                                + u"\n</highlighted_text>\n\n<user_message>\n(no message yet)\n</user_message>\n\n"_s));
        QCOMPARE(d.item(u"debugPromptText"_s)->property("selectByMouse").toBool(), true);
        QCOMPARE(d.item(u"debugPromptText"_s)->property("font").value<QFont>().pointSizeF(), 12.0);
        QObject *dialog = d.app->object(u"debugPromptDialog"_s);
        QCOMPARE(dialog->property("width").toReal(), d.app->window()->width() * 0.9);
        QCOMPARE(dialog->property("height").toReal(), d.app->window()->height() * 0.8);
        QTest::qWait(100);
        QVERIFY(d.api.requests().isEmpty());
        QVERIFY(d.storedMessages().isEmpty());
    }
};

QTEST_MAIN(TestChatDrawer)
#include "tst_chatdrawer.moc"
