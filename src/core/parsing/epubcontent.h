#pragma once

#include "styledparagraph.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <utility>

// One XHTML content document of an EPUB as blocks of styled text, read the
// way the HTML import reads a page (htmlblocks.h).
struct EpubDocumentText
{
    QList<StyledParagraph> paragraphs;
    // Element ids, each with the index of the paragraph its text begins
    // (paragraphs.size() for an id after the last text).
    QList<std::pair<QString, qsizetype>> anchors;
    // The publisher's marked boilerplate (Gutenberg's header and licence).
    QStringList boilerplate;
    QString documentTitle;
    // False when the document was not well-formed XML and was read by the
    // HTML parser instead.
    bool readAsXml = true;
};

// Reads a content document as XML, so that empty elements ("<a id="x"/>",
// "<div/>") close where XML says, entities and CDATA resolve and namespaced
// attributes are seen. Left out beside what the HTML import leaves out:
// page-break markers, the edition's own furniture (epub:type imprint,
// colophon, copyright-page), a title page (titlepage, halftitlepage) whose
// words are all among `titleWords` (the book's title and authors, lower
// case), and SVG drawings. A document that is not well-formed is read by
// the HTML parser instead. Throws BookRefused for a document past the HTML
// import's limits (booklimits.h).
[[nodiscard]] EpubDocumentText readEpubDocument(const QByteArray &bytes,
                                                const QSet<QString> &titleWords = {});

// The words of a text as titleWords holds them: letters and digits,
// lower-cased.
[[nodiscard]] QSet<QString> wordsOf(const QString &text);
