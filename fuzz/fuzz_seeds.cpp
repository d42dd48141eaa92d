// Writes the seed inputs the fixtures cannot give: box files (whole, torn and
// with a flipped bit, since the fuzzer alone rarely gets past a checksum),
// and the hostile documents that once crashed or hung the app, so that every
// fuzz run starts from them. Usage: fuzz_seeds <corpus folder>
#include "boxstore/box.h"
#include "craftedbox.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace {

bool write(const QDir &dir, const QString &name, const QByteArray &bytes)
{
    QFile file(dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray repeated(const QByteArray &piece, int times)
{
    QByteArray bytes;
    bytes.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        bytes += piece;
    return bytes;
}

QByteArray boxBytes()
{
    QTemporaryDir dir;
    {
        const auto box = Box::open(u"books"_s, dir.path());
        QCoro::waitFor(box->put(u"a"_s, uR"({"id":"a","title":"A","author":"B","content":"Text."})"_s));
        QCoro::waitFor(box->put(u"b"_s, u"\u00E9t\u00E9 \u2014 long value "_s + QString(300, u'x')));
        QCoro::waitFor(box->put(u"a"_s, uR"({"id":"a","title":"A2"})"_s));
    }
    QFile file(QDir(dir.path()).filePath(Box::fileName(u"books"_s)));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <corpus folder>\n");
        return 2;
    }
    const QDir root(QString::fromLocal8Bit(argv[1]));
    for (const char *name : {"box", "import", "html", "text", "reply"})
        root.mkpath(QString::fromLatin1(name));
    const QDir box(root.filePath(u"box"_s));
    const QDir import(root.filePath(u"import"_s));
    const QDir html(root.filePath(u"html"_s));
    const QDir reply(root.filePath(u"reply"_s));

    const QByteArray whole = boxBytes();
    QByteArray flipped = whole;
    if (flipped.size() > 12)
        flipped[12] = char(flipped[12] ^ 0x10);
    bool ok = !whole.isEmpty() && write(box, u"whole"_s, whole) && write(box, u"torn"_s, whole.chopped(3)) &&
              write(box, u"flipped"_s, flipped) &&
              write(box, u"garbage-tail"_s, whole + repeated("\xFF", 64)) &&
              // Frame heads at every few bytes that each claim half the
              // file: a search that checksums every claim anew hangs.
              write(box, u"crafted-frame-heads"_s, craftedFrameHeads(1024 * 1024)) &&
              write(box, u"crafted-lengths"_s, whole + craftedLengths(256 * 1024));

    // JSON: nesting past any parser's stack, and an object with very many keys.
    const QByteArray deep =
        "{\"x\": " + repeated("{\"x\": ", 100000) + "1" + repeated("}", 100001) + ", \"books\": []}";
    QByteArray manyKeys = "{";
    for (int i = 0; i < 50000; ++i)
        manyKeys += (i ? ",\"k" : "\"k") + QByteArray::number(i) + "\":0";
    manyKeys += "}";
    const QByteArray absurd =
        R"({"books":[{"id":"b","title":"T","author":"A","content":"Some text.","source":"file"}],)"
        R"("readingLogs":[{"bookId":"b","currentPage":2147483647,"totalPages":-5}],)"
        R"("settings":{"fontSize":1e308,"drawerSize":-3}})";
    const QByteArray sound =
        R"({"books":[{"id":"b","title":"T","author":"A","content":"Some text.","source":"file"}],)"
        R"("readingLogs":[],"settings":{"fontSize":18}})";
    ok = ok && write(import, u"deep"_s, deep) && write(import, u"many-keys"_s, manyKeys) &&
         write(import, u"absurd-values"_s, absurd) && write(import, u"sound"_s, sound) &&
         write(reply, u"deep"_s, deep) && write(reply, u"many-keys"_s, manyKeys);

    // Streamed answers (a byte 0x01 marks where a network piece ends): a
    // sound one cut mid-line and mid-character, and events whose members are
    // of another kind than the API sends, which once escaped as the JSON
    // library's own exceptions.
    const QByteArray stream =
        "event: message_start\ndata: "
        "{\"type\":\"message_start\",\"message\":{\"usage\":{\"input_tokens\":7}}}\r\n\r\n"
        "data: "
        "{\"type\":\"content_block_start\",\"index\":0,\"content_block\":{\"type\":\"text\",\"text\":\"\"}}"
        "\n\n"
        ": keep-alive\n\x01"
        "data: "
        "{\"type\":\"content_block_delta\",\"index\":0,\"delta\":{\"type\":\"text_delta\",\"text\":"
        "\"\xC3\x01\xA9t\xC3\xA9\"}}\n\x01\n"
        "data: {\"type\":\"message_delta\",\"usage\":{\"output_tokens\":3}}\n\ndata: "
        "{\"type\":\"message_stop\"}\n\n";
    QByteArray malformed;
    for (const char *event :
         {R"({"type":5})", R"({"type":"message_start","message":[1]})",
          R"({"type":"content_block_start","index":0,"content_block":7})",
          R"({"type":"content_block_delta","index":"0","delta":{"type":"text_delta","text":"X"}})",
          R"({"type":"content_block_delta","index":1e300,"delta":{"type":"text_delta","text":"X"}})",
          R"({"type":"content_block_delta","index":0,"delta":"X"})",
          R"({"type":"error","error":{"type":7,"message":"Busy"}})", R"({"type":"error","error":"boom"})"})
        malformed += "data: " + QByteArray(event) + "\n\n";
    ok = ok && write(reply, u"stream-in-pieces"_s, stream) &&
         write(reply, u"stream-malformed-events"_s, stream + malformed);

    // HTML that once hung the parser.
    ok = ok && write(html, u"nested-divs"_s, repeated("<div>", 200000) + repeated("</div>", 200000)) &&
         write(html, u"unclosed-divs"_s, repeated("<div>x", 100000)) &&
         write(html, u"unclosed-b"_s, repeated("<b>word ", 20000)) &&
         write(
             html, u"many-attributes"_s, "<p " + [] {
                 QByteArray attributes;
                 for (int i = 0; i < 200000; ++i)
                     attributes += "a" + QByteArray::number(i) + "=1 ";
                 return attributes;
             }() + ">text</p>");
    // Many attributes on a tag the page ends in, and on an end tag: the
    // parser read them all before it dropped them, and hung.
    QByteArray manyAttributes;
    for (int i = 0; i < 20000; ++i)
        manyAttributes += " a" + QByteArray::number(i) + "=1";
    ok = ok && write(html, u"attributes-on-unended-tag"_s, "<p>text</p><p" + manyAttributes) &&
         write(html, u"attributes-on-end-tag"_s, "<p>text</p" + manyAttributes + ">");
    if (!ok) {
        std::fprintf(stderr, "fuzz_seeds: could not write the seeds into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
