// An EPUB made into a Book: the package's spine read in order, each content
// document read as the HTML import reads a page, the whole cut by the same
// rules (Gutenberg's header and licence), and the book's own navigation
// turned into contents with positions in the text.
#include "booklimits.h"
#include "bookparserservice.h"
#include "epubarchive.h"
#include "epubcontent.h"
#include "epubnavigation.h"
#include "epubpackage.h"
#include "util/uuid.h"

#include <QHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

QString anchorKey(const QString &path, const QString &fragment)
{
    return fragment.isEmpty() ? path : path + u'#' + fragment;
}

QList<EpubNavEntry> navigationOf(EpubArchive &archive, const EpubPackage &package)
{
    // A navigation file that cannot be read leaves the contents to the
    // headings; it does not cost the reader the book.
    auto readOr = [&archive](const QString &path) {
        try {
            return archive.contains(path) ? archive.read(path) : QByteArray();
        } catch (const BookRefused &) {
            return QByteArray();
        }
    };
    QList<EpubNavEntry> entries;
    if (!package.navPath.isEmpty())
        entries = readNavDocument(readOr(package.navPath), package.navPath);
    if (entries.isEmpty() && !package.ncxPath.isEmpty())
        entries = readNcx(readOr(package.ncxPath), package.ncxPath);
    return entries;
}

// XHTML, or HTML from a careless converter; an item without a media type
// is tried as text.
bool isTextDocument(const QString &mediaType)
{
    return mediaType.isEmpty() || mediaType == u"application/xhtml+xml"_s || mediaType == u"text/html"_s ||
           mediaType == u"application/x-dtbook+xml"_s;
}

bool isHeading(const StyledParagraph &paragraph)
{
    return std::any_of(paragraph.styles.cbegin(), paragraph.styles.cend(),
                       [](const StyleRange &range) { return range.style == StyleKind::heading; });
}

// A document that holds the publisher's boilerplate and, beside it, only
// headings ("More...", "About Project Gutenberg") is the publisher's page
// as a whole.
bool isPublisherPage(const EpubDocumentText &document)
{
    return !document.boilerplate.isEmpty() &&
           std::all_of(document.paragraphs.cbegin(), document.paragraphs.cend(), isHeading);
}

} // namespace

Book BookParserService::epubBook(const QByteArray &bytes, const QString &title, const std::atomic<bool> *stop)
{
    EpubArchive archive(bytes, {}, stop);
    const EpubPackage package = readEpubPackage(archive);

    // What a title page that only repeats the title and the authors says.
    QSet<QString> titleWords = wordsOf(package.title + u' ' + package.authors.join(u' '));
    titleWords.insert(u"by"_s);

    QList<StyledParagraph> paragraphs;
    // Where each content document and each id in it begins: the index of
    // its first paragraph. Only places that hold text are kept; an id
    // inside left-out furniture, or a document of furniture alone, has none.
    QHash<QString, qsizetype> anchors;
    QStringList boilerplate;
    QString documentTitle;
    qsizetype textLength = 0;
    for (const EpubSpineItem &item : package.spine) {
        // A picture or a drawing in the spine holds no text to read.
        if (!isTextDocument(item.mediaType))
            continue;
        EpubDocumentText document = readEpubDocument(archive.read(item.path), titleWords);
        if (isPublisherPage(document))
            document.paragraphs.clear();
        const qsizetype base = paragraphs.size();
        const qsizetype count = document.paragraphs.size();
        if (count > 0 && !anchors.contains(item.path))
            anchors.insert(item.path, base);
        for (const auto &[id, index] : std::as_const(document.anchors)) {
            const QString key = anchorKey(item.path, id);
            if (index < count && !anchors.contains(key))
                anchors.insert(key, base + index);
        }
        for (StyledParagraph &paragraph : document.paragraphs) {
            textLength += paragraph.text.size() + 2;
            paragraphs.append(std::move(paragraph));
        }
        if (textLength > booklimits::maxTextLength)
            throw BookRefused(u"is too large to be a book: its text is more than "_s +
                              QLocale(QLocale::English).toString(booklimits::maxTextLength) +
                              u" characters"_s);
        boilerplate.append(document.boilerplate);
        if (documentTitle.isEmpty())
            documentTitle = document.documentTitle;
    }

    QList<qsizetype> origins;
    paragraphs = _readingMatterOf(std::move(paragraphs), &origins);
    if (paragraphs.isEmpty())
        throw BookRefused(u"is an EPUB with no text to read"_s);
    JoinedParagraphs joined = joinStyledParagraphs(paragraphs);
    QList<qsizetype> starts(paragraphs.size());
    qsizetype at = 0;
    for (qsizetype i = 0; i < paragraphs.size(); ++i) {
        starts[i] = at;
        at += paragraphs[i].text.size() + 2;
    }

    // An entry goes to the first paragraph kept at or after the place it
    // names; one whose place was cut away (Gutenberg's header and licence)
    // or left out (furniture) is dropped.
    QList<ContentsItem> contents;
    for (const EpubNavEntry &entry : navigationOf(archive, package)) {
        const auto found = anchors.constFind(anchorKey(entry.path, entry.fragment));
        if (found == anchors.cend())
            continue;
        const auto kept = std::lower_bound(origins.cbegin(), origins.cend(), *found);
        if (kept == origins.cend() || *found < origins.first())
            continue;
        contents.append({entry.title, starts[kept - origins.cbegin()], entry.depth});
    }

    QString bookTitle = package.title;
    if (bookTitle.isEmpty())
        bookTitle = _titleFromDocuments(boilerplate, documentTitle);
    if (bookTitle.isEmpty())
        bookTitle = _stripBom(title).toString();
    QStringList authors;
    for (const QString &author : package.authors)
        authors.append(_readerName(author));
    QString author = joinedAuthors(authors);
    if (author.isEmpty())
        author = unknownAuthor();

    Book book{newUuid(),
              std::move(bookTitle),
              std::move(author),
              std::move(joined.content),
              BookSource::file,
              {},
              {},
              std::move(joined.styles),
              std::move(contents)};
    return book;
}
