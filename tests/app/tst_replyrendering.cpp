#include "appundertest.h"
#include "fakehttpserver.h"

#include "shell/uisetup.h"

#include <QBuffer>
#include <QImage>
#include <QQmlComponent>
#include <QQuickItem>
#include <QTest>
#include <QTextDocument>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// A 1x1 PNG, so that a fetch, were one made, would find an image.
QByteArray pixel()
{
    QImage image(1, 1, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return buffer.data();
}

// Reads a text as the view shows it, fetching nothing.
class InertDocument : public QTextDocument
{
protected:
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// The words a text item shows, whatever its format.
QString shownWords(QQuickItem *text)
{
    InertDocument document;
    const QString source = text->property("text").toString();
    switch (text->property("textFormat").toInt()) {
    case Qt::RichText:
        document.setHtml(source);
        break;
    case Qt::MarkdownText:
        document.setMarkdown(source);
        break;
    default:
        document.setPlainText(source);
    }
    return document.toPlainText().simplified();
}

} // namespace

// A companion reply is shaped in part by the book's own text, so whatever
// it holds must not make the discussion view reach out to another host.
class TestReplyRendering : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void repliesFetchNothing_data()
    {
        QTest::addColumn<QString>("reply"); // "%1" stands for the server's address
        QTest::addColumn<QStringList>("shown");

        QTest::newRow("Markdown image") << u"Look: ![a lighthouse at dusk](%1/md.png) and more."_s
                                        << QStringList{u"Look: a lighthouse at dusk and more."_s};
        QTest::newRow("reference image")
            << u"See ![the map][m].\n\n[m]: %1/ref.png"_s << QStringList{u"See the map."_s};
        QTest::newRow("image inside a link")
            << u"[![cover](%1/inner.png)](https://example.org)"_s << QStringList{u"cover"_s};
        QTest::newRow("HTML img tag, text after it kept")
            << u"Before <img src=\"%1/raw.png\" alt=\"an etching\"> after, **bold**."_s
            << QStringList{u"Before an etching after, bold."_s};
        QTest::newRow("HTML img without alt")
            << u"<img src='%1/bare.png'/> done"_s << QStringList{u"/bare.png done"_s};
        QTest::newRow("HTML block")
            << u"<div>\n<img src=\"%1/block.png\" alt=\"figure 1\">\n</div>\n\nNext."_s
            << QStringList{u"figure 1"_s, u"Next."_s};
        QTest::newRow("background images")
            << u"<table background=\"%1/table.png\"><tr><td "
               u"background=\"%1/cell.png\">cell</td></tr></table>\n\n"
               "<span style=\"background-image:url(%1/span.png)\">span</span>"_s
            << QStringList{u"cell"_s, u"span"_s};
        QTest::newRow("image with a background image")
            << u"<img src=\"%1/img.png\" alt=\"both\" style=\"background-image:url(%1/imgbg.png)\"/> x"_s
            << QStringList{u"both x"_s};
        QTest::newRow("code shows tags as written")
            << u"Write `<img src=\"%1/code.png\">` or\n\n```\n<br>\n```\n\nend"_s
            << QStringList{u"Write <img src="_s, u"<br> end"_s};
        QTest::newRow("style sheet link")
            << u"<link rel=\"stylesheet\" type=\"text/css\" href=\"%1/style.css\"> "
               "styled"_s
            << QStringList{u"styled"_s};
    }
    void repliesFetchNothing()
    {
        QFETCH(QString, reply);
        QFETCH(QStringList, shown);
        FakeHttpServer server;
        QVERIFY(server.listen());
        server.setFallback(
            [](const FakeHttpRequest &) { return FakeHttpResponse::ok(pixel(), "image/png"); });
        AppUnderTest app;
        QVERIFY(app.load());

        QQmlComponent component(&app.engine());
        component.setData("import Ambleleaf\nMessageBubble { width: 600 }\n",
                          QUrl(u"qrc:/tst_reply/Bubble.qml"_s));
        std::unique_ptr<QObject> made(component.beginCreate(app.engine().rootContext()));
        QVERIFY2(made, qPrintable(component.errorString()));
        auto *bubble = qobject_cast<QQuickItem *>(made.get());
        bubble->setParentItem(app.window()->contentItem());
        bubble->setProperty("isUser", false);
        bubble->setProperty("content", reply.arg(server.url().toString()));
        component.completeCreate();
        app.settle();

        // An image of the app's own, from the same server, arrives; by then
        // anything the reply asked for would have too.
        QQmlComponent control(&app.engine());
        control.setData("import QtQuick\nImage { source: \"" + server.url("/control.png").toEncoded() +
                            "\" }\n",
                        QUrl(u"qrc:/tst_reply/Control.qml"_s));
        std::unique_ptr<QObject> image(control.create());
        QVERIFY2(image, qPrintable(control.errorString()));
        qobject_cast<QQuickItem *>(image.get())->setParentItem(app.window()->contentItem());
        QTRY_COMPARE(server.requestsTo("/control.png").size(), 1);
        QTest::qWait(200);
        QStringList fetched;
        for (const FakeHttpRequest &request : server.requests())
            fetched.append(QString::fromLatin1(request.target));
        QCOMPARE(fetched, QStringList{u"/control.png"_s});

        // The images are there as words.
        auto *text = bubble->findChild<QQuickItem *>(u"messageText"_s);
        QVERIFY(text && text->isVisible());
        const QString words = shownWords(text);
        for (const QString &expected : shown)
            QVERIFY2(words.contains(expected), qPrintable(words));
    }
};

QTEST_MAIN(TestReplyRendering)
#include "tst_replyrendering.moc"
