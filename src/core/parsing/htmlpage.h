#pragma once

#include <QList>
#include <QString>
#include <QStringView>

#include <optional>

// An HTML page parsed by the HTML standard's rules (lenient about malformed
// markup, character references decoded) and reduced to what the book parser
// reads from it: the author meta element, and the text content of the p and
// div elements and of the body once the script, style, nav and header
// elements have been removed with their subtrees.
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

    // Never fails; any text makes a document.
    explicit HtmlPage(QStringView html);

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

    // The body element's text span; nullopt when the document has no body.
    [[nodiscard]] const std::optional<Span> &body() const { return m_body; }

private:
    std::optional<QString> m_authorMetaContent;
    QString m_text;
    QList<Span> m_paragraphs;
    QList<Span> m_divisions;
    std::optional<Span> m_body;
};
