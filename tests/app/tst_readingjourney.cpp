#include "appundertest.h"
#include "fakemessagesapi.h"
#include "fixtures.h"

#include "pagination/paginationnotifier.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "state/readinglognotifier.h"
#include "storage/storageservice.h"

#include <QElapsedTimer>
#include <QNetworkProxyFactory>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;

// One reader's whole road through the app, over real storage and a fake
// Messages API: a book added from a file, read to page 12, a line of it
// highlighted and discussed, and everything still there after a restart.

namespace {

const QString apiKey = u"sk-ant-journey-test"_s;
const QString fixtureName = u"pg1952.txt"_s;
const QString question = u"Why does she keep watching the paper?"_s;
const QString reply = u"She is *trapped*, and the pattern becomes her prison."_s;
// The page being read (1-based) when the question is asked.
constexpr int readPage = 12;
// Every answer waits this long, so the catch-up can be watched.
constexpr int latencyMs = 300;
constexpr int longWait = 60000;

QString text(const Json &value)
{
    return value.is_string() ? json::toQString(value.get<std::string>()) : QString();
}

// Every text of a request body, joined: what could carry a book's words.
void collectTexts(const Json &value, QString &into)
{
    if (value.is_string()) {
        into += text(value);
        into += u'\u0001';
    } else if (value.is_structured()) {
        for (const Json &child : value)
            collectTexts(child, into);
    }
}

QString allTexts(const Json &body)
{
    QString joined;
    collectTexts(body, joined);
    return joined;
}

enum class Kind { PageSummary, SpanSummary, Chat, Unknown };

// A summary request has the instruction as its one system text; a
// discussion turn has a list of system blocks opened by the fixed prompt.
Kind kindOf(const Json &body)
{
    const Json system = body.value("system", Json());
    if (system.is_array())
        return Kind::Chat;
    const QString instruction = text(system);
    if (instruction.startsWith(u"Summarize this page"_s))
        return Kind::PageSummary;
    if (instruction.startsWith(u"Combine these summaries"_s))
        return Kind::SpanSummary;
    return Kind::Unknown;
}

// A turn's text, whether sent as a string or as one text block.
QString turnText(const Json &turn)
{
    const Json &content = turn["content"];
    return content.is_array() && !content.empty() ? text(content[0]["text"]) : text(content);
}

QString userContent(const Json &body)
{
    const Json &messages = body["messages"];
    return messages.is_array() && !messages.empty() ? text(messages.back()["content"]) : QString();
}

// "7" for a page-summary request, "6-10" for a span request.
QString subjectOf(const Json &body)
{
    static const QRegularExpression page(u"^<page number=\"(\\d+)\">\n"_s);
    static const QRegularExpression span(u"for pages (\\d+-\\d+)\\."_s);
    switch (kindOf(body)) {
    case Kind::PageSummary:
        return page.match(userContent(body)).captured(1);
    case Kind::SpanSummary:
        return span.match(text(body["system"])).captured(1);
    default:
        return {};
    }
}

QString pageSummaryText(const QString &page)
{
    return u"Summary of page %1."_s.arg(page);
}

QString spanSummaryText(const QString &span)
{
    return u"Span %1 in brief."_s.arg(span);
}

// Short runs of a page's text that occur nowhere else in the book: one in
// every stretch of the page, so a request holding any part of the page is
// caught. Empty when the page has none (then the check cannot be made).
QStringList distinctiveSnippets(const QString &content, const PageBounds &page)
{
    constexpr int length = 32;
    constexpr int stretch = 160;
    QStringList snippets;
    for (qint64 from = page.startChar; from + length <= page.endChar; from += stretch) {
        const qint64 until = std::min(from + stretch, page.endChar - length);
        for (qint64 at = from; at <= until; ++at) {
            const QString candidate = content.mid(at, length);
            if (candidate.simplified().size() < length / 2)
                continue;
            if (content.indexOf(candidate) == content.lastIndexOf(candidate)) {
                snippets.append(candidate);
                break;
            }
        }
    }
    return snippets;
}

// Watches the drawer's catch-up progress on screen, sampling often, and
// keeps every text it saw shown.
class ProgressWatcher
{
public:
    explicit ProgressWatcher(AppUnderTest &app)
    {
        m_timer.setInterval(5);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &app] {
            QQuickItem *progress = app.item(u"catchUpProgress"_s, true);
            QQuickItem *label = app.item(u"catchUpText"_s, true);
            if (!progress || !label)
                return;
            const QString shown = label->property("text").toString();
            if (m_seen.isEmpty() || m_seen.constLast() != shown)
                m_seen.append(shown);
        });
        m_timer.start();
    }

    void stop() { m_timer.stop(); }
    [[nodiscard]] const QStringList &seen() const { return m_seen; }

private:
    QTimer m_timer;
    QStringList m_seen;
};

// Typed key by key into whatever has the focus.
void typeText(AppUnderTest &app, const QString &typed)
{
    for (const QChar c : typed)
        QTest::keyClick(app.window(), c.toLatin1());
}

// The stored reading log's current page, -1 without a log.
int storedPage(AppUnderTest &app, const QString &bookId)
{
    const std::optional<ReadingLog> log = app.storage().getReadingLogForBook(bookId);
    return log ? log->currentPage() : -1;
}

qsizetype storedMessageCount(AppUnderTest &app, const QString &bookId)
{
    const std::optional<ReadingLog> log = app.storage().getReadingLogForBook(bookId);
    return log ? log->chatMessages().size() : -1;
}

QString pageLabel(const AppUnderTest &app)
{
    QQuickItem *label = app.item(u"pageLabel"_s, true);
    return label ? label->property("text").toString() : QString();
}

int loggedPage(AppUnderTest &app)
{
    const std::optional<ReadingLog> &log = app.state().readingLog().log();
    return log ? log->currentPage() : -1;
}

QString shownText(QQuickItem *within, const QString &name)
{
    auto *found = within->findChild<QQuickItem *>(name);
    return found && found->isVisible() ? found->property("text").toString() : QString();
}

// The discussion's bubbles on screen, oldest (highest) first.
QList<QQuickItem *> bubbles(const AppUnderTest &app)
{
    QList<QQuickItem *> found = app.items(u"userMessage"_s, true) + app.items(u"companionMessage"_s, true);
    std::sort(found.begin(), found.end(), [](QQuickItem *a, QQuickItem *b) {
        return a->mapToScene({0, 0}).y() < b->mapToScene({0, 0}).y();
    });
    return found;
}

// The painter of the page in view (the view keeps its neighbours made).
QQuickItem *visiblePainter(const AppUnderTest &app)
{
    for (QQuickItem *candidate : app.items(u"pagePainter"_s, true)) {
        const QPointF centre = candidate->mapToScene({candidate->width() / 2, candidate->height() / 2});
        if (centre.x() > 0 && centre.x() < app.window()->width())
            return candidate;
    }
    return nullptr;
}

// Waits for the reader to show the open book's pages.
bool readerShown(AppUnderTest &app)
{
    if (!QTest::qWaitFor([&] { return app.currentScreenName() == u"bookReaderScreen"_s; }, 10000))
        return false;
    if (!QTest::qWaitFor(
            [&] {
                QObject *reader = app.object(u"readerController"_s);
                return app.item(u"pageView"_s, true) && reader && !reader->property("loading").toBool() &&
                       !pageLabel(app).isEmpty();
            },
            longWait))
        return false;
    app.settle();
    return true;
}

bool openFromLibrary(AppUnderTest &app, const QString &title)
{
    app.settle();
    if (!QTest::qWaitFor([&] { return app.card(title) != nullptr; }, 10000))
        return false;
    app.click(app.card(title));
    return readerShown(app);
}

} // namespace

class TestReadingJourney : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void readHighlightDiscussAndRestart()
    {
        QElapsedTimer clock;
        clock.start();
        FakeMessagesApi api(apiKey.toLatin1());
        QVERIFY(api.listen());
        api.setLatency(latencyMs);
        api.setResponder([](const FakeHttpRequest &, const Json &body) {
            switch (kindOf(body)) {
            case Kind::PageSummary:
                return FakeMessagesApi::success(pageSummaryText(subjectOf(body)));
            case Kind::SpanSummary:
                return FakeMessagesApi::success(spanSummaryText(subjectOf(body)));
            case Kind::Chat:
                return FakeMessagesApi::success(reply);
            case Kind::Unknown:
                break;
            }
            return FakeMessagesApi::error(400, "invalid_request_error", u"Unexpected request"_s);
        });

        QTemporaryDir dataDir;
        QVERIFY(dataDir.isValid());
        // The app finds the companion where the official clients would: at
        // ANTHROPIC_BASE_URL, read at start-up, through the system's proxy
        // settings, as the app itself starts.
        qputenv("ANTHROPIC_BASE_URL", api.baseAddress().toEncoded());
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        AppUnderTest::Options options;
        options.addresses = ServiceAddresses::fromEnvironment();
        qunsetenv("ANTHROPIC_BASE_URL");
        QCOMPARE(options.addresses.messagesApi, api.baseAddress());
        options.dataFolder = dataDir.filePath(u"data"_s);
        auto app = std::make_unique<AppUnderTest>(options);
        QVERIFY(app->load());
        const auto credentials = app->credentials();

        // --- The key, typed on the settings screen.
        app->click(app->item(u"settingsButton"_s, true));
        QTRY_COMPARE(app->currentScreenName(), u"settingsScreen"_s);
        app->settle();
        QQuickItem *keyField = app->item(u"apiKeyField"_s, true);
        QVERIFY2(keyField, "the settings screen shows no API key field");
        app->click(keyField);
        typeText(*app, apiKey);
        QCOMPARE(keyField->property("text").toString(), apiKey);
        app->click(app->item(u"saveApiKeyButton"_s, true));
        QTRY_COMPARE(app->notice(), u"API key saved"_s);
        QTRY_COMPARE(app->storage().getSettings().apiKey, std::optional<QString>(apiKey));
        app->click(app->item(u"backButton"_s, true));
        QTRY_COMPARE(app->currentScreenName(), u"libraryScreen"_s);

        // --- The book, added from a file through the upload screen, once
        // the notice has gone (it lies over the sheet's lower entry).
        QTRY_COMPARE_WITH_TIMEOUT(app->notice(), QString(), 10000);
        app->settle();
        app->click(app->item(u"addFirstBookButton"_s, true));
        QTRY_VERIFY(app->popupOpen(u"addBookSheet"_s));
        app->click(app->item(u"uploadFileEntry"_s, true));
        QTRY_COMPARE(app->currentScreenName(), u"fileUploadScreen"_s);
        app->settle();
        app->picker().answer({PickedFile{fixtureName, readFixture(u"books/"_s + fixtureName)}});
        app->click(app->item(u"chooseFileButton"_s, true));
        QTRY_COMPARE_WITH_TIMEOUT(app->currentScreenName(), u"libraryScreen"_s, 20000);
        QCOMPARE(app->state().books().books().size(), 1);
        const Book book = app->state().books().books().constFirst();
        QVERIFY2(book.content.size() > 20000, "the fixture book should be long enough for many pages");

        // --- Read to page 12 with the arrow key.
        QVERIFY2(openFromLibrary(*app, book.title), "the book did not open in the reader");
        const QList<PageBounds> pages = app->state().pageLayout();
        const int count = int(pages.size());
        QCOMPARE(app->state().pagination().state().pages, pages);
        QVERIFY2(count > readPage + 1, qPrintable(u"only %1 pages at this window size"_s.arg(count)));
        QCOMPARE(pageLabel(*app), u"Page 1 of %1"_s.arg(count));
        for (int page = 2; page <= readPage; ++page) {
            app->key(Qt::Key_Right);
            QTRY_COMPARE_WITH_TIMEOUT(pageLabel(*app), u"Page %1 of %2"_s.arg(page).arg(count), 10000);
            QTRY_COMPARE_WITH_TIMEOUT(loggedPage(*app), page - 1, 10000);
        }
        QTRY_COMPARE(storedPage(*app, book.id), readPage - 1);
        const auto pageText = [&](int page) {
            const PageBounds &bounds = pages[page - 1];
            return book.content.mid(bounds.startChar, bounds.endChar - bounds.startChar);
        };

        // --- Highlight a line of page 12 with a long press.
        app->settle();
        QQuickItem *painter = visiblePainter(*app);
        QVERIFY2(painter, "no page is in view");
        QSignalSpy selected(painter, SIGNAL(textSelected(QString)));
        app->longPress(painter);
        QTRY_VERIFY2(!selected.isEmpty(), "the long press selected nothing");
        const QString passage = selected.constLast().constFirst().toString();
        QVERIFY2(!passage.trimmed().isEmpty(), "the selected passage is blank");
        // The passage is in the display form: a paragraph's line may start
        // with its indent.
        QVERIFY2(painter->property("text").toString().contains(passage.trimmed()), qPrintable(passage));
        QTRY_COMPARE(app->object(u"readerController"_s)->property("selectedText").toString(), passage);

        // --- Open the drawer and ask about it.
        app->click(app->item(u"companionBar"_s, true));
        QTRY_VERIFY2(app->popupOpen(u"chatDrawer"_s), "the discussion drawer did not open");
        app->settle();
        QVERIFY2(app->item(u"highlightRow"_s, true), "the drawer does not show the passage");
        QCOMPARE(app->object(u"chatDrawer"_s)->property("highlightedText").toString(), passage);
        QCOMPARE(app->object(u"chatDrawerController"_s)->property("passage").toString(), passage);
        // Shown on one line, its indent and breaks as single spaces.
        QCOMPARE(app->item(u"highlightText"_s, true)->property("text").toString(), passage.simplified());
        QQuickItem *input = app->item(u"messageInput"_s, true);
        QVERIFY(input);
        app->click(input);
        QTRY_VERIFY(input->hasActiveFocus());
        typeText(*app, question);
        QCOMPARE(input->property("text").toString(), question);

        ProgressWatcher progress(*app);
        app->click(app->item(u"sendButton"_s, true));

        // --- What the reader sees: the catch-up, then both messages.
        QTRY_VERIFY2_WITH_TIMEOUT(app->item(u"catchUpProgress"_s, true), "no catch-up progress was shown",
                                  10000);
        QTRY_VERIFY2_WITH_TIMEOUT(bubbles(*app).size() == 2, "the discussion does not show both messages",
                                  longWait);
        QTRY_VERIFY_WITH_TIMEOUT(!app->object(u"chatDrawerController"_s)->property("loading").toBool(),
                                 longWait);
        progress.stop();
        QCOMPARE(app->notice(), QString());
        QVERIFY2(!app->item(u"catchUpProgress"_s, true), "the progress stayed after the send");
        QVERIFY2(!app->item(u"highlightRow"_s, true), "the passage stayed in the drawer after the send");
        QCOMPARE(app->object(u"readerController"_s)->property("selectedText").toString(), QString());

        // 11 pages and 2 spans: the progress counts 13 requests.
        QStringList allowed;
        for (int done = 0; done <= 13; ++done)
            allowed.append(u"Catching up... %1%"_s.arg(qRound(done * 100.0 / 13)));
        const QStringList seen = progress.seen();
        QVERIFY2(!seen.isEmpty(), "the progress text was never seen");
        int last = -1;
        for (const QString &shown : seen) {
            const int at = int(allowed.indexOf(shown));
            QVERIFY2(at >= 0,
                     qPrintable(u"unexpected progress text \"%1\" in %2"_s.arg(shown, seen.join(u", "_s))));
            QVERIFY2(at >= last, qPrintable(u"the progress went back: "_s + seen.join(u", "_s)));
            last = at;
        }
        QVERIFY2(seen.contains(allowed[0]), qPrintable(seen.join(u", "_s)));
        // Shown while the spans are asked for, after every page is done.
        QVERIFY2(seen.contains(allowed[11]), qPrintable(seen.join(u", "_s)));

        const QList<QQuickItem *> shown = bubbles(*app);
        QCOMPARE(shown[0]->objectName(), u"userMessage"_s);
        QCOMPARE(shownText(shown[0], u"messageText"_s), question);
        QCOMPARE(shownText(shown[0], u"contextPageText"_s), u"Page %1"_s.arg(readPage));
        QCOMPARE(shownText(shown[0], u"contextQuoteText"_s), passage);
        QCOMPARE(shown[1]->objectName(), u"companionMessage"_s);
        QVERIFY2(shownText(shown[1], u"messageText"_s).contains(u"trapped"_s), "the reply is not shown");

        // --- The requests: 11 pages, 2 spans, then one discussion turn.
        QVERIFY2(api.faults().isEmpty(), qPrintable(api.faults().join(u"; "_s)));
        const int maxInFlight = api.maxInFlight();
        const QList<Json> bodies = api.bodies();
        QStringList kinds;
        for (const Json &body : bodies) {
            const Kind kind = kindOf(body);
            kinds.append(kind == Kind::PageSummary   ? u"page "_s + subjectOf(body)
                         : kind == Kind::SpanSummary ? u"span "_s + subjectOf(body)
                         : kind == Kind::Chat        ? u"chat"_s
                                                     : u"unknown"_s);
        }
        const QString sequence = kinds.join(u", "_s);
        QCOMPARE(bodies.size(), 11 + 2 + 1);
        QStringList pageSubjects = kinds.mid(0, 11);
        std::sort(pageSubjects.begin(), pageSubjects.end(),
                  [](const QString &a, const QString &b) { return a.mid(5).toInt() < b.mid(5).toInt(); });
        QStringList expectedPages;
        for (int page = 1; page <= 11; ++page)
            expectedPages.append(u"page %1"_s.arg(page));
        QVERIFY2(pageSubjects == expectedPages, qPrintable(sequence));
        QStringList spans = kinds.mid(11, 2);
        spans.sort();
        QVERIFY2(spans == (QStringList{u"span 1-5"_s, u"span 6-10"_s}), qPrintable(sequence));
        QVERIFY2(kinds.constLast() == u"chat"_s, qPrintable(sequence));
        for (int i = 0; i < 11; ++i) {
            const QString page = subjectOf(bodies[i]);
            QCOMPARE(userContent(bodies[i]),
                     u"<page number=\"%1\">\n"_s.arg(page) + pageText(page.toInt()) + u"\n</page>"_s);
        }

        const Json &chat = bodies.constLast();
        const Json &system = chat["system"];
        QCOMPARE(system.size(), std::size_t(3));
        QVERIFY2(text(system[0]["text"]).startsWith(u"You are a reading companion"_s),
                 "the prompt is not first");
        QVERIFY2(system[0].contains("cache_control"), "the prompt is not marked for caching");
        // Page 12 is read: the window is pages 10 to 12. The span 1-5 and
        // the pages 6 to 9 stand for the text before it; the span 6-10
        // reaches into the window, so it waits until the reader is past it.
        QString before =
            u"<summaries>\n<pages from=\"1\" to=\"5\">"_s + spanSummaryText(u"1-5"_s) + u"</pages>\n"_s;
        for (int page = 6; page <= 9; ++page)
            before +=
                u"<page number=\"%1\">"_s.arg(page) + pageSummaryText(QString::number(page)) + u"</page>\n"_s;
        QCOMPARE(text(system[1]["text"]), before + u"</summaries>"_s);
        QCOMPARE(text(system[2]["text"]), u"<page number=\"10\">\n"_s + pageText(10) + u"\n</page>\n\n"_s +
                                              u"<page number=\"11\">\n"_s + pageText(11) +
                                              u"\n</page>\n\n"_s + u"<current_page number=\"12\">\n"_s +
                                              pageText(12) + u"\n</current_page>"_s);
        const Json &turns = chat["messages"];
        QCOMPARE(turns.size(), std::size_t(1));
        QCOMPARE(text(turns.back()["role"]), u"user"_s);
        QCOMPARE(turnText(turns.back()), u"<highlighted_text>\n"_s + passage +
                                             u"\n</highlighted_text>\n\n<user_message>\n"_s + question +
                                             u"\n</user_message>"_s);

        // --- Nothing after page 12 went out, in any request.
        QStringList requestTexts;
        for (const Json &body : bodies)
            requestTexts.append(allTexts(body));
        // The method finds a page where it was sent: page 12 in the turn
        // and nowhere else, since the page being read is never summarised.
        const QStringList current = distinctiveSnippets(book.content, pages[readPage - 1]);
        QVERIFY2(current.size() >= 3, "page 12 has too few distinctive runs to check with");
        for (const QString &snippet : current) {
            QVERIFY2(requestTexts.constLast().contains(snippet),
                     qPrintable(u"page 12 is not in the request: "_s + snippet));
            for (int i = 0; i < requestTexts.size() - 1; ++i)
                QVERIFY2(!requestTexts[i].contains(snippet),
                         qPrintable(u"the page being read was summarised (%1)"_s.arg(kinds[i])));
        }
        int checked = 0;
        for (int page = readPage + 1; page <= count; ++page) {
            const QStringList later = distinctiveSnippets(book.content, pages[page - 1]);
            QVERIFY2(!later.isEmpty(), qPrintable(u"page %1 has no distinctive run to look for"_s.arg(page)));
            checked += int(later.size());
            for (int i = 0; i < requestTexts.size(); ++i) {
                for (const QString &snippet : later)
                    QVERIFY2(
                        !requestTexts[i].contains(snippet),
                        qPrintable(
                            u"text of page %1 was sent in request %2 (%3): %4"_s.arg(page).arg(i + 1).arg(
                                kinds[i], snippet)));
            }
        }

        // Stored before the restart.
        QTRY_COMPARE(storedMessageCount(*app, book.id), 2);
        QCOMPARE(app->storage().getReadingLogForBook(book.id)->pageSummaries().size(), 13);

        // --- Restart on the same data.
        app.reset();
        api.reset();
        options.credentials = credentials;
        app = std::make_unique<AppUnderTest>(options);
        QVERIFY(app->load());
        const std::optional<ReadingLog> log = app->storage().getReadingLogForBook(book.id);
        QVERIFY2(log, "the reading log is gone after the restart");
        QCOMPARE(log->currentPage(), readPage - 1);
        const QList<ChatMessage> messages = log->chatMessages();
        QCOMPARE(messages.size(), 2);
        QVERIFY(messages[0].isUser);
        QCOMPARE(messages[0].content, question);
        QCOMPARE(messages[0].pageNumber, std::optional<int>(readPage));
        QCOMPARE(messages[0].quotedText, std::optional<QString>(passage));
        QVERIFY(!messages[1].isUser);
        QCOMPARE(messages[1].content, reply);

        // Quit while reading: the app opens the book again by itself.
        QVERIFY2(readerShown(*app), "the book did not open again after the restart");
        QCOMPARE(pageLabel(*app), u"Page %1 of %2"_s.arg(readPage).arg(count));
        app->click(app->item(u"companionBar"_s, true));
        QTRY_VERIFY(app->popupOpen(u"chatDrawer"_s));
        QList<QQuickItem *> again;
        QTRY_VERIFY2_WITH_TIMEOUT((again = bubbles(*app)).size() == 2,
                                  "the discussion is not shown after the restart", 10000);
        QCOMPARE(shownText(again[0], u"messageText"_s), question);
        QCOMPARE(shownText(again[0], u"contextPageText"_s), u"Page %1"_s.arg(readPage));
        QCOMPARE(shownText(again[0], u"contextQuoteText"_s), passage);
        QCOMPARE(again[1]->objectName(), u"companionMessage"_s);
        // Opening the drawer asks the companion nothing.
        QTest::qWait(200);
        QVERIFY(api.requests().isEmpty());
        qInfo("The journey took %lld ms; progress seen: %s; at most %d requests in flight; %d runs of later "
              "pages looked for.",
              clock.elapsed(), qPrintable(seen.join(u", "_s)), maxInFlight, checked);
    }
};

QTEST_MAIN(TestReadingJourney)
#include "tst_readingjourney.moc"
