#include "appundertest.h"

#include "boxstore/box.h"
#include "models/book.h"
#include "shell/uisetup.h"
#include "state/booksnotifier.h"
#include "storage/storageservice.h"
#include "util/json.h"
#include "util/syncwait.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QQuickItem>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QSet<QString> cardTitles(const AppUnderTest &app)
{
    const QStringList titles = app.cardTitles();
    return QSet<QString>(titles.begin(), titles.end());
}

QSet<QString> setOf(const QStringList &titles)
{
    return QSet<QString>(titles.begin(), titles.end());
}

QString visibleText(const AppUnderTest &app, const QString &name)
{
    const QQuickItem *item = app.item(name, true);
    return item ? item->property("text").toString() : QString();
}

} // namespace

// Takes the URLs the app asks the desktop to open.
class UrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url); }
};

// A damaged record hides nothing else: the library opens with every other
// book, and a banner says what was set aside, recovers what can be, and
// shows where it is kept.
class TestSetAsideBanner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void aWholeLibraryShowsNoBanner()
    {
        AppUnderTest app;
        app.addBook(u"Whole"_s);
        QVERIFY(app.load());
        QTRY_COMPARE(app.cardTitles(), QStringList{u"Whole"_s});
        // The side files are looked for on a thread.
        QObject *controller = app.object(u"setAsideController"_s);
        QVERIFY(controller);
        QTRY_VERIFY(!controller->property("looking").toBool());
        QVERIFY(!app.item(u"setAsideBanner"_s, true));
    }

    void aFlippedBitInTheFirstBookHidesOnlyThatBook()
    {
        QTemporaryDir dir;
        const QString data = dir.filePath(u"data"_s);
        QStringList titles;
        std::shared_ptr<CredentialStore> credentials;
        {
            AppUnderTest::Options options;
            options.dataFolder = data;
            AppUnderTest first(options);
            credentials = first.credentials();
            for (int i = 1; i <= 6; ++i)
                titles.append(first.addBook(u"Book %1"_s.arg(i)).title);
        }
        // One bit of the first record's key.
        const QString boxPath = data + u'/' + Box::fileName(u"books"_s);
        QByteArray bytes = readAll(boxPath);
        bytes[20] = char(bytes.at(20) ^ 0x08);
        QVERIFY(writeAll(boxPath, bytes));
        // A side file an earlier opening left: a damaged start, then two
        // sound books after it, all moved aside.
        QByteArray older;
        {
            QTemporaryDir scratch;
            auto box = Box::open(u"books"_s, scratch.path());
            for (const QString &title : {u"Kept Aside One"_s, u"Kept Aside Two"_s}) {
                const Book book{u"aside-"_s + title.section(u' ', 2),
                                title,
                                u"An Author"_s,
                                u"Text that was set aside."_s,
                                BookSource::file,
                                {},
                                {}};
                syncWait(box->putUtf8(book.id, json::dump(book.toJson())));
            }
            box.reset();
            older =
                QByteArray("\x03\x00\x00\x00 torn", 9) + readAll(scratch.filePath(Box::fileName(u"books"_s)));
        }
        const QString olderPath = data + u"/books.leafbox.damaged-20240101-120000"_s;
        QVERIFY(writeAll(olderPath, older));

        AppUnderTest::Options options;
        options.dataFolder = data;
        options.credentials = credentials;
        AppUnderTest app(options);
        QVERIFY(app.load());
        // Every book but the damaged first one is listed.
        QStringList expected = titles.mid(1);
        QTRY_COMPARE(cardTitles(app), setOf(expected));
        QVERIFY(!app.item(u"emptyLibrary"_s, true));

        // Only the damaged record was set aside now.
        const QStringList sideFiles =
            QDir(data).entryList({u"books.leafbox.damaged-*"_s}, QDir::Files, QDir::Name);
        QCOMPARE(sideFiles.size(), 2);
        const QString newPath = data + u'/' + sideFiles.last();
        const QByteArray setAside = readAll(newPath);
        QVERIFY(setAside.size() > 0);
        QCOMPARE(setAside, bytes.left(setAside.size()));

        // The banner: one damaged record now, and the three records of the
        // older file (its damaged start and two books).
        QTRY_VERIFY(app.item(u"setAsideBanner"_s, true));
        QCOMPARE(visibleText(app, u"setAsideTitle"_s), u"Damaged data set aside"_s);
        QCOMPARE(visibleText(app, u"setAsideText"_s),
                 u"4 records could not be read and were set aside; everything else is in your library."_s);
        QQuickItem *recover = app.item(u"recoverButton"_s, true);
        QVERIFY(recover);
        QCOMPARE(recover->property("text").toString(), u"Recover"_s);
        QVERIFY(!app.shownRect(recover).isEmpty());

        app.click(recover);
        QTRY_COMPARE(visibleText(app, u"setAsideOutcome"_s),
                     u"Recovered 2 books. The set-aside files are kept."_s);
        expected << u"Kept Aside One"_s << u"Kept Aside Two"_s;
        QTRY_COMPARE(cardTitles(app), setOf(expected));
        QCOMPARE(app.storage().getLibraryBooks().size(), expected.size());
        // The files are kept, as they were, and the banner with them.
        QCOMPARE(readAll(newPath), setAside);
        QCOMPARE(readAll(olderPath), older);
        QVERIFY(app.item(u"setAsideBanner"_s, true));

        // Recovering again brings nothing twice.
        app.click(app.item(u"recoverButton"_s, true));
        QTRY_COMPARE(visibleText(app, u"setAsideOutcome"_s),
                     u"Nothing more could be recovered. The set-aside files are kept."_s);
        QCOMPARE(app.cardTitles().size(), expected.size());

        // "Show file" opens the folder that holds them.
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(u"file"_s, &catcher, "open");
        app.click(app.item(u"showSetAsideButton"_s, true));
        QDesktopServices::unsetUrlHandler(u"file"_s);
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl::fromLocalFile(data)});
    }
};

QTEST_MAIN(TestSetAsideBanner)
#include "tst_setasidebanner.moc"
