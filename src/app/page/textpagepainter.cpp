#include "textpagepainter.h"

// Being written: only the properties work yet; nothing is drawn.

TextPagePainter::TextPagePainter(QQuickItem *parent) : QQuickPaintedItem(parent) {}

void TextPagePainter::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}

void TextPagePainter::setFontSize(qreal size)
{
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    Q_EMIT fontSizeChanged();
}

void TextPagePainter::setLineHeight(qreal factor)
{
    if (factor == m_lineHeight)
        return;
    m_lineHeight = factor;
    Q_EMIT lineHeightChanged();
}

void TextPagePainter::setTextColor(const QColor &color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    Q_EMIT textColorChanged();
}

void TextPagePainter::setSelectionColor(const QColor &color)
{
    if (color == m_selectionColor)
        return;
    m_selectionColor = color;
    Q_EMIT selectionColorChanged();
}

void TextPagePainter::setLeftPadding(qreal padding)
{
    m_leftPadding = padding;
    Q_EMIT paddingChanged();
}

void TextPagePainter::setTopPadding(qreal padding)
{
    m_topPadding = padding;
    Q_EMIT paddingChanged();
}

void TextPagePainter::setRightPadding(qreal padding)
{
    m_rightPadding = padding;
    Q_EMIT paddingChanged();
}

void TextPagePainter::setBottomPadding(qreal padding)
{
    m_bottomPadding = padding;
    Q_EMIT paddingChanged();
}

void TextPagePainter::setIndentFirstParagraph(bool indent)
{
    if (indent == m_indentFirstParagraph)
        return;
    m_indentFirstParagraph = indent;
    Q_EMIT indentFirstParagraphChanged();
}

void TextPagePainter::paint(QPainter *) {}
