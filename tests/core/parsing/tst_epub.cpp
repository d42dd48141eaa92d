// EPUB books: the three real editions read into the right book (title,
// author, no licence or furniture, the navigation as contents), the same
// paragraphs as the plain text of the same book, and small EPUBs made here
// for each way a file can be broken or hostile.
#include "parsing/bookloading.h"
#include "parsing/bookparserservice.h"
#include "parsing/epubarchive.h"
#include "util/failure.h"

#include <QMultiHash>
#include <QRegularExpression>
#include <QTest>

#include "fixtures.h"
#include "taskoutcome.h"

#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

// One archive entry for makeZip; with deflate false it is stored uncompressed, as the mimetype
// entry and the padding files are.
struct Entry
{
    QString name;
    QByteArray data;
    bool deflate = true;
};

// A zip of the entries, in order, made in memory.
QByteArray makeZip(const QList<Entry> &entries)
{
    zip_error_t error;
    zip_error_init(&error);
    // An empty in-memory source receives the archive; zip_source_keep adds a reference so the
    // buffer outlives zip_close and its bytes can be read back afterwards.
    zip_source_t *buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_source_keep(buffer);
    zip_t *archive = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!archive)
        qFatal("cannot make a zip");
    for (const Entry &entry : entries) {
        // zip_source_buffer with no free flag does not take the bytes over, so entry.data must
        // stay alive until zip_close writes the archive.
        zip_source_t *data =
            zip_source_buffer(archive, entry.data.constData(), zip_uint64_t(entry.data.size()), 0);
        // ZIP_FL_OVERWRITE lets a later entry of the same name replace an earlier one instead of
        // failing.
        const zip_int64_t index =
            zip_file_add(archive, entry.name.toUtf8().constData(), data, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        if (index < 0)
            qFatal("cannot add %s: %s", qPrintable(entry.name), zip_strerror(archive));
        // Level 9 for deflated entries is what lets the zip-bomb row pack 16 MiB of spaces small.
        zip_set_file_compression(archive, zip_uint64_t(index), entry.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE,
                                 9);
    }
    // The archive is only written into the buffer at zip_close; any failure here ends the test
    // run.
    if (zip_close(archive) != 0)
        qFatal("cannot write the zip");
    // After closing, the kept buffer is stat-ed for its size, opened and read whole into out, then
    // freed by its remaining reference.
    zip_stat_t stat;
    zip_source_stat(buffer, &stat);
    QByteArray out(qsizetype(stat.size), Qt::Uninitialized);
    zip_source_open(buffer);
    zip_source_read(buffer, out.data(), zip_uint64_t(out.size()));
    zip_source_close(buffer);
    zip_source_free(buffer);
    zip_error_fini(&error);
    return out;
}

// A container.xml naming the given package path, which the hostile rows point outside the archive.
QByteArray container(const QString &opfPath = u"OEBPS/content.opf"_s)
{
    return R"(<?xml version="1.0"?><container version="1.0" xmlns="urn:oasis:names:tc:opendocument:xmlns:container">)"
           R"(<rootfiles><rootfile full-path=")" +
           opfPath.toUtf8() + R"(" media-type="application/oebps-package+xml"/></rootfiles></container>)";
}

// A package of the given XHTML files, in spine order, all linear unless
// named in `nonLinear`.
QByteArray package(const QStringList &files, const QStringList &nonLinear = {})
{
    QByteArray manifest;
    QByteArray spine;
    // Items are named item0, item1 and so on in the order given, and the spine lists them in that
    // same order.
    for (qsizetype i = 0; i < files.size(); ++i) {
        const QByteArray id = "item" + QByteArray::number(i);
        manifest += R"(<item id=")" + id + R"(" href=")" + files[i].toUtf8() +
                    R"(" media-type="application/xhtml+xml"/>)";
        spine += R"(<itemref idref=")" + id + R"(")" +
                 (nonLinear.contains(files[i]) ? R"( linear="no")" : "") + "/>";
    }
    // Title and author are fixed, so every book made from this package reads as A Small Book by
    // Ann Author.
    return R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">)"
           R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/"><dc:title>A Small Book</dc:title>)"
           R"(<dc:creator>Ann Author</dc:creator></metadata><manifest>)" +
           manifest + "</manifest><spine>" + spine + "</spine></package>";
}

// The document declares the epub namespace, so bodies can use epub:type attributes.
QByteArray xhtml(const QByteArray &body)
{
    return R"(<?xml version="1.0" encoding="utf-8"?><html xmlns="http://www.w3.org/1999/xhtml" )"
           R"(xmlns:epub="http://www.idpf.org/2007/ops"><head><title>x</title></head><body>)" +
           body + "</body></html>";
}

// An EPUB of one chapter with the given body (or whole document, when it
// opens with an XML declaration), its parts replaceable.
QList<Entry> oneChapter(const QByteArray &body = "<p>It was a dark and stormy night.</p>")
{
    // The mimetype entry comes first and is stored; the chapter body is wrapped by xhtml unless it
    // already starts with an XML declaration.
    return {{u"mimetype"_s, "application/epub+zip", false},
            {u"META-INF/container.xml"_s, container()},
            {u"OEBPS/content.opf"_s, package({u"chapter.xhtml"_s})},
            {u"OEBPS/chapter.xhtml"_s, body.startsWith("<?xml") ? body : xhtml(body)}};
}

// Takes the list by value so the caller's list is untouched; a name matching no entry leaves every
// entry as it was.
QList<Entry> replaced(QList<Entry> entries, const QString &name, const QByteArray &data)
{
    for (Entry &entry : entries) {
        if (entry.name == name)
            entry.data = data;
    }
    return entries;
}

QList<Entry> without(QList<Entry> entries, const QString &name)
{
    // Removes every entry of that name; when none matches, the list comes back unchanged.
    entries.removeIf([&](const Entry &entry) { return entry.name == name; });
    return entries;
}

// A paragraph's letters alone, lower-cased, words apart: the same for two
// transcriptions of it whatever their quotes, italics marks and commas.
QStringList words(const QString &paragraph)
{
    QString letters;
    for (const QChar c : paragraph)
        letters += c.isLetter() ? c.toLower() : QChar(u' ');
    return letters.split(u' ', Qt::SkipEmptyParts);
}

// The first words of a paragraph, which find it among another
// transcription's.
QString opening(const QString &paragraph)
{
    // At most eight words; a paragraph with no letters gives an empty key.
    return words(paragraph).first(std::min<qsizetype>(8, words(paragraph).size())).join(u' ');
}

} // namespace

class TestEpub : public QObject
{
    Q_OBJECT

    BookParserService m_parser;

    // Runs loadBookBytes with the test's parser and blocks until its outcome, which holds either
    // the loaded book or an error message.
    TaskOutcome<LoadedBook> load(const QByteArray &bytes, const QString &name = u"book.epub"_s)
    {
        return awaitOutcome(loadBookBytes(bytes, name, m_parser));
    }

private Q_SLOTS:
    // Each row gives the exact title and author, the start the content must have, a pattern
    // picking out division entries with their expected count, and furniture phrases that must
    // appear nowhere in the text.
    void readsTheEditions_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("author");
        QTest::addColumn<QString>("firstWords");
        // Contents entries of the book's divisions (the rest are the title
        // or a contents page), and how many there must be.
        QTest::addColumn<QString>("divisionPattern");
        QTest::addColumn<int>("divisions");
        QTest::addColumn<QStringList>("furniture");

        // Phrases of Gutenberg's licence and wrapper, each searched case-insensitively.
        const QStringList gutenberg{u"Project Gutenberg"_s, u"*** START OF"_s, u"*** END OF"_s,
                                    u"www.gutenberg.org"_s, u"About Project Gutenberg"_s};
        QTest::newRow("Gutenberg 2013, EPUB 2")
            << u"pg1342.epub"_s << u"Pride and Prejudice"_s << u"Jane Austen"_s << u"PRIDE AND PREJUDICE"_s
            << u"^Chapter \\d+$"_s << 61 << gutenberg;
        QTest::newRow("Gutenberg 2021, EPUB 2")
            << u"pg1661.epub"_s << u"The Adventures of Sherlock Holmes"_s << u"Arthur Conan Doyle"_s
            << u"THERE IS AN ILLUSTRATED EDITION"_s << u"^[IVX]+\\. [A-Z’ -]+$"_s << 12 << gutenberg;
        QTest::newRow("Standard Ebooks, EPUB 3")
            << u"se_pride-and-prejudice.epub"_s << u"Pride and Prejudice"_s << u"Jane Austen"_s
            << u"I\n\nIt is a truth universally acknowledged"_s << u"^[IVXLC]+$"_s << 61
            << QStringList{u"Standard Ebooks"_s, u"Uncopyright"_s,      u"Colophon"_s,
                           u"public domain"_s,   u"Creative Commons"_s, u"Titlepage"_s};
    }
    void readsTheEditions()
    {
        QFETCH(QString, file);
        QFETCH(QString, title);
        QFETCH(QString, author);
        QFETCH(QString, firstWords);
        QFETCH(QString, divisionPattern);
        QFETCH(int, divisions);
        QFETCH(QStringList, furniture);

        // The fixture's own name is passed as the file name the loader sees.
        const TaskOutcome<LoadedBook> outcome = load(readFixture(u"books/"_s + file), file);
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
        const Book &book = outcome.value->book;
        QCOMPARE(book.title, title);
        QCOMPARE(book.author, author);
        // On failure the first 200 characters are shown.
        QVERIFY2(book.content.startsWith(firstWords), qPrintable(book.content.first(200)));
        // More than 500,000 characters guards against a book read only in part.
        QVERIFY(book.content.size() > 500'000);
        for (const QString &words : furniture)
            QVERIFY2(!book.content.contains(words, Qt::CaseInsensitive), qPrintable(words));

        // Every entry goes to the start of a paragraph that begins with
        // the entry's first word, in reading order.
        const QRegularExpression division(divisionPattern);
        int found = 0;
        qsizetype last = 0;
        // Positions must never go back, and each must start a paragraph: either at 0 or right
        // after a blank-line separator.
        for (const ContentsItem &item : book.contents) {
            QVERIFY(item.position >= last);
            last = item.position;
            QVERIFY(item.position == 0 || book.content.sliced(item.position - 2, 2) == u"\n\n"_s);
            // section takes the text before the first space, so Chapter 12 gives Chapter, matched
            // case-insensitively against the text at the entry.
            const QString firstWord = item.title.section(u' ', 0, 0);
            QVERIFY2(book.content.sliced(item.position).startsWith(firstWord, Qt::CaseInsensitive),
                     qPrintable(item.title + u" → "_s + book.content.mid(item.position, 40)));
            // Only top-level entries whose titles match the pattern count as divisions.
            if (item.depth == 0 && division.match(item.title).hasMatch())
                ++found;
        }
        QCOMPARE(found, divisions);
        // Beside the divisions, at most the title, a contents page and one
        // more at the top level.
        QVERIFY(std::count_if(book.contents.cbegin(), book.contents.cend(),
                              [](const ContentsItem &item) { return item.depth == 0; }) <= divisions + 3);

        // The contents are kept with the book.
        QCOMPARE(Book::fromJson(book.toJson()).contents, book.contents);
    }

    // The Gutenberg EPUB and plain text of one book give the same
    // paragraphs: a sample of the EPUB's prose paragraphs each opens one of
    // the text's, of the same length give or take a few spelling
    // differences, and both end alike. The two are transcriptions of
    // different printings, which set some letters and speeches as one
    // paragraph where the other has several: about one in eleven of the
    // EPUB's opens inside one of the text's.
    void paragraphsAgreeWithThePlainText()
    {
        const TaskOutcome<LoadedBook> epub = load(readFixture(u"books/pg1342.epub"_s));
        QVERIFY(epub.value);
        const TaskOutcome<LoadedBook> text =
            awaitOutcome(loadBookBytes(readFixture(u"books/pg1342.txt"_s), u"pg1342.txt"_s, m_parser));
        QVERIFY(text.value);
        // Both books are split into paragraphs on blank lines.
        const QStringList textParagraphs = text.value->book.content.split(u"\n\n"_s);
        // A multi-hash because several paragraphs can share their first eight words; each opening
        // maps to every word count it was seen with.
        QMultiHash<QString, qsizetype> textLengths;
        for (const QString &paragraph : textParagraphs)
            textLengths.insert(opening(paragraph), words(paragraph).size());
        const QStringList paragraphs = epub.value->book.content.split(u"\n\n"_s);
        int sampled = 0;
        QStringList missing;
        // Every seventh paragraph is sampled, and those under 200 characters are skipped.
        for (qsizetype i = 0; i < paragraphs.size(); i += 7) {
            if (paragraphs[i].size() < 200)
                continue;
            ++sampled;
            const qsizetype length = words(paragraphs[i]).size();
            const QList<qsizetype> lengths = textLengths.values(opening(paragraphs[i]));
            // A match needs the same opening and a word count within 2 percent, since |other −
            // length| × 50 ≤ length: a 300-word paragraph allows a difference of 6.
            if (std::none_of(lengths.cbegin(), lengths.cend(),
                             [&](qsizetype other) { return std::abs(other - length) * 50 <= length; }))
                missing.append(paragraphs[i].first(80));
        }
        QVERIFY(sampled > 100);
        // Misses must stay under one in eight of the sample, which leaves room for the about one
        // in eleven that open inside a longer paragraph of the text.
        QVERIFY2(missing.size() * 8 < sampled, qPrintable(missing.join(u"\n"_s)));
        // The EPUB ends where the novel does (the text goes on with its
        // printer's imprint, which is the printed edition's furniture).
        QVERIFY(textLengths.contains(opening(paragraphs.last())));
        QVERIFY(paragraphs.last().startsWith(
            u"With the Gardiners, they were always on the most intimate terms"_s));
        // Paragraph counts must agree within 15 percent either way: for 2000 text paragraphs the
        // EPUB needs more than 1700 and fewer than 2300.
        QVERIFY(paragraphs.size() > textParagraphs.size() * 85 / 100);
        QVERIFY(paragraphs.size() < textParagraphs.size() * 115 / 100);
    }

    void refusesBrokenAndHostileFiles_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");

        // Encrypts the chapter itself with AES, which the loader refuses as DRM.
        const QString drm =
            u"<encryption xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\" "
            u"xmlns:enc=\"http://www.w3.org/2001/04/xmlenc#\"><enc:EncryptedData>"
            u"<enc:EncryptionMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#aes128-cbc\"/>"
            u"<enc:CipherData><enc:CipherReference URI=\"OEBPS/chapter.xhtml\"/></enc:CipherData>"
            u"</enc:EncryptedData></encryption>"_s;
        // A well-formed one-chapter EPUB, which the next rows break one part at a time.
        const QByteArray good = makeZip(oneChapter());

        QTest::newRow("not a zip") << QByteArray("This is plain text, not an archive.")
                                   << u"it is not a zip archive"_s;
        // Cut in half, the zip loses its central directory at the end of the file.
        QTest::newRow("a zip cut short")
            << good.first(good.size() / 2) << u"it is not a readable zip archive"_s;
        QTest::newRow("no container") << makeZip(without(oneChapter(), u"META-INF/container.xml"_s))
                                      << u"it has no META-INF/container.xml"_s;
        QTest::newRow("no package document") << makeZip(without(oneChapter(), u"OEBPS/content.opf"_s))
                                             << u"its package document OEBPS/content.opf is missing"_s;
        QTest::newRow("package document not XML")
            << makeZip(replaced(oneChapter(), u"OEBPS/content.opf"_s, "<package><metadata>"))
            << u"OEBPS/content.opf is not well-formed XML"_s;
        QTest::newRow("empty spine") << makeZip(replaced(oneChapter(), u"OEBPS/content.opf"_s, package({})))
                                     << u"its spine is empty"_s;
        QTest::newRow("spine item missing")
            << makeZip(without(oneChapter(), u"OEBPS/chapter.xhtml"_s))
            << u"OEBPS/chapter.xhtml in its spine is missing from the archive"_s;
        // Appending with << puts encryption.xml after the other four entries.
        QTest::newRow("DRM") << makeZip(oneChapter() << Entry{u"META-INF/encryption.xml"_s, drm.toUtf8()})
                             << u"is protected by DRM"_s;
        // 16 MiB of spaces in a chapter pack into a few kilobytes.
        QTest::newRow("zip bomb by ratio")
            << makeZip(oneChapter("<p>" + QByteArray(16 * 1024 * 1024, ' ') + "</p>"))
            << u"is a zip bomb: OEBPS/chapter.xhtml unpacks to more than 100 times its packed size"_s;
        // 10,001 empty stored entries plus the four of the chapter book go past the 10,000 cap.
        QList<Entry> crowd = oneChapter();
        for (int i = 0; i < 10'001; ++i)
            crowd.append({u"OEBPS/f%1.css"_s.arg(i), QByteArray(), false});
        QTest::newRow("too many entries") << makeZip(crowd) << u"holds more than 10,000 files"_s;
        // The climbing path resolves to nothing, so the message names the package as unnamed.
        QTest::newRow("package outside the archive")
            << makeZip(replaced(oneChapter(), u"META-INF/container.xml"_s, container(u"../../content.opf"_s)))
            << u"its package document (unnamed) is missing"_s;
        // Only the tail of the message is checked, not the name it gives the item.
        QTest::newRow("spine item outside the archive")
            << makeZip(replaced(oneChapter(), u"OEBPS/content.opf"_s, package({u"../../../etc/passwd"_s})))
            << u"in its spine is missing from the archive"_s;
        // 300 nested divs go past the cap of 256.
        QTest::newRow("nested past the HTML limit")
            << makeZip(oneChapter(QByteArray("<div>").repeated(300) + "<p>Deep.</p>" +
                                  QByteArray("</div>").repeated(300)))
            << u"nests its elements more than 256 deep"_s;
        // The only section is a colophon, left out as furniture, so nothing is left to read.
        QTest::newRow("nothing to read")
            << makeZip(oneChapter(R"(<section epub:type="colophon"><p>Set in Garamond.</p></section>)"))
            << u"is an EPUB with no text to read"_s;
    }
    void refusesBrokenAndHostileFiles()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const TaskOutcome<LoadedBook> outcome = load(bytes, u"bad.epub"_s);
        QVERIFY(!outcome.value);
        // Every refusal reads as one sentence, Cannot add "bad.epub": it ..., which is why each
        // message row starts where that sentence goes on.
        QVERIFY2(outcome.error->startsWith(u"Cannot add \"bad.epub\": it "_s), qPrintable(*outcome.error));
        QVERIFY2(outcome.error->contains(message), qPrintable(*outcome.error));
    }

    // The caps hold on the bytes as they are inflated, whatever the
    // archive claims; here with small caps, so a test need not inflate
    // 256 MiB.
    void capsHoldWhileInflating_data()
    {
        QTest::addColumn<EpubLimits>("limits");
        QTest::addColumn<QString>("message");
        // Each row lowers one cap of the default EpubLimits and leaves the others as they are.
        EpubLimits total;
        total.maxTotalBytes = 150'000;
        QTest::newRow("total") << total << u"its files unpack to more than"_s;
        EpubLimits entry;
        entry.maxEntryBytes = 80'000;
        QTest::newRow("one entry") << entry << u"OEBPS/a.xhtml unpacks to more than 80000 bytes"_s;
        EpubLimits ratio;
        // With ratioFloorBytes at 10,000 and maxRatio at 2, text packing about 3 to 1 counts as a
        // zip bomb.
        ratio.ratioFloorBytes = 10'000;
        ratio.maxRatio = 2;
        QTest::newRow("ratio") << ratio << u"is a zip bomb"_s;
        EpubLimits count;
        // The zip below holds two entries, one more than this cap.
        count.maxEntries = 1;
        QTest::newRow("entries") << count << u"holds more than 1 files"_s;
    }
    void capsHoldWhileInflating()
    {
        QFETCH(EpubLimits, limits);
        QFETCH(QString, message);
        // Text that packs about 3 to 1, as a book's does.
        QByteArray text;
        // The loop stops once text reaches 100,000 bytes, so one entry alone passes the 80,000
        // entry cap but not the 150,000 total cap, and the two together pass the total.
        for (int i = 0; text.size() < 100'000; ++i)
            text += QByteArray::number(i * 7919 % 100'003) + (i % 3 ? " word " : " other\n");
        const QByteArray zip = makeZip({{u"OEBPS/a.xhtml"_s, text}, {u"OEBPS/b.xhtml"_s, text}});
        // A cap may refuse in the constructor or on either read, all inside the try; reading both
        // without a BookRefused throw fails the test.
        try {
            EpubArchive archive(zip, limits);
            (void)archive.read(u"OEBPS/a.xhtml"_s);
            (void)archive.read(u"OEBPS/b.xhtml"_s);
            QFAIL("read past its caps");
        } catch (const BookRefused &refused) {
            QVERIFY2(refused.problem().contains(message), qPrintable(refused.problem()));
        }
        // Within the default caps both read whole.
        EpubArchive archive(zip);
        QCOMPARE(archive.read(u"OEBPS/b.xhtml"_s), text);
    }

    // XHTML is read as XML, and as the HTML import reads a page.
    void readsContentDocuments_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("content");

        // Self-closing elements must not swallow the text after them.
        QTest::newRow("empty elements close at once")
            << QByteArray(R"(<p>One <a id="x"/>two</p><div/><p>Three <span/>four</p>)")
            << u"One two\n\nThree four"_s;
        QTest::newRow("entities and CDATA")
            << QByteArray("<p>Fish &amp; chips&#x2014;<![CDATA[a < b]]></p>") << u"Fish & chips\u2014a < b"_s;
        QTest::newRow("HTML entities of older converters")
            << QByteArray("<p>Wait&mdash;&ldquo;now&rdquo;&nbsp;then</p>")
            << u"Wait\u2014\u201Cnow\u201D\u00A0then"_s;
        QTest::newRow("page breaks are not text")
            << QByteArray(R"(<p>Before the <span epub:type="pagebreak" title="12">12</span>break.</p>)"
                          R"(<p>And <span class="pagenum">[Pg 13]</span>after.</p>)")
            << u"Before the break.\n\nAnd after."_s;
        QTest::newRow("edition furniture is left out")
            << QByteArray(
                   R"(<section epub:type="titlepage"><h1>A Small Book</h1><p>By Ann Author</p></section>)"
                   R"(<section epub:type="imprint"><p>Made by volunteers.</p></section>)"
                   R"(<section epub:type="chapter"><h2>One</h2><p>The text.</p></section>)"
                   R"(<section epub:type="copyright-page"><p>Uncopyright.</p></section>)")
            << u"One\n\nThe text."_s;
        QTest::newRow("a title page that says more stays")
            << QByteArray(R"(<section epub:type="titlepage"><h1>A Small Book</h1>)"
                          R"(<p>With a preface by the editor</p></section><p>The text.</p>)")
            << u"A Small Book\n\nWith a preface by the editor\n\nThe text."_s;
        QTest::newRow("front matter stays")
            << QByteArray(
                   R"(<section epub:type="dedication"><p>To my sister.</p></section>)"
                   R"(<section epub:type="epigraph"><blockquote><p>Know thyself.</p></blockquote></section>)")
            << u"To my sister.\n\nKnow thyself."_s;
        QTest::newRow("note references keep their mark, images become nothing")
            << QByteArray(
                   R"(<p>A claim.<a href="n.xhtml" epub:type="noteref">1</a></p>)"
                   R"(<figure><img src="i.png" alt="A picture"/><figcaption>The house.</figcaption></figure>)"
                   "<svg xmlns=\"http://www.w3.org/2000/svg\"><text>drawn</text></svg>")
            << u"A claim.1\n\nThe house."_s;
        QTest::newRow("line breaks and pre")
            << QByteArray("<p>Roses are red,<br/>violets blue.</p><pre>  kept\n  as is</pre>")
            << u"Roses are red,\nviolets blue.\n\nkept\nas is"_s;
        // Unclosed paragraphs and a bare ampersand fail as XML, so the body is read as HTML
        // instead.
        QTest::newRow("not well-formed, read as HTML")
            << QByteArray("<p>Broken & unclosed<p>Second <b>bold</p>")
            << u"Broken & unclosed\n\nSecond bold"_s;
        QTest::newRow("declared Latin-1")
            << QByteArray(
                   "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>"
                   "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p>Caf\xE9 cr\xE8me</p></body></html>")
            << u"Caf\u00E9 cr\u00E8me"_s;
        // This body has no XML declaration, so xhtml wraps it as UTF-8; the bytes are not valid
        // UTF-8, and the expected content shows them read as Windows-1252.
        QTest::newRow("Windows-1252 bytes declared UTF-8, read as HTML")
            << QByteArray("<p>\x93"
                          "Caf\xE9\x94 au lait</p>")
            << u"\u201CCaf\u00E9\u201D au lait"_s;
    }
    void readsContentDocuments()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, content);
        // Each body becomes the one chapter of an otherwise fixed EPUB, so title and author always
        // come from package().
        const TaskOutcome<LoadedBook> outcome = load(makeZip(oneChapter(body)));
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
        QCOMPARE(outcome.value->book.content, content);
        QCOMPARE(outcome.value->book.title, u"A Small Book"_s);
        QCOMPARE(outcome.value->book.author, u"Ann Author"_s);
    }

    // Names that would climb out of the archive, absolute or with
    // backslashes, only ever resolve inside it.
    void resolvesNamesInsideTheArchive_data()
    {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("href");
        QTest::addColumn<QString>("path");
        // Percent escapes are decoded and the fragment is dropped.
        QTest::newRow("relative") << u"OEBPS/content.opf"_s << u"text/ch%201.xhtml#x"_s
                                  << u"OEBPS/text/ch 1.xhtml"_s;
        QTest::newRow("up one") << u"OEBPS/text/a.xhtml"_s << u"../b.xhtml"_s << u"OEBPS/b.xhtml"_s;
        // A path climbing above the archive root resolves to an empty string, not to a clamped
        // path.
        QTest::newRow("climbs out") << u"OEBPS/content.opf"_s << u"../../etc/passwd"_s << QString();
        // A leading slash is taken from the archive root rather than refused.
        QTest::newRow("absolute") << u"OEBPS/content.opf"_s << u"/etc/passwd"_s << u"etc/passwd"_s;
        // Backslashes count as separators, so this climbs out too.
        QTest::newRow("backslashes") << u"OEBPS/content.opf"_s << u"text\\..\\..\\..\\x"_s << QString();
        // A URL with a scheme resolves to nothing.
        QTest::newRow("a URL") << u"OEBPS/content.opf"_s << u"https://example.org/x.xhtml"_s << QString();
    }
    void resolvesNamesInsideTheArchive()
    {
        QFETCH(QString, from);
        QFETCH(QString, href);
        QFETCH(QString, path);
        QCOMPARE(EpubArchive::resolve(from, href), path);
    }

    // Odd but harmless packages read as their books.
    void readsUnusualPackages()
    {
        // Entries stored under an absolute name and with backslashes, a
        // non-linear item listed first, font obfuscation, two authors and
        // an editor, several titles of which one is the main one.
        const QByteArray opf =
            R"(<?xml version="1.0"?><package xmlns="http://www.idpf.org/2007/opf" version="3.0">)"
            R"(<metadata xmlns:dc="http://purl.org/dc/elements/1.1/">)"
            R"(<dc:title id="s">A Subtitle</dc:title><meta refines="#s" property="title-type">subtitle</meta>)"
            R"(<dc:title id="t">The Main Title</dc:title><meta refines="#t" property="title-type">main</meta>)"
            R"(<dc:creator id="a">Ann Author</dc:creator><meta refines="#a" property="role">aut</meta>)"
            R"(<dc:creator id="e">Ed Editor</dc:creator><meta refines="#e" property="role">edt</meta>)"
            R"(<dc:creator>Bea Writer</dc:creator></metadata><manifest>)"
            R"(<item id="n" href="notes.xhtml" media-type="application/xhtml+xml"/>)"
            R"(<item id="c" href="text/chapter.xhtml" media-type="application/xhtml+xml"/>)"
            R"(<item id="nav" href="nav.xhtml" media-type="application/xhtml+xml" properties="nav"/>)"
            R"(</manifest><spine><itemref idref="n" linear="no"/><itemref idref="c"/></spine></package>)";
        // The Gone entry points into the colophon, which is left out, and the landmarks nav is not
        // the contents; neither appears in the expected contents.
        const QByteArray nav = xhtml(
            R"(<nav epub:type="toc"><ol><li><a href="text/chapter.xhtml">Chapter One</a><ol>)"
            R"(<li><a href="text/chapter.xhtml#later">Later On</a></li></ol></li>)"
            R"(<li><a href="notes.xhtml">Notes</a></li><li><a href="text/chapter.xhtml#gone">Gone</a></li></ol></nav>)"
            R"(<nav epub:type="landmarks"><ol><li><a href="text/chapter.xhtml">Start</a></li></ol></nav>)");
        const QByteArray fonts =
            R"(<encryption xmlns="urn:oasis:names:tc:opendocument:xmlns:container" )"
            R"(xmlns:enc="http://www.w3.org/2001/04/xmlenc#"><enc:EncryptedData>)"
            R"(<enc:EncryptionMethod Algorithm="http://www.idpf.org/2008/embedding"/>)"
            R"(<enc:CipherData><enc:CipherReference URI="OEBPS/font.otf"/></enc:CipherData>)"
            R"(</enc:EncryptedData></encryption>)";
        // The package is stored as /OEBPS/content.opf and the chapter under backslashes, yet
        // container.xml and the manifest name them with plain slashes; both must still be found.
        const QByteArray zip =
            makeZip({{u"mimetype"_s, "application/epub+zip", false},
                     {u"META-INF/container.xml"_s, container()},
                     {u"META-INF/encryption.xml"_s, fonts},
                     {u"/OEBPS/content.opf"_s, opf},
                     {u"OEBPS\\text\\chapter.xhtml"_s,
                      xhtml(R"(<h1>Chapter One</h1><p>First.</p><p id="later">Later on.</p>)"
                            R"(<section epub:type="colophon"><p id="gone">Set in type.</p></section>)")},
                     {u"OEBPS/notes.xhtml"_s, xhtml("<p>A note.</p>")},
                     {u"OEBPS/nav.xhtml"_s, nav}});
        const TaskOutcome<LoadedBook> outcome = load(zip);
        QVERIFY2(outcome.value, qPrintable(outcome.error.value_or(QString())));
        const Book &book = outcome.value->book;
        // The title refined as main wins over the subtitle listed first, and the creator with role
        // edt is left out of the author.
        QCOMPARE(book.title, u"The Main Title"_s);
        QCOMPARE(book.author, u"Ann Author and Bea Writer"_s);
        // The non-linear notes come after the linear chapter though listed first in the spine, and
        // the colophon is dropped.
        QCOMPARE(book.content, u"Chapter One\n\nFirst.\n\nLater on.\n\nA note."_s);
        // Later On is at 21, after Chapter One, a break, First. and a break (11 + 2 + 6 + 2);
        // Notes is at 32, after Later on. and its break (9 + 2), and Later On is nested at depth
        // 1.
        const QList<ContentsItem> contents{
            {u"Chapter One"_s, 0, 0}, {u"Later On"_s, 21, 1}, {u"Notes"_s, 32, 0}};
        QCOMPARE(book.contents, contents);
    }
};

// Runs the tests without a GUI application object.
QTEST_GUILESS_MAIN(TestEpub)
#include "tst_epub.moc"
