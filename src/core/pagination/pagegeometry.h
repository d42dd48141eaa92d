#pragma once

#include <QMarginsF>
#include <QSizeF>
#include <QtGlobal>

struct ReadingStyle;

// The area a page's text is measured in, and the rough page capacity that
// bounds the search for each page break.
struct PageGeometry
{
    // Viewport minus padding, but never less than one estimated character
    // (half the font size) wide and one line tall: a smaller area cannot hold
    // any text, and is measured as the smallest one that holds one character
    // of one line, so that every page still advances by at least a character.
    double contentWidth = 0;
    double contentHeight = 0;
    // floor(width ÷ (font size × 0.5)) and floor(height ÷ line pitch).
    qsizetype charsPerLine = 0;
    qsizetype linesPerPage = 0;
    // charsPerLine × linesPerPage, at least 1.
    qsizetype estimate = 0;

    [[nodiscard]] static PageGeometry of(const QMarginsF &padding, const ReadingStyle &style,
                                         const QSizeF &viewport);
};
