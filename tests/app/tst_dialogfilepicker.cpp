#include "appundertest.h"
#include "fixtures.h"

#include "shell/dialogfilepicker.h"
#include "shell/uisetup.h"
#include "util/syncwait.h"

#include <QQuickItem>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

// The system's file-open dialog as the app uses it, answered from the test.
class TestDialogFilePicker : public QObject
{
    Q_OBJECT

    struct Picking
    {
        QCoro::Task<QList<PickedFile>> task;
        QObject *dialog = nullptr;
    };

    static Picking startPicking(AppUnderTest &app, DialogFilePicker &picker)
    {
        QQuickItem *near = app.item(u"libraryScreen"_s);
        Picking picking{picker.pickFile({u"html"_s, u"htm"_s, u"txt"_s}, near), nullptr};
        picking.dialog = near->findChild<QObject *>(u"fileOpenDialog"_s);
        return picking;
    }

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void filtersTakeBothCases()
    {
        QCOMPARE(DialogFilePicker::nameFilters({u"html"_s, u"txt"_s}),
                 QStringList{u"Books (*.html *.txt *.HTML *.TXT)"_s});
    }

    // The dialog gives the chosen file's name and path; it reads nothing,
    // so that a device or pipe chosen in it cannot hang or fill the app.
    void theChosenFileIsNotRead()
    {
        const QString path = fixturePath(u"books/pg84.txt"_s);
        const PickedFile file = DialogFilePicker::chosenFile(QUrl::fromLocalFile(path));
        QCOMPARE(file.name, u"pg84.txt"_s);
        QCOMPARE(file.path, path);
        QVERIFY(!file.bytes);
        const PickedFile zero = DialogFilePicker::chosenFile(QUrl::fromLocalFile(u"/dev/zero"_s));
        QCOMPARE(zero.name, u"zero"_s);
        QVERIFY(!zero.bytes);
    }

    void cancellingGivesNothing()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        // Off screen there is no platform dialog, and Qt's own needs a QML
        // module that may be missing (Qt crashes opening it then).
        if (!DialogFilePicker::hasFallbackDialog(app.engine()))
            QSKIP("Qt's file dialog needs the Qt.labs.folderlistmodel QML module");
        DialogFilePicker picker;
        Picking picking = startPicking(app, picker);
        QVERIFY(picking.dialog);
        QCOMPARE(picking.dialog->property("nameFilters").toStringList().first(),
                 u"Books (*.html *.htm *.txt *.HTML *.HTM *.TXT)"_s);
        QVERIFY(!picking.task.isReady());
        QMetaObject::invokeMethod(picking.dialog, "reject");
        QTRY_VERIFY(picking.task.isReady());
        QVERIFY(syncWait(std::move(picking.task)).isEmpty());
    }
};

QTEST_MAIN(TestDialogFilePicker)
#include "tst_dialogfilepicker.moc"
