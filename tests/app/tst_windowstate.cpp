#include "appundertest.h"

#include "shell/uisetup.h"
#include "shell/windowplacement.h"
#include "shell/windowstatekeeper.h"

#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QScreen>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// The app started as it starts for the reader: the window shows itself,
// placed by the app alone (AppUnderTest::load sizes and shows it itself).
class StartedApp
{
public:
    explicit StartedApp(const QString &dataFolder = {},
                        std::shared_ptr<CredentialStore> credentials = nullptr)
        : m_app(options(dataFolder, std::move(credentials)))
    {
        setUpEngine(m_engine, m_app.state(), UiOptions{std::make_shared<FakeFilePicker>(), m_covers.path()});
        m_engine.load(appRootUrl());
        if (!m_engine.rootObjects().isEmpty())
            m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().constFirst());
    }

    [[nodiscard]] bool shown() const { return m_window && QTest::qWaitForWindowExposed(m_window); }
    [[nodiscard]] QQuickWindow *window() const { return m_window; }
    [[nodiscard]] const QString &dataFolder() const { return m_app.dataFolder(); }
    [[nodiscard]] const std::shared_ptr<CredentialStore> &credentials() const { return m_app.credentials(); }

private:
    static AppUnderTest::Options options(const QString &dataFolder,
                                         std::shared_ptr<CredentialStore> credentials)
    {
        AppUnderTest::Options options;
        options.dataFolder = dataFolder;
        options.credentials = std::move(credentials);
        return options;
    }

    QTemporaryDir m_covers;
    AppUnderTest m_app;
    // Declared last, so it goes first: its screens hold on to the container.
    QQmlApplicationEngine m_engine;
    QQuickWindow *m_window = nullptr;
};

QRect screenArea()
{
    return QGuiApplication::primaryScreen()->availableGeometry();
}

QString describe(const QRect &rect)
{
    return u"%1,%2 %3x%4"_s.arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

// What is wrong with where the window shows, if it does not show at
// `expected`. The platform may nudge a window at the edge of the screen by
// the width of its frame, to keep the frame on the screen.
QString misplacement(QWindow *window, const QRect &expected)
{
    const QMargins frame = window->frameMargins();
    const QPoint nudge = window->position() - expected.topLeft();
    if (window->size() == expected.size() && std::abs(nudge.x()) <= frame.left() &&
        std::abs(nudge.y()) <= frame.top())
        return {};
    return describe(window->geometry()) + u" instead of "_s + describe(expected);
}

} // namespace

class TestWindowState : public QObject
{
    Q_OBJECT

    // A data folder that outlives each run of the app.
    QTemporaryDir m_data;

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void firstRunIsCentredAtTheDefaultSize()
    {
        StartedApp app(m_data.filePath(u"first"_s));
        QVERIFY(app.shown());
        QRect expected(QPoint(), WindowPlacement::defaultSize.boundedTo(screenArea().size()));
        expected.moveCenter(screenArea().center());
        const QString wrong = misplacement(app.window(), expected);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
        QCOMPARE(app.window()->windowStates(), Qt::WindowNoState);
    }

    // The window as the reader leaves it, then as the app shows it again.
    void comesBackAsLeft_data()
    {
        QTest::addColumn<QRect>("geometry");
        QTest::addColumn<Qt::WindowState>("state");
        QTest::addColumn<bool>("closeWindow");
        QTest::newRow("moved and resized, then closed")
            << QRect(40, 30, 640, 480) << Qt::WindowNoState << true;
        QTest::newRow("resized, then the app ends without closing")
            << QRect(10, 20, 500, 420) << Qt::WindowNoState << false;
        QTest::newRow("maximised") << QRect(60, 50, 620, 450) << Qt::WindowMaximized << true;
        QTest::newRow("full screen") << QRect(30, 40, 610, 470) << Qt::WindowFullScreen << true;
    }

    void comesBackAsLeft()
    {
        QFETCH(QRect, geometry);
        QFETCH(Qt::WindowState, state);
        QFETCH(bool, closeWindow);
        const QString folder = m_data.filePath(QString::fromLatin1(QTest::currentDataTag()));
        std::shared_ptr<CredentialStore> credentials;
        {
            StartedApp first(folder);
            QVERIFY(first.shown());
            credentials = first.credentials();
            first.window()->setGeometry(geometry);
            if (state != Qt::WindowNoState) {
                // The size it had for a while before, not the one it
                // passes through on the way.
                QTest::qWait(WindowStateKeeper::saveDelay + 200);
                first.window()->setWindowStates(state);
                QTRY_COMPARE(first.window()->windowStates(), Qt::WindowStates(state));
            }
            if (closeWindow)
                first.window()->close();
            else
                QTest::qWait(WindowStateKeeper::saveDelay +
                             200); // the app ends a while after the last change
        }
        StartedApp second(folder, credentials);
        QVERIFY(second.shown());
        QTRY_COMPARE(second.window()->windowStates(), Qt::WindowStates(state));
        if (state == Qt::WindowNoState) {
            QCOMPARE(second.window()->geometry(), geometry);
            return;
        }
        QCOMPARE(second.window()->frameGeometry(), screenArea());
        // Closed maximised or full screen again, it still keeps the size and
        // place to come back to from there.
        second.window()->close();
        const std::optional<WindowPlacement> kept =
            WindowStateKeeper::read(QDir(folder).filePath(u"window.ini"_s));
        QVERIFY(kept);
        QCOMPARE(kept->geometry, geometry);
        QCOMPARE(kept->maximised, state == Qt::WindowMaximized);
        QCOMPARE(kept->fullScreen, state == Qt::WindowFullScreen);
    }

    // A window left where no screen shows it now, or larger than the
    // screen, comes back whole on the screen.
    void comesBackOnTheScreen_data()
    {
        const QRect screen = screenArea();
        QTest::addColumn<QRect>("left");
        QTest::addColumn<QRect>("expected");
        QTest::newRow("beyond the right edge")
            << QRect(screen.right() + 2000, 100, 400, 300)
            << QRect(screen.center().x() - 199, screen.center().y() - 149, 400, 300);
        QTest::newRow("above and left of every screen")
            << QRect(-3000, -3000, 400, 300)
            << QRect(screen.center().x() - 199, screen.center().y() - 149, 400, 300);
        QTest::newRow("larger than the screen") << QRect(screen.topLeft(), screen.size() * 2) << screen;
        QTest::newRow("hanging off the bottom right corner")
            << QRect(screen.right() - 100, screen.bottom() - 100, 400, 300)
            << QRect(screen.right() - 399, screen.bottom() - 299, 400, 300);
    }

    void comesBackOnTheScreen()
    {
        QFETCH(QRect, left);
        QFETCH(QRect, expected);
        const QString folder = m_data.filePath(u"off-"_s + QString::fromLatin1(QTest::currentDataTag()));
        std::shared_ptr<CredentialStore> credentials;
        {
            StartedApp first(folder);
            QVERIFY(first.shown());
            credentials = first.credentials();
            first.window()->setGeometry(left);
            first.window()->close();
        }
        StartedApp second(folder, credentials);
        QVERIFY(second.shown());
        const QString wrong = misplacement(second.window(), expected);
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // Fitting to several screens, which the offscreen platform cannot show.
    void fitsToTheScreensPresent_data()
    {
        QTest::addColumn<std::optional<QRect>>("saved");
        QTest::addColumn<bool>("positioned");
        QTest::addColumn<QRect>("expected");
        const std::optional<QRect> none;
        // The primary screen, and a second one to its left.
        QTest::newRow("first run") << none << true << QRect(410, 160, 1100, 760);
        QTest::newRow("on the primary screen")
            << std::optional(QRect(100, 80, 900, 600)) << true << QRect(100, 80, 900, 600);
        QTest::newRow("on the screen to the left")
            << std::optional(QRect(-1200, 100, 900, 600)) << true << QRect(-1200, 100, 900, 600);
        QTest::newRow("mostly on the left screen, hanging over")
            << std::optional(QRect(-800, 100, 900, 600)) << true << QRect(-900, 100, 900, 600);
        QTest::newRow("on a screen since unplugged")
            << std::optional(QRect(2500, 100, 900, 600)) << true << QRect(510, 240, 900, 600);
        QTest::newRow("only a sliver shows")
            << std::optional(QRect(1890, 100, 900, 600)) << true << QRect(510, 240, 900, 600);
        QTest::newRow("taller than the left screen")
            << std::optional(QRect(-1280, 0, 900, 1400)) << true << QRect(-1280, 0, 900, 1024);
        QTest::newRow("where windows cannot place themselves")
            << std::optional(QRect(100, 80, 900, 600)) << false << QRect(510, 240, 900, 600);
    }

    void fitsToTheScreensPresent()
    {
        QFETCH(std::optional<QRect>, saved);
        QFETCH(bool, positioned);
        QFETCH(QRect, expected);
        const QList<QRect> screens{QRect(0, 0, 1920, 1080), QRect(-1280, 0, 1280, 1024)};
        QCOMPARE(WindowPlacement::fit(saved, positioned, screens), expected);
    }
};

QTEST_MAIN(TestWindowState)
#include "tst_windowstate.moc"
