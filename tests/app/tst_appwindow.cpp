#include "appundertest.h"

#include "shell/noticecenter.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/settingsnotifier.h"
#include "util/syncwait.h"

#include <QElapsedTimer>
#include <QPalette>
#include <QQmlComponent>
#include <QQmlProperty>
#include <QQuickItem>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

const QColor darkBackground(0xFF1A1612);
const QColor lightBackground(0xFFF5F0E8);

QColor windowColor(const AppUnderTest &app)
{
    return app.window()->property("color").value<QColor>();
}

} // namespace

class TestAppWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void titleAndHome()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        QCOMPARE(app.window()->title(), u"Ambleleaf"_s);
        QCOMPARE(app.currentScreenName(), u"libraryScreen"_s);
    }

    void themeFollowsDarkModeAndNothingElse()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        // Nothing stored: the first frame is dark.
        QCOMPARE(windowColor(app), darkBackground);

        // A light system palette changes nothing.
        QGuiApplication::setPalette(QPalette(Qt::white));
        QTest::qWait(50);
        QCOMPARE(windowColor(app), darkBackground);
        QCOMPARE(QQmlProperty(app.window(), u"palette.window"_s).read().value<QColor>(), darkBackground);
        QCOMPARE(QQmlProperty(app.window(), u"palette.base"_s).read().value<QColor>(), QColor(0xFF2D2820));
        QGuiApplication::setPalette(QPalette());

        // Switching blends the colours instead of jumping.
        QElapsedTimer clock;
        clock.start();
        syncWait(app.state().settings().setDarkMode(false));
        QTest::qWait(40);
        const QColor midway = windowColor(app);
        if (clock.elapsed() < 150) {
            QVERIFY(midway != darkBackground);
            QVERIFY(midway != lightBackground);
        }
        QTRY_COMPARE(windowColor(app), lightBackground);
        QCOMPARE(app.item(u"libraryHeader"_s)->property("color").value<QColor>(), QColor(0xFFFAF7F2));

        syncWait(app.state().settings().setDarkMode(true));
        QTRY_COMPARE(windowColor(app), darkBackground);
        QCOMPARE(app.item(u"libraryHeader"_s)->property("color").value<QColor>(), QColor(0xFF252017));
    }

    void storedLightModeStartsLight()
    {
        AppUnderTest app;
        syncWait(app.state().settings().setDarkMode(false));
        QVERIFY(app.load());
        QCOMPARE(windowColor(app), lightBackground);
    }

    void backShortcutClosesTheScreenOnTop()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        app.click(app.item(u"settingsButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"settingsScreen"_s);
        app.settle();
        QTest::keyClick(app.window(), Qt::Key_Left, Qt::AltModifier);
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        // At home the shortcut does nothing.
        app.settle();
        QTest::keyClick(app.window(), Qt::Key_Left, Qt::AltModifier);
        QTest::qWait(100);
        QCOMPARE(app.currentScreenName(), u"libraryScreen"_s);
    }

    void textInputsShowFocus()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        QQmlComponent component(&app.engine());
        component.setData("import Ambleleaf\nAppTextField { placeholderText: \"Search for books...\" }",
                          QUrl(u"qrc:/test/Field.qml"_s));
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto *field = qobject_cast<QQuickItem *>(object.get());
        field->setParentItem(app.window()->contentItem());
        auto *background = field->findChild<QQuickItem *>(u"fieldBackground"_s);
        QVERIFY(background);
        auto border = [&] { return QQmlProperty(background, u"border.color"_s).read().value<QColor>(); };
        auto borderWidth = [&] { return QQmlProperty(background, u"border.width"_s).read().toReal(); };

        QCOMPARE(background->property("color").value<QColor>(), QColor(0xFF2D2820));
        QCOMPARE(background->property("radius").toReal(), 12.0);
        QColor unfocused(0xFF856E52);
        unfocused.setAlphaF(0.3);
        QCOMPARE(border().rgba(), unfocused.rgba());
        QCOMPARE(borderWidth(), 1.0);

        field->forceActiveFocus();
        QTRY_COMPARE(borderWidth(), 2.0);
        QCOMPARE(border(), QColor(0xFFD4A574));
        QCOMPARE(field->property("placeholderTextColor").value<QColor>(), QColor(0xFF9A9285));
    }

    void noticeShowsBelowTheTopBarThenGoes()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        NoticeCenter::of(app.item(u"libraryScreen"_s)).show(u"Hello"_s);
        QTRY_COMPARE(app.notice(), u"Hello"_s);
        // Clear of the top bar's buttons, and of the library's add button
        // at the bottom.
        QQuickItem *bar = app.item(u"notice"_s);
        QQuickItem *settings = app.item(u"settingsButton"_s, true);
        QVERIFY(settings);
        const QRectF shown = bar->mapRectToScene(QRectF(0, 0, bar->width(), bar->height()));
        QVERIFY(
            !shown.intersects(settings->mapRectToScene(QRectF(0, 0, settings->width(), settings->height()))));
        QVERIFY(shown.bottom() < app.window()->height() / 2.0);
        QTRY_VERIFY_WITH_TIMEOUT(app.notice().isEmpty(), 6000);
    }
};

QTEST_MAIN(TestAppWindow)
#include "tst_appwindow.moc"
