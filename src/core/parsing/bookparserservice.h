#pragma once

#include "models/book.h"
#include "styledparagraph.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <atomic>
#include <memory>

class HtmlPage;

// Turns the decoded text of a book file into a Book: a title, an author and
// the content as paragraphs separated by "\n\n". Holds no state. Both entry
// points do their work on a thread of their own and resume the caller on
// its thread, which must run an event loop. Any text within the limits of
// booklimits.h gives a Book; one past them (too long, or HTML nested too
// deep or with too many elements or attributes) throws BookRefused, which
// says which limit, and gives nothing.
class BookParserService
{
public:
    // `title` is the caller's fallback title (the file name, or the
    // catalogue title).
    [[nodiscard]] QCoro::Task<Book> parsePlainText(QString text, QString title) const;
    [[nodiscard]] QCoro::Task<Book> parseHtml(QString html, QString title) const;
    // An EPUB's bytes (see epubbook.cpp). Throws BookRefused, naming what
    // is wrong, for a file that is not an EPUB, is broken, protected by DRM
    // or past the limits of booklimits.h and epubarchive.h. `stop`, when
    // given, makes the work give up at its next look.
    [[nodiscard]] QCoro::Task<Book> parseEpub(QByteArray bytes, QString title,
                                              std::shared_ptr<const std::atomic<bool>> stop = {}) const;

    // The content parseHtml gives a page from which no paragraph came.
    [[nodiscard]] static const QString &noHtmlTextContent();

    // The text rules the parser is built from, shared by its parts.

    // The trimmed, non-empty lines gathered for the paragraph being built,
    // with the sum of their lengths kept as they come, so the verse test
    // costs the same on the thousandth line of a block as on the second.
    struct LineBlock
    {
        QList<QStringView> lines;
        qsizetype totalLength = 0;

        void append(QStringView line)
        {
            lines.append(line);
            totalLength += line.size();
        }
        void clear()
        {
            lines.clear();
            totalLength = 0;
        }
    };

    [[nodiscard]] static QStringView _stripBom(QStringView s);
    // The paragraphs of a plain text (see bookparserreflow.cpp).
    [[nodiscard]] static QList<StyledParagraph> _parseParagraphsFromText(QStringView text);
    [[nodiscard]] static bool _blankLinesMarkParagraphs(QStringView text);
    [[nodiscard]] static bool _endsWithTitleAbbreviation(QStringView line);
    [[nodiscard]] static bool _isHeader(QStringView line);
    [[nodiscard]] static bool _isListItem(QStringView line);
    [[nodiscard]] static bool _isDialogue(QStringView line);
    // Whether `line` is of a length with the verse lines gathered so far.
    [[nodiscard]] static bool _isPoetry(QStringView line, const LineBlock &lines);
    [[nodiscard]] static bool _endsWithSentencePunctuation(QStringView s);
    [[nodiscard]] static bool _startsWithCapital(QStringView s);
    // The lines joined as one line of prose, every run of whitespace one
    // space; Chinese and Japanese lines joined without one.
    [[nodiscard]] static QString _cleanParagraph(const LineBlock &lines);
    [[nodiscard]] static bool _isReadingMatter(QStringView paragraph);
    // The book's own paragraphs among a page's blocks: what lies outside
    // Gutenberg's start and end markers cut away, page numbers taken out,
    // paragraphs without reading matter dropped, scene breaks marked.
    // `origins`, when given, receives the index in `paragraphs` each
    // paragraph of the result came from.
    [[nodiscard]] static QList<StyledParagraph> _readingMatterOf(QList<StyledParagraph> paragraphs,
                                                                 QList<qsizetype> *origins = nullptr);
    // The title a publisher's boilerplate ("Title: ...") or a page title
    // gives; empty when neither does.
    [[nodiscard]] static QString _titleFromDocuments(const QStringList &boilerplate,
                                                     const QString &documentTitle);
    // "Austen, Jane, 1775-1817" as a reader writes it.
    [[nodiscard]] static QString _readerName(const QString &creator);
    [[nodiscard]] static const QString &unknownAuthor();

private:
    friend class TestBookParserService;

    // The two parses, run on the worker thread.
    [[nodiscard]] static Book plainTextBook(const QString &text, const QString &title);
    [[nodiscard]] static Book htmlBook(const QString &html, const QString &title);
    [[nodiscard]] static Book epubBook(const QByteArray &bytes, const QString &title,
                                       const std::atomic<bool> *stop);

    [[nodiscard]] static QString _findAuthor(QStringView text);
    [[nodiscard]] static QList<StyledParagraph> _extractParagraphsFromHtml(const HtmlPage &page);
};
