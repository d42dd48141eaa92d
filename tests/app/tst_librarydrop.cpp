#include "appundertest.h"
#include "fixtures.h"

#include "shell/uisetup.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A book's text whose first line, short and without a period, is its title.
QByteArray bookText(const QString &title)
{
    return (title + u"\n\nIt was a bright cold day in April, and the clocks were striking thirteen. "
                    u"Nobody in the house had slept.\n"_s)
        .toUtf8();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray imageBytes()
{
    QByteArray bytes("\x89PNG\r\n\x1a\n", 8);
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// Drags `urls` onto the middle of the window; whether the window takes them.
bool dragOver(AppUnderTest &app, QMimeData &data)
{
    const QPoint middle(app.window()->width() / 2, app.window()->height() / 2);
    QDragEnterEvent enter(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(app.window(), &enter);
    QDragMoveEvent move(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(app.window(), &move);
    return move.isAccepted();
}

void drop(AppUnderTest &app, QMimeData &data)
{
    const QPoint middle(app.window()->width() / 2, app.window()->height() / 2);
    QDropEvent event(middle, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QGuiApplication::sendEvent(app.window(), &event);
}

} // namespace

class TestLibraryDrop : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    // What is dropped, as paths under a folder the test fills first.
    void droppedBooksAreAdded_data()
    {
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QString>("notice");
        QTest::newRow("three files") << QStringList{u"emma.txt"_s, u"persuasion.html"_s, u"walden.TXT"_s}
                                     << QStringList{u"Emma"_s, u"persuasion.html"_s, u"Walden"_s}
                                     << u"3 books added"_s;
        // An EPUB, as its edition names it.
        QTest::newRow("an EPUB") << QStringList{u"holmes.epub"_s}
                                 << QStringList{u"The Adventures of Sherlock Holmes"_s} << u"1 book added"_s;
        QTest::newRow("a folder") << QStringList{u"shelf"_s}
                                  << QStringList{u"Middlemarch"_s, u"ulysses.htm"_s} << u"2 books added"_s;
        QTest::newRow("a book and a picture named as text")
            << QStringList{u"emma.txt"_s, u"photo.txt"_s} << QStringList{u"Emma"_s}
            << u"1 book added; 1 refused: Cannot add \"photo.txt\": it holds binary data, not text"_s;
        QTest::newRow("only files of other kinds")
            << QStringList{u"notes.pdf"_s, u"empty.txt"_s} << QStringList{}
            << u"No book added; 2 refused: notes.pdf: Unsupported file type: pdf; "
               u"Cannot add \"empty.txt\": it is empty"_s;
    }

    void droppedBooksAreAdded()
    {
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, titles);
        QFETCH(QString, notice);
        QTemporaryDir folder;
        writeFile(folder.filePath(u"emma.txt"_s), bookText(u"Emma"_s));
        writeFile(folder.filePath(u"walden.TXT"_s), bookText(u"Walden"_s));
        writeFile(folder.filePath(u"persuasion.html"_s),
                  "<html><body><p>Sir Walter Elliot, of Kellynch Hall, in Somersetshire, was a man who, "
                  "for his own amusement, never took up any book but the Baronetage.</p></body></html>");
        writeFile(folder.filePath(u"photo.txt"_s), imageBytes());
        writeFile(folder.filePath(u"notes.pdf"_s), "%PDF-1.4");
        writeFile(folder.filePath(u"holmes.epub"_s), readFixture(u"books/pg1661.epub"_s));
        writeFile(folder.filePath(u"empty.txt"_s), "");
        // A folder: its books are added, its pictures and inner folders are
        // left alone.
        writeFile(folder.filePath(u"shelf/middlemarch.txt"_s), bookText(u"Middlemarch"_s));
        writeFile(folder.filePath(u"shelf/ulysses.htm"_s), bookText(u"Ulysses"_s));
        writeFile(folder.filePath(u"shelf/cover.jpg"_s), imageBytes());
        writeFile(folder.filePath(u"shelf/more/dubliners.txt"_s), bookText(u"Dubliners"_s));

        AppUnderTest app;
        app.addBook(u"Already Here"_s);
        QVERIFY(app.load());
        QList<QUrl> urls;
        for (const QString &path : dropped)
            urls.append(QUrl::fromLocalFile(folder.filePath(path)));
        QMimeData data;
        data.setUrls(urls);

        QVERIFY(dragOver(app, data));
        QVERIFY(app.item(u"dropHint"_s, true));
        drop(app, data);
        QVERIFY(!app.item(u"dropHint"_s, true));
        // Adding has begun, and shows.
        QVERIFY(app.item(u"dropProgress"_s, true));

        QTRY_COMPARE(app.notice(), notice);
        QVERIFY(!app.item(u"dropProgress"_s, true));
        QStringList expected = titles;
        expected.append(u"Already Here"_s);
        expected.sort();
        const auto shown = [&app] {
            QStringList cards = app.cardTitles();
            cards.sort();
            return cards;
        };
        QTRY_COMPARE(shown(), expected);
    }

    // Only files and folders can be dropped: a dragged web link or piece of
    // text is not taken, and nothing shows where it would go.
    void onlyFilesAreTaken()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        QMimeData data;
        data.setUrls({QUrl(u"https://www.gutenberg.org/ebooks/1342"_s)});
        data.setText(u"Pride and Prejudice"_s);
        QVERIFY(!dragOver(app, data));
        QVERIFY(!app.item(u"dropHint"_s, true));
        drop(app, data);
        QTest::qWait(100);
        QVERIFY(app.cardTitles().isEmpty());
        QCOMPARE(app.notice(), QString());
    }
};

QTEST_MAIN(TestLibraryDrop)
#include "tst_librarydrop.moc"
