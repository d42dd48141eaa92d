#include "appundertest.h"
#include "fakemessagesapi.h"

#include "pagination/pagecalculator.h"
#include "shell/quitonsignal.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"

#include <QAbstractItemModel>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>

using namespace Qt::StringLiterals;

// A process killed while a reply streams in: by SIGKILL nothing of the app
// runs at its end, so what it had stored must be in its files; by SIGTERM
// it quits as by Ctrl+Q, and keeps all it had shown.

namespace {

const QByteArray apiKey = "sk-ant-killed-test";
const QString bookId = u"killed-book"_s;

QString bookText()
{
    QString text;
    for (int i = 1; i <= 40; ++i)
        text +=
            u"Paragraph %1 of a short book, long enough to fill a page or two of the reader.\n\n"_s.arg(i);
    return text;
}

QString replyText()
{
    return u"The letters are a way of keeping faith with home while the ship waits in the ice, and each one "
           u"says more about the writer than about the voyage he describes to his patient sister."_s;
}

// The role of a model with that name.
int roleOf(const QAbstractItemModel &model, const QByteArray &name)
{
    return model.roleNames().key(name, -1);
}

// The child: the whole app over `folder`, with the book open at its first
// page and the drawer shown, sends `question` through the drawer and then
// says on its output what the reader sees: "asked" once the send button
// was pressed, then "shown N" each time the reply on screen has grown to
// N characters. It runs until it is killed.
int askAndWait(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    prepareUi();
    const QString folder = QString::fromLocal8Bit(argv[2]);
    AppUnderTest::Options options;
    options.dataFolder = folder;
    options.addresses.messagesApi = QUrl(QString::fromLocal8Bit(argv[3]));
    options.credentials = std::make_shared<MemoryCredentialStore>(true);
    AppUnderTest under(options);
    const Book book{bookId, u"Letters"_s, u"A. Writer"_s, bookText(), BookSource::file, {}, {}};
    if (!under.storage().getBook(bookId)) {
        syncWait(under.storage().saveBook(book));
        ReadingLog::Fields fields;
        fields.bookId = bookId;
        syncWait(under.storage().saveReadingLog(ReadingLog(fields)));
    }
    syncWait(under.state().settings().setApiKey(QString::fromLatin1(apiKey)));
    if (!under.load())
        return 2;
    const QList<PageBounds> pages = syncWait(PageCalculator::calculatePages(
        book.content, QMarginsF(24, 24, 24, 24), ReadingStyle{u"Literata"_s, 18, 1.5}, QSizeF(600, 800)));
    under.state().setCurrentBook(book);
    under.state().readingLog().loadForBook(bookId);
    under.state().setPageLayout(pages);

    QQmlComponent component(&under.engine());
    component.setData("import Ambleleaf\nChatDrawer {}\n", QUrl(u"qrc:/tst_replykilled/Drawer.qml"_s));
    QObject *drawer = component.beginCreate(under.engine().rootContext());
    if (!drawer)
        return 3;
    drawer->setParent(under.window()->contentItem());
    component.completeCreate();
    QMetaObject::invokeMethod(drawer, "open");
    for (int wait = 0; wait < 1000 && !drawer->property("opened").toBool(); ++wait)
        QTest::qWait(10);
    under.settle();

    QTextStream out(stdout);
    under.item(u"messageInput"_s, true)->setProperty("text", QString::fromLocal8Bit(argv[4]));
    under.click(under.item(u"sendButton"_s, true));
    out << "asked\n";
    out.flush();

    auto *messages =
        under.object(u"chatDrawerController"_s)->property("messages").value<QAbstractItemModel *>();
    const int content = roleOf(*messages, "content");
    const int pending = roleOf(*messages, "pending");
    qsizetype shown = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Row 0 is the newest message: the reply while it is written.
        if (messages->rowCount() == 0 || !messages->index(0, 0).data(pending).toBool())
            return;
        const qsizetype now = messages->index(0, 0).data(content).toString().size();
        if (now > shown) {
            shown = now;
            out << "shown " << shown << "\n";
            out.flush();
        }
    });
    watch.start(10);
    // As the app itself: a termination signal quits through the event loop.
    quitOnTerminationSignals(app);
    return QGuiApplication::exec();
}

} // namespace

class TestReplyKilled : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Killed at once after the send, and after one, two and three pieces
    // of the reply have shown, in turn: after every kill the question is
    // stored once, and the reply, marked as cut off, whenever any of it
    // had shown. Every fifth run ends by SIGTERM instead, after two pieces:
    // the app quits by itself and keeps at least what it had shown.
    // AMBLELEAF_KILL_RUNS sets how many runs (10 by default).
    void killedWhileAReplyStreams()
    {
        const int runs = qEnvironmentVariableIsSet("AMBLELEAF_KILL_RUNS")
                             ? qEnvironmentVariableIntValue("AMBLELEAF_KILL_RUNS")
                             : 10;
        FakeMessagesApi api(apiKey);
        QVERIFY(api.listen());
        api.setStreamPacing(3, 120);
        api.setResponder(
            [](const FakeHttpRequest &, const Json &) { return FakeMessagesApi::success(replyText()); });
        QTemporaryDir folder;
        QVERIFY(folder.isValid());

        int withReply = 0;
        for (int run = 0; run < runs; ++run) {
            const QString question = u"Question %1: why does he write?"_s.arg(run);
            const bool terminated = run % 5 == 4;
            const int piecesBeforeKill = terminated ? 2 : run % 4;
            QProcess child;
            child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
            child.start(QCoreApplication::applicationFilePath(),
                        {u"--ask"_s, folder.path(), api.baseAddress().toString(), question});
            QVERIFY(child.waitForStarted());
            QByteArray said;
            int shownLines = 0;
            bool asked = false;
            QTRY_VERIFY_WITH_TIMEOUT(
                [&] {
                    said += child.readAllStandardOutput();
                    asked = said.contains("asked\n");
                    shownLines = int(said.count("shown "));
                    return child.state() != QProcess::Running || (asked && shownLines >= piecesBeforeKill);
                }(),
                30000);
            QVERIFY2(child.state() == QProcess::Running, said.constData());
            if (terminated)
                child.terminate(); // SIGTERM
            else
                child.kill(); // SIGKILL
            QVERIFY(child.waitForFinished(30000));
            said += child.readAllStandardOutput();
            shownLines = int(said.count("shown "));
            if (terminated) {
                QCOMPARE(child.exitStatus(), QProcess::NormalExit);
                QCOMPARE(child.exitCode(), 0);
            }
            // The longest reply the child had shown.
            const qsizetype lastShown =
                shownLines > 0 ? said.mid(said.lastIndexOf("shown ") + 6).split('\n').first().toLongLong()
                               : 0;

            StorageService storage(folder.path(), std::make_shared<MemoryCredentialStore>(true));
            syncWait(storage.init());
            const std::optional<ReadingLog> log = storage.getReadingLogForBook(bookId);
            QVERIFY(log);
            const QList<ChatMessage> &messages = log->chatMessages();
            qsizetype at = -1;
            for (qsizetype i = 0; i < messages.size(); ++i) {
                if (messages[i].isUser && messages[i].content == question) {
                    QVERIFY2(at < 0, "the question was stored twice");
                    at = i;
                }
            }
            QVERIFY2(at >= 0, qPrintable(u"run %1: the question is gone"_s.arg(run)));
            const bool replied = at + 1 < messages.size();
            if (shownLines > 0)
                QVERIFY2(replied, qPrintable(u"run %1: the reply that had shown is gone"_s.arg(run)));
            if (replied) {
                const ChatMessage &partial = messages[at + 1];
                QVERIFY(!partial.isUser);
                QVERIFY(partial.cutOff);
                QVERIFY(!partial.content.isEmpty());
                QVERIFY2(replyText().startsWith(partial.content), qPrintable(partial.content));
                if (terminated)
                    QVERIFY2(partial.content.size() >= lastShown, qPrintable(partial.content));
                ++withReply;
            }
            QVERIFY2(at + 2 >= messages.size(), "something was stored after the reply");
        }
        qInfo("%d kills, %d with part of the reply kept", runs, withReply);
    }
};

int main(int argc, char *argv[])
{
    if (argc == 5 && std::strcmp(argv[1], "--ask") == 0)
        return askAndWait(argc, argv);
    QGuiApplication app(argc, argv);
    TestReplyKilled test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_replykilled.moc"
