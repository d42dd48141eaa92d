#include "appundertest.h"
#include "fakehttpserver.h"

#include "covers/placeholderfill.h"
#include "shell/uisetup.h"

#include <QBuffer>
#include <QDirIterator>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

QByteArray pngBytes()
{
    QImage image(30, 45, QImage::Format_RGB32);
    image.fill(QColor(0x3E5C76));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

int filesUnder(const QString &folder)
{
    int count = 0;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}

QQuickItem *coverOf(const AppUnderTest &app, const QString &title)
{
    QQuickItem *card = app.card(title);
    return card ? card->findChild<QQuickItem *>(u"bookCover"_s) : nullptr;
}

} // namespace

class TestBookCovers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void placeholderLetter_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<std::optional<QString>>("coverUrl");
        QTest::addColumn<QString>("letter");
        QTest::newRow("lower-case t") << u"the time machine"_s << std::optional<QString>() << u"T"_s;
        QTest::newRow("empty title") << u""_s << std::optional<QString>() << u"?"_s;
        // Nothing listens on port 1: the connection is refused.
        QTest::newRow("dead cover address") << u"war and peace"_s
                                            << std::optional<QString>(u"http://127.0.0.1:1/cover.jpg"_s) << u"W"_s;
    }
    void placeholderLetter()
    {
        QFETCH(QString, title);
        QFETCH(std::optional<QString>, coverUrl);
        QFETCH(QString, letter);
        AppUnderTest app;
        app.addBook(title, u"Someone"_s, coverUrl);
        QVERIFY(app.load());
        QQuickItem *cover = coverOf(app, title);
        QVERIFY(cover);
        if (coverUrl)
            QTRY_COMPARE(cover->property("imageStatus").toInt(), 3); // failed
        QVERIFY(cover->property("showsPlaceholder").toBool());
        auto *placeholder = cover->findChild<QQuickItem *>(u"placeholderCover"_s);
        QVERIFY(placeholder && placeholder->isVisible());
        QCOMPARE(placeholder->property("startColor").value<QColor>(), QColor(0xFF856E52));
        QCOMPARE(placeholder->property("endColor").value<QColor>(), QColor(0xFFD4A574));
        auto *text = cover->findChild<QQuickItem *>(u"placeholderLetter"_s);
        QCOMPARE(text->property("text").toString(), letter);
        const QFont font = text->property("font").value<QFont>();
        QCOMPARE(font.family(), u"Cormorant Garamond"_s);
        QCOMPARE(font.pixelSize(), 48); // no width given on a card
        QCOMPARE(font.weight(), QFont::Bold);
        QCOMPARE(text->property("color").value<QColor>().rgba(), qRgba(255, 255, 255, 230));
    }

    void aGivenWidthSizesTheLetter()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        QQmlComponent component(&app.engine());
        component.setData("import Ambleleaf\n"
                          "CachedBookCover { coverWidth: 60; coverHeight: 80; cornerRadius: 8; title: \"emma\" }",
                          QUrl(u"qrc:/test/Cover.qml"_s));
        std::unique_ptr<QObject> cover(component.create());
        QVERIFY2(cover, qPrintable(component.errorString()));
        auto *item = qobject_cast<QQuickItem *>(cover.get());
        QCOMPARE(item->width(), 60.0);
        QCOMPARE(item->height(), 80.0);
        auto *text = item->findChild<QQuickItem *>(u"placeholderLetter"_s);
        QCOMPARE(text->property("text").toString(), u"E"_s);
        QCOMPARE(text->property("font").value<QFont>().pixelSize(), 36);
        auto *placeholder = item->findChild<QQuickItem *>(u"placeholderCover"_s);
        QCOMPARE(placeholder->property("bottomLeftRadius").toReal(), 8.0);
    }

    void letterIsAWholeCharacter_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("letter");
        QTest::newRow("plain") << u"emma"_s << u"E"_s;
        QTest::newRow("accented") << u"\u00e9mile"_s << u"\u00c9"_s;
        QTest::newRow("combining accent") << u"e\u0301mile"_s << u"E\u0301"_s;
        QTest::newRow("outside the basic plane") << u"\U0001D504lice"_s << u"\U0001D504"_s;
        QTest::newRow("digit") << u"1984"_s << u"1"_s;
        QTest::newRow("empty") << QString() << u"?"_s;
    }
    void letterIsAWholeCharacter()
    {
        QFETCH(QString, title);
        QFETCH(QString, letter);
        QCOMPARE(PlaceholderFill::letterFor(title), letter);
    }

    void aNetworkCoverIsKeptOnDisk()
    {
        auto server = std::make_unique<FakeHttpServer>();
        QVERIFY(server->listen());
        server->route("GET", "/cover.png",
                      FakeHttpResponse::ok(pngBytes(), "image/png")
                          .withHeader("Cache-Control", "public, max-age=86400")
                          .withDelay(700));
        const QString url = server->url("/cover.png").toString();
        QTemporaryDir cache;

        {
            AppUnderTest first;
            first.setCoverCacheDirectory(cache.path());
            first.addBook(u"Persuasion"_s, u"Jane Austen"_s, url);
            QVERIFY(first.load());
            QQuickItem *cover = coverOf(first, u"Persuasion"_s);
            // While the image loads, the placeholder stands in.
            QCOMPARE(cover->property("imageStatus").toInt(), 1); // loading
            QVERIFY(cover->findChild<QQuickItem *>(u"placeholderCover"_s)->isVisible());
            QTRY_COMPARE(cover->property("imageStatus").toInt(), 2); // ready
            QVERIFY(!cover->findChild<QQuickItem *>(u"placeholderCover"_s)->isVisible());
            QVERIFY(cover->findChild<QQuickItem *>(u"coverImage"_s)->isVisible());
            QCOMPARE(server->requestsTo("/cover.png").size(), 1);
            QTRY_VERIFY(filesUnder(cache.path()) > 0);
        }

        // The next start, with the server gone, shows the cover from disk.
        server.reset();
        AppUnderTest second;
        second.setCoverCacheDirectory(cache.path());
        second.addBook(u"Persuasion"_s, u"Jane Austen"_s, url);
        QVERIFY(second.load());
        QTRY_COMPARE(coverOf(second, u"Persuasion"_s)->property("imageStatus").toInt(), 2);
    }
};

QTEST_MAIN(TestBookCovers)
#include "tst_bookcovers.moc"
