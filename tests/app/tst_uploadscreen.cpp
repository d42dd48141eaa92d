/*
 * Drives the upload screen through AppUnderTest. Each test opens the screen from the library's
 * add-book sheet and gives the file picker an answer before clicking to choose. It then polls the
 * error box, the progress item, the current screen, the notice and both the in-memory and stored
 * book lists. hold() and release() let a test act while the picked file is still pending. Cases
 * cover refused contents with their exact messages, a device link and a FIFO picked by path,
 * cancelling the picker or the reading, and books that are added.
 */
#include "appundertest.h"
#include "fixtures.h"

#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "storage/storageservice.h"

#include <QFile>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace Qt::StringLiterals;

namespace {

// Opens the upload screen over the library.
bool openUpload(AppUnderTest &app)
{
    // Returns false at each failed step instead of asserting, so the caller's QVERIFY reports the
    // failure.
    if (!app.load())
        return false;
    app.click(app.item(u"addFirstBookButton"_s, true));
    // qWaitFor polls for up to its default five seconds while events are processed.
    if (!QTest::qWaitFor([&] { return app.popupOpen(u"addBookSheet"_s); }))
        return false;
    app.click(app.item(u"uploadFileEntry"_s, true));
    return QTest::qWaitFor([&] { return app.currentScreenName() == u"fileUploadScreen"_s; });
}

// Gives an empty string when the box is absent, so "no box" and "an empty box" both compare equal
// to QString().
QString errorBox(const AppUnderTest &app)
{
    QQuickItem *box = app.item(u"uploadError"_s, true);
    return box ? box->property("text").toString() : QString();
}

} // namespace

class TestUploadScreen : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // QtTest runs this once before the first test function.
    void initTestCase() { prepareUi(); }

    void failuresShowInTheErrorBox_data()
    {
        QTest::addColumn<QString>("name");
        // An empty optional means the picker hands over no bytes at all, which is a different case
        // from a zero-length array.
        QTest::addColumn<std::optional<QByteArray>>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("bytes missing")
            << u"book.txt"_s << std::optional<QByteArray>() << u"Could not read file data"_s;
        QTest::newRow("markdown") << u"notes.md"_s << std::optional<QByteArray>("# Notes")
                                  << u"Unsupported file type: md"_s;
        // With no dot in the name, the whole name, lower-cased, is expected as the file type.
        QTest::newRow("no extension")
            << u"README"_s << std::optional<QByteArray>("text") << u"Unsupported file type: readme"_s;

        // Files that are not books are refused, whatever their name says.
        const QString binary = u"holds binary data, not text"_s;
        const QString noText = u"holds no readable text"_s;
        const auto refused = [](const QString &name, const QString &problem) {
            return u"Cannot add \"%1\": it %2"_s.arg(name, problem);
        };
        QByteArray random;
        // A fixed seed gives the same 2048 bytes every run, so a failing row can be repeated.
        QRandomGenerator generator(11);
        for (int i = 0; i < 2048; ++i)
            random.append(char(generator.bounded(256)));
        // The bytes are present but have zero length, so this is refused as empty rather than as
        // unreadable.
        QTest::newRow("0 bytes") << u"empty.txt"_s << std::optional<QByteArray>(QByteArray())
                                 << refused(u"empty.txt"_s, u"is empty"_s);
        QTest::newRow("NUL bytes in text")
            << u"story.txt"_s
            << std::optional<QByteArray>(QByteArray("Once upon a time there was a story.") +
                                         QByteArray(3, '\0') + " The end.")
            << refused(u"story.txt"_s, binary);
        // A fixed header followed by the random block, under a .txt name. The refusal must come
        // from the content, not the extension.
        QTest::newRow("a PNG image") << u"photo.txt"_s
                                     << std::optional<QByteArray>(
                                            QByteArray::fromHex(
                                                "89504e470d0a1a0a0000000d49484452000000100000001008"
                                                "0600000001f3ff61") +
                                            random)
                                     << refused(u"photo.txt"_s, binary);
        QTest::newRow("random bytes")
            << u"data.txt"_s << std::optional<QByteArray>(random) << refused(u"data.txt"_s, binary);
        QTest::newRow("only whitespace") << u"blank.txt"_s << std::optional<QByteArray>(" \r\n\t\r\n  \n")
                                         << refused(u"blank.txt"_s, noText);
        // The page has markup and a few words, yet it is expected to count as holding no readable
        // text.
        QTest::newRow("a page without text")
            << u"page.html"_s
            << std::optional<QByteArray>("<!DOCTYPE html><html><head><title>Nothing here</title></head>"
                                         "<body><nav>Home | About</nav><p> * * </p></body></html>")
            << refused(u"page.html"_s, noText);

        // Pages no book is like are refused before they are parsed.
        QTest::newRow("200,000 nested divisions")
            << u"deep.html"_s
            << std::optional<QByteArray>(QByteArray("<div>").repeated(200'000) +
                                         QByteArray("</div>").repeated(200'000))
            << refused(u"deep.html"_s, u"nests its elements more than 256 deep"_s);
        // Builds one opening tag with 200,000 attributes, far beyond the limit of 100 named in the
        // expected message.
        QByteArray attributes = "<p";
        for (int i = 0; i < 200'000; ++i)
            attributes += " a" + QByteArray::number(i) + "=\"v\"";
        QTest::newRow("200,000 attributes")
            << u"wide.htm"_s << std::optional<QByteArray>(attributes + ">A paragraph that is long enough.")
            << refused(u"wide.htm"_s, u"has an element with more than 100 attributes"_s);
        // Unclosed tags are expected to count towards the nesting depth, as the depth message
        // shows.
        QTest::newRow("20,000 unclosed b")
            << u"bold.html"_s
            << std::optional<QByteArray>(QByteArray("<b>").repeated(20'000) +
                                         "A paragraph that is long enough.")
            << refused(u"bold.html"_s, u"nests its elements more than 256 deep"_s);
    }
    void failuresShowInTheErrorBox()
    {
        QFETCH(QString, name);
        QFETCH(std::optional<QByteArray>, bytes);
        QFETCH(QString, error);
        // A fresh app for each row, so the book lists start empty.
        AppUnderTest app;
        QVERIFY(openUpload(app));
        QCOMPARE(errorBox(app), QString());

        app.picker().answer({PickedFile{name, bytes}});
        app.click(app.item(u"chooseFileButton"_s, true));
        // QTRY_COMPARE polls until the error appears or the default timeout passes.
        QTRY_COMPARE(errorBox(app), error);
        QVERIFY(app.item(u"chooseFileButton"_s, true));
        QCOMPARE(app.currentScreenName(), u"fileUploadScreen"_s);
        // Both the app state and storage are checked, so nothing half-added is left in either.
        QVERIFY(app.state().books().books().isEmpty());
        QVERIFY(app.storage().getAllBooks().isEmpty());
        QCOMPARE(app.notice(), QString());

        // Choosing again clears the error first; a cancel leaves no error.
        app.picker().answer({});
        app.click(app.item(u"chooseFileButton"_s, true));
        // Waiting for the second picker call ensures the cleared error below follows the second
        // choose, not the first.
        QTRY_COMPARE(app.picker().calls(), 2);
        QTRY_COMPARE(errorBox(app), QString());
        QVERIFY(app.item(u"chooseFileButton"_s, true));
    }

    // Files that only pretend to be books, chosen in the dialog: each is
    // refused with its message before anything is read, and the screen
    // goes on.
    void devicesAndPipesAreRefused_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("link to /dev/zero") << u"zero"_s;
        QTest::newRow("FIFO") << u"fifo"_s;
    }
    void devicesAndPipesAreRefused()
    {
        QFETCH(QString, kind);
        // The temporary directory and the link or FIFO in it are removed when `dir` goes out of
        // scope.
        QTemporaryDir dir;
        const QString name = kind + u".txt"_s;
        const QString path = dir.filePath(name);
        // A symlink to /dev/zero, which would yield zeros without end if it were read.
        if (kind == u"zero"_s)
            QVERIFY(QFile::link(u"/dev/zero"_s, path));
        else
            QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        AppUnderTest app;
        QVERIFY(openUpload(app));
        // Done twice to show that a refusal leaves the screen able to take another choice.
        for (int attempt = 0; attempt < 2; ++attempt) {
            // No bytes but a path, so the file has to be reached through the path.
            app.picker().answer({PickedFile{name, std::nullopt, path}});
            app.click(app.item(u"chooseFileButton"_s, true));
            // Only the end of the message is matched.
            QTRY_VERIFY(errorBox(app).endsWith(u"Cannot add \"%1\": it is not a regular file"_s.arg(name)));
            QTRY_VERIFY(app.item(u"chooseFileButton"_s, true));
            QCOMPARE(app.currentScreenName(), u"fileUploadScreen"_s);
            QVERIFY(app.storage().getAllBooks().isEmpty());
        }
        // The app goes on: a real book is added after them.
        app.picker().answer({PickedFile{u"pg1952.txt"_s, std::nullopt, fixturePath(u"books/pg1952.txt"_s)}});
        app.click(app.item(u"chooseFileButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        QCOMPARE(app.storage().getAllBooks().size(), 1);
    }

    // The reader gives up a book while it is being read: the screen is
    // idle again at once, with no error, and nothing is added.
    void cancellingTheReading()
    {
        AppUnderTest app;
        QVERIFY(openUpload(app));
        // While held, the picked file stays pending, so the cancel button and progress can be seen
        // and used.
        app.picker().hold();
        app.picker().answer({PickedFile{u"pg2600.txt"_s, std::nullopt, fixturePath(u"books/pg2600.txt"_s)}});
        app.click(app.item(u"chooseFileButton"_s, true));
        QQuickItem *cancel = nullptr;
        // The double parentheses make the assignment inside the condition deliberate; `cancel`
        // keeps the found button.
        QTRY_VERIFY((cancel = app.item(u"cancelUploadButton"_s, true)));
        QVERIFY(app.item(u"uploadProgress"_s, true));
        QVERIFY(!app.item(u"chooseFileButton"_s, true));
        app.click(cancel);
        // The file is released only after the cancel, so its late arrival must be ignored.
        app.picker().release();
        QTRY_VERIFY(app.item(u"chooseFileButton"_s, true));
        QVERIFY(!app.item(u"cancelUploadButton"_s, true));
        QCOMPARE(errorBox(app), QString());
        QCOMPARE(app.currentScreenName(), u"fileUploadScreen"_s);
        // Long enough for a reading that was not given up to have added it.
        QTest::qWait(500);
        // The wait above gives a reading that was not given up time to reach storage.
        QVERIFY(app.storage().getAllBooks().isEmpty());
        QCOMPARE(app.notice(), QString());
    }

    void cancellingIsSilent()
    {
        AppUnderTest app;
        QVERIFY(openUpload(app));
        // An empty answer stands for the reader closing the picker without a file.
        app.picker().answer({});
        app.click(app.item(u"chooseFileButton"_s, true));
        QTRY_COMPARE(app.picker().calls(), 1);
        QTRY_VERIFY(app.item(u"chooseFileButton"_s, true));
        QVERIFY(!app.item(u"uploadProgress"_s, true));
        QCOMPARE(errorBox(app), QString());
        QCOMPARE(app.notice(), QString());
        QCOMPARE(app.currentScreenName(), u"fileUploadScreen"_s);
    }

    void anHtmlFileIsAddedUnderItsPageTitle()
    {
        AppUnderTest app;
        QVERIFY(openUpload(app));
        // The expected title comes from the page, not from the file name.
        app.picker().answer({PickedFile{u"pg11-images.html"_s, readFixture(u"books/pg11-images.html"_s)}});
        app.click(app.item(u"chooseFileButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        QCOMPARE(app.notice(), u"\"Alice's Adventures in Wonderland\" added to your library"_s);
        QTRY_VERIFY(app.card(u"Alice's Adventures in Wonderland"_s));
    }

    void leavingWhileChoosingStillAddsTheBookWithoutANotice()
    {
        AppUnderTest app;
        QVERIFY(openUpload(app));
        // Held so that the back button can be pressed while the choice is still pending.
        app.picker().hold();
        app.picker().answer({PickedFile{u"pg1952.txt"_s, readFixture(u"books/pg1952.txt"_s)}});
        app.click(app.item(u"chooseFileButton"_s, true));
        // While the dialog is open the button gives way to progress.
        QTRY_VERIFY(app.item(u"uploadProgress"_s, true));
        QVERIFY(!app.item(u"chooseFileButton"_s, true));

        app.click(app.item(u"backButton"_s, true));
        QTRY_COMPARE(app.currentScreenName(), u"libraryScreen"_s);
        app.picker().release();
        // The book is still added after the screen is left; only the notice is dropped.
        QTRY_COMPARE(app.state().books().books().size(), 1);
        QTRY_VERIFY(app.card(app.state().books().books().first().title));
        // Gives a late notice 100 ms to appear before checking that none did.
        QTest::qWait(100);
        QCOMPARE(app.notice(), QString());
        QCOMPARE(app.currentScreenName(), u"libraryScreen"_s);
    }
};

QTEST_MAIN(TestUploadScreen)
#include "tst_uploadscreen.moc"
