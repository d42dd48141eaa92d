#pragma once

#include "styledparagraph.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

// An HTML page parsed by the HTML standard's rules (lenient about malformed
// markup, character references decoded) and reduced to what the book parser
// reads from it: the title and author meta elements, and the page's text
// as blocks the way a browser shows it (see blocks()). The raw text
// content of p, div and body elements is also kept as spans.
//
// Text content is the data of the descendant text nodes concatenated with
// nothing between them, so the text content of every element is one span of
// the page's whole text: nested elements cost nothing to read however deep
// they go. Template contents belong to no element's text, as in the DOM.
class HtmlPage
{
public:
    // A range of positions in text(), end exclusive.
    struct Span
    {
        qsizetype begin = 0;
        qsizetype end = 0;
    };

    // Never fails; any text makes a document. Callers check the page
    // against the limits first (htmlShapeProblem): the parser's time on a
    // hostile page grows with the square of its depth.
    explicit HtmlPage(QStringView html);
    // The same from the page's UTF-8 bytes.
    explicit HtmlPage(const QByteArray &utf8);

    // The "content" attribute of the first element matching
    // meta[name="author"] in the page as parsed, before anything is removed;
    // nullopt when there is no such element or it has no content attribute.
    [[nodiscard]] const std::optional<QString> &authorMetaContent() const { return m_authorMetaContent; }

    // Every text node left after the removal, in document order.
    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] QStringView textOf(Span span) const
    {
        return QStringView(m_text).sliced(span.begin, span.end - span.begin);
    }

    // The text spans of the p elements and of the div elements left after
    // the removal, each list in document order.
    [[nodiscard]] const QList<Span> &paragraphElements() const { return m_paragraphs; }
    [[nodiscard]] const QList<Span> &divisionElements() const { return m_divisions; }

    // The page's text as a browser lays it out: one entry per block of text
    // (p, headings, div with text of its own, blockquote, li, pre, table
    // cells...), in document order, whitespace collapsed to single spaces
    // outside pre, a line-break element as "\n", trimmed, none empty.
    // Script, style, nav, header, head content and page-number spans are
    // left out, and so is the publisher's boilerplate (elements with id
    // pg-header or pg-footer or class pg-boilerplate), whose blocks are kept
    // apart in boilerplateBlocks().
    [[nodiscard]] const QStringList &blocks() const { return m_blocks; }
    // The same blocks with the styles of their markup: italics (i, em,
    // cite), bold (b, strong), small capitals (by class or CSS), the
    // heading level of h1 to h6, block quotations, and verse for pre and
    // for blocks with line-break elements.
    [[nodiscard]] const QList<StyledParagraph> &styledBlocks() const { return m_styledBlocks; }
    [[nodiscard]] const QStringList &boilerplateBlocks() const { return m_boilerplate; }
    // The title element's text, whitespace collapsed; empty without one.
    [[nodiscard]] const QString &documentTitle() const { return m_documentTitle; }
    // The "content" of the first meta element named dc.creator.
    [[nodiscard]] const std::optional<QString> &creatorMetaContent() const { return m_creatorMetaContent; }

    // Element ids with the index in styledBlocks() of the block their
    // text begins.
    [[nodiscard]] const QList<std::pair<QString, qsizetype>> &anchors() const { return m_anchors; }

    // The body element's text span; nullopt when the document has no body.
    [[nodiscard]] const std::optional<Span> &body() const { return m_body; }

private:
    void read(const QByteArray &utf8);

    std::optional<QString> m_authorMetaContent;
    std::optional<QString> m_creatorMetaContent;
    QStringList m_blocks;
    QList<StyledParagraph> m_styledBlocks;
    QList<std::pair<QString, qsizetype>> m_anchors;
    QStringList m_boilerplate;
    QString m_documentTitle;
    QString m_text;
    QList<Span> m_paragraphs;
    QList<Span> m_divisions;
    std::optional<Span> m_body;
};
