#pragma once

#include "models/book.h"

#include <QList>
#include <QString>

#include <utility>

// One paragraph of a book being parsed, with the styles over its text
// (positions in `text`, end exclusive).
struct StyledParagraph
{
    QString text;
    QList<StyleRange> styles = {};

    // The whole paragraph in one style.
    void styleWhole(StyleKind style, int level = 0) { styles.append({style, 0, text.size(), level}); }
};

// Gutenberg's plain-text italics, "_like this_", made italic ranges: the
// underscores are removed from the text. An underscore opens only at the
// start of a word and closes only at the end of one, so "snake_case" and a
// lone "_" stay as they are. Ranges already on the paragraph are moved to
// where their text now stands.
void takeUnderscoreItalics(StyledParagraph &paragraph);

// The paragraphs joined with "\n\n" into a book's content, their styles
// moved onto the content's positions and ordered.
struct JoinedParagraphs
{
    QString content;
    QList<StyleRange> styles;
};
[[nodiscard]] JoinedParagraphs joinStyledParagraphs(const QList<StyledParagraph> &paragraphs);

// Removes the given stretches of the text (ordered, not overlapping,
// positions end exclusive), then the whitespace left at either end; the
// styles move with their text, and those left empty are dropped.
void removeSpans(StyledParagraph &paragraph, const QList<std::pair<qsizetype, qsizetype>> &spans);
