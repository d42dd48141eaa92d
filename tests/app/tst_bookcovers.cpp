#include "appundertest.h"
#include "endlessserver.h"
#include "fakehttpserver.h"

#include "covers/coveraddress.h"
#include "covers/coverimage.h"
#include "covers/placeholderfill.h"
#include "shell/uisetup.h"

#include <QBuffer>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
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

// The app pointed at a local catalogue, as in development: covers from
// local hosts are then fetched too.
AppUnderTest::Options localServices(const QUrl &base)
{
    AppUnderTest::Options options;
    options.addresses.catalogue = base;
    options.addresses.bookSite = base;
    return options;
}

enum CoverStatus { Null, Loading, Ready, Failed };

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
        QTest::newRow("dead cover address")
            << u"war and peace"_s << std::optional<QString>(u"http://127.0.0.1:1/cover.jpg"_s) << u"W"_s;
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

    // Placeholders of one size and colours share a picture; each still
    // shows its own colours and corners, and a change of colour shows at
    // once on that placeholder alone.
    void placeholdersShowTheirOwnPicture()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        QQmlComponent component(&app.engine());
        component.setData("import QtQuick\nimport Ambleleaf\n"
                          "Window {\n"
                          "  width: 330; height: 100; color: \"black\"; visible: true\n"
                          "  property alias first: first\n"
                          "  PlaceholderFill { id: first; x: 0; width: 100; height: 100; topLeftRadius: 20;\n"
                          "    startColor: \"#ff0000\"; endColor: \"#0000ff\" }\n"
                          "  PlaceholderFill { x: 110; width: 100; height: 100; topLeftRadius: 20;\n"
                          "    startColor: \"#ff0000\"; endColor: \"#0000ff\" }\n"
                          "  PlaceholderFill { x: 220; width: 100; height: 100; topLeftRadius: 20;\n"
                          "    startColor: \"#00ff00\"; endColor: \"#ffffff\" }\n"
                          "}",
                          QUrl(u"qrc:/test/Placeholders.qml"_s));
        std::unique_ptr<QObject> root(component.create());
        QVERIFY2(root, qPrintable(component.errorString()));
        auto *window = qobject_cast<QQuickWindow *>(root.get());
        QVERIFY(window && QTest::qWaitForWindowExposed(window));

        auto pixelNear = [](const QImage &image, int x, int y, QColor expected) {
            const QColor seen = image.pixelColor(x, y);
            return qAbs(seen.red() - expected.red()) < 12 && qAbs(seen.green() - expected.green()) < 12 &&
                   qAbs(seen.blue() - expected.blue()) < 12;
        };
        // The gradient's colour at (x, y) of a placeholder at `left`, sized
        // width by height: it runs from the top left to the bottom right.
        auto along = [](QColor from, QColor to, int left, int width, int height, int x, int y) {
            const qreal t = (qreal(x - left) * width + qreal(y) * height) / (width * width + height * height);
            return QColor::fromRgbF(from.redF() + t * (to.redF() - from.redF()),
                                    from.greenF() + t * (to.greenF() - from.greenF()),
                                    from.blueF() + t * (to.blueF() - from.blueF()));
        };
        const QImage shown = window->grabWindow();
        for (const QPoint &at : {QPoint(25, 25), QPoint(90, 10), QPoint(10, 90), QPoint(97, 97)})
            QVERIFY(pixelNear(shown, at.x(), at.y(), along(Qt::red, Qt::blue, 0, 100, 100, at.x(), at.y())));
        QVERIFY(pixelNear(shown, 1, 1, Qt::black));                                     // the rounded corner
        QVERIFY(pixelNear(shown, 99, 0, along(Qt::red, Qt::blue, 0, 100, 100, 99, 0))); // a square one
        QCOMPARE(shown.copy(110, 0, 100, 100), shown.copy(0, 0, 100, 100));
        for (const QPoint &at : {QPoint(245, 25), QPoint(317, 97)})
            QVERIFY(
                pixelNear(shown, at.x(), at.y(), along(Qt::green, Qt::white, 220, 100, 100, at.x(), at.y())));

        auto *first = root->property("first").value<QQuickItem *>();
        QVERIFY(first);
        first->setProperty("startColor", QColor(Qt::yellow));
        QTRY_VERIFY(
            pixelNear(window->grabWindow(), 25, 25, along(Qt::yellow, Qt::blue, 0, 100, 100, 25, 25)));
        const QImage changed = window->grabWindow();
        QCOMPARE(changed.copy(110, 0, 210, 100), shown.copy(110, 0, 210, 100));

        // A new size draws a new picture, corners and all.
        first->setWidth(60);
        QTRY_VERIFY(pixelNear(window->grabWindow(), 80, 50, Qt::black));
        const QImage narrower = window->grabWindow();
        QVERIFY(pixelNear(narrower, 57, 97, along(Qt::yellow, Qt::blue, 0, 60, 100, 57, 97)));
        QVERIFY(pixelNear(narrower, 1, 1, Qt::black));
        QCOMPARE(narrower.copy(110, 0, 210, 100), shown.copy(110, 0, 210, 100));
    }

    void aGivenWidthSizesTheLetter()
    {
        AppUnderTest app;
        QVERIFY(app.load());
        QQmlComponent component(&app.engine());
        component.setData(
            "import Ambleleaf\n"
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

    void coverAddressPolicy_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("localServices");
        QTest::addColumn<bool>("allowed");
        const auto row = [](const char *name, const char *url, bool local, bool allowed) {
            QTest::newRow(name) << QString::fromLatin1(url) << local << allowed;
        };
        row("https on the web", "https://www.gutenberg.org/cache/epub/84/pg84.cover.medium.jpg", false, true);
        row("http on the web", "http://covers.example.org/84.jpg", false, true);
        row("scheme in capitals", "HTTPS://www.gutenberg.org/x.jpg", false, true);
        row("public address", "http://93.184.216.34/x.jpg", false, true);
        row("file", "file:///etc/hostname", false, false);
        row("file even with local services", "file:///etc/hostname", true, false);
        row("resource", "qrc:/Ambleleaf/AmbleleafApp.qml", true, false);
        row("data", "data:image/png;base64,iVBORw0KGgo=", true, false);
        row("ftp", "ftp://ftp.example.org/x.jpg", false, false);
        row("relative", "covers/x.jpg", true, false);
        row("no host", "http:///x.jpg", true, false);
        row("loopback", "http://127.0.0.1:8080/x.jpg", false, false);
        row("loopback elsewhere in 127/8", "http://127.1.2.3/x.jpg", false, false);
        row("localhost", "http://localhost/x.jpg", false, false);
        row("localhost in capitals", "http://LocalHost./x.jpg", false, false);
        row("IPv6 loopback", "http://[::1]/x.jpg", false, false);
        row("IPv4-mapped loopback", "http://[::ffff:127.0.0.1]/x.jpg", false, false);
        row("unspecified", "http://0.0.0.0/x.jpg", false, false);
        row("private 10/8", "http://10.1.2.3/x.jpg", false, false);
        row("private 172.16/12", "http://172.20.0.1/x.jpg", false, false);
        row("private 192.168/16", "http://192.168.1.1/x.jpg", false, false);
        row("link-local metadata service", "http://169.254.169.254/latest/meta-data", false, false);
        row("IPv6 link-local", "http://[fe80::1]/x.jpg", false, false);
        row("IPv6 unique local", "http://[fd00::1]/x.jpg", false, false);
        row("a name without a dot", "http://router/x.jpg", false, false);
        row("mDNS name", "http://printer.local/x.jpg", false, false);
        row("loopback with local services", "http://127.0.0.1:8080/x.jpg", true, true);
        row("private with local services", "http://192.168.1.1/x.jpg", true, true);
    }
    void coverAddressPolicy()
    {
        QFETCH(QString, url);
        QFETCH(bool, localServices);
        QFETCH(bool, allowed);
        QCOMPARE(CoverAddressPolicy(localServices).allows(QUrl(url)), allowed);
    }

    void namesThatLeadHomeAreRefused_data()
    {
        QTest::addColumn<QList<QHostAddress>>("addresses");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("public") << QList<QHostAddress>{QHostAddress(u"93.184.216.34"_s)} << true;
        QTest::newRow("did not resolve") << QList<QHostAddress>{} << true;
        QTest::newRow("loopback among public")
            << QList<QHostAddress>{QHostAddress(u"93.184.216.34"_s), QHostAddress(u"127.0.0.1"_s)} << false;
        QTest::newRow("private IPv6") << QList<QHostAddress>{QHostAddress(u"fd12::5"_s)} << false;
    }
    void namesThatLeadHomeAreRefused()
    {
        QFETCH(QList<QHostAddress>, addresses);
        QFETCH(bool, allowed);
        QCOMPARE(CoverAddressPolicy(false).allows(addresses), allowed);
        QVERIFY(CoverAddressPolicy(true).allows(addresses));
    }

    // Through the real card: a cover address off the web shows the
    // placeholder and nothing is read, although each would load if fetched.
    void coversOffTheWebAreNeverFetched_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("a file") << u"file"_s;
        QTest::newRow("a data address") << u"data"_s;
        QTest::newRow("this machine, app on the web") << u"loopback"_s;
    }
    void coversOffTheWebAreNeverFetched()
    {
        QFETCH(QString, kind);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.route("GET", "/cover.png", FakeHttpResponse::ok(pngBytes(), "image/png"));
        QTemporaryDir folder;
        const QString file = folder.filePath(u"cover.png"_s);
        {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(pngBytes());
        }
        QString url;
        if (kind == u"file"_s)
            url = QUrl::fromLocalFile(file).toString();
        else if (kind == u"data"_s)
            url = u"data:image/png;base64,"_s + QString::fromLatin1(pngBytes().toBase64());
        else
            url = server.url("/cover.png").toString();

        // The app's own services are on the web (the defaults).
        AppUnderTest app;
        app.addBook(u"Emma"_s, u"Jane Austen"_s, url);
        QVERIFY(app.load());
        QQuickItem *cover = coverOf(app, u"Emma"_s);
        QVERIFY(cover);
        QTRY_COMPARE(cover->property("imageStatus").toInt(), int(Failed));
        QVERIFY(cover->property("showsPlaceholder").toBool());
        QCOMPARE(server.requests().size(), 0);
    }

    // Covers larger than any cover are cut off as they arrive.
    void oversizedCoversAreNotRead_data()
    {
        QTest::addColumn<bool>("declared");
        QTest::newRow("declared length") << true;
        QTest::newRow("no declared length") << false;
    }
    void oversizedCoversAreNotRead()
    {
        QFETCH(bool, declared);
        EndlessServer endless("image/png", declared ? std::optional<qint64>(10'000'000'000) : std::nullopt);
        QVERIFY(endless.listen());
        AppUnderTest app(localServices(endless.url()));
        app.addBook(u"Emma"_s, u"Jane Austen"_s, endless.url(u"/cover.png"_s).toString());
        QVERIFY(app.load());
        QQuickItem *cover = coverOf(app, u"Emma"_s);
        QVERIFY(cover);
        QTRY_COMPARE(cover->property("imageStatus").toInt(), int(Failed));
        QVERIFY(cover->property("showsPlaceholder").toBool());
        QTRY_COMPARE(endless.hungUp, 1);
        QVERIFY2(endless.bodyBytesSent < CoverImage::maxBytes + 16 * 1024 * 1024,
                 qPrintable(QString::number(endless.bodyBytesSent)));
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
        const QUrl base = server->url();
        QTemporaryDir cache;

        {
            AppUnderTest first(localServices(base));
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
        AppUnderTest second(localServices(base));
        second.setCoverCacheDirectory(cache.path());
        second.addBook(u"Persuasion"_s, u"Jane Austen"_s, url);
        QVERIFY(second.load());
        QTRY_COMPARE(coverOf(second, u"Persuasion"_s)->property("imageStatus").toInt(), 2);
    }
};

QTEST_MAIN(TestBookCovers)
#include "tst_bookcovers.moc"
