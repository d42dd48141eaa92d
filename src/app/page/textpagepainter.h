#pragma once

#include "pagination/readingstyle.h"

#include <QBasicTimer>
#include <QColor>
#include <QList>
#include <QPointF>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <utility>

class ReadingTextLayout;

// One page of reading text, drawn through the same layout the page
// calculator measures with, and highlighted line by line.
//
// The text is the page's display form laid out in the reading style
// (Literata at fontSize, lines lineHeight × fontSize apart) at the item's
// width less the left and right padding, its top-left corner at the left and
// top padding. Nothing is clipped; the bottom padding only leaves room.
//
// Highlighting: a long press (the pointer held still for the platform's
// press-and-hold time) highlights the line under it, and so does a mouse
// press that starts to drag; moving then highlights from that line to the
// line under the pointer; releasing reports the highlighted display text
// through textSelected, and the highlight stays. A tap removes the highlight
// without a report. A mouse's press is kept by the item from the start, so
// its drags never move a page view around it; a finger's is kept only once
// its long press begins, so a page view still turns pages by swiping. Touch
// reaches the item as the mouse events Qt makes of it, marked with the
// touch screen they came from.
class TextPagePainter : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    // The page's raw text; shown in its display form.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(qreal fontSize READ fontSize WRITE setFontSize NOTIFY fontSizeChanged)
    Q_PROPERTY(qreal lineHeight READ lineHeight WRITE setLineHeight NOTIFY lineHeightChanged)
    Q_PROPERTY(QColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(QColor selectionColor READ selectionColor WRITE setSelectionColor NOTIFY selectionColorChanged)
    Q_PROPERTY(qreal leftPadding READ leftPadding WRITE setLeftPadding NOTIFY paddingChanged)
    Q_PROPERTY(qreal topPadding READ topPadding WRITE setTopPadding NOTIFY paddingChanged)
    Q_PROPERTY(qreal rightPadding READ rightPadding WRITE setRightPadding NOTIFY paddingChanged)
    Q_PROPERTY(qreal bottomPadding READ bottomPadding WRITE setBottomPadding NOTIFY paddingChanged)
    Q_PROPERTY(bool indentFirstParagraph READ indentFirstParagraph WRITE setIndentFirstParagraph NOTIFY
                   indentFirstParagraphChanged)
    // Lines flush with both edges, each paragraph's last excepted.
    Q_PROPERTY(bool justify READ justify WRITE setJustify NOTIFY justifyChanged)
    // What is laid out and highlighted, for tests and diagnostics.
    Q_PROPERTY(int lineCount READ lineCount NOTIFY layoutChanged)
    Q_PROPERTY(bool hasSelection READ hasSelection NOTIFY selectionChanged)
    Q_PROPERTY(QString selectedText READ selectedText NOTIFY selectionChanged)

public:
    explicit TextPagePainter(QQuickItem *parent = nullptr);
    ~TextPagePainter() override;

    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] qreal fontSize() const { return m_fontSize; }
    void setFontSize(qreal size);
    [[nodiscard]] qreal lineHeight() const { return m_lineHeight; }
    void setLineHeight(qreal factor);
    [[nodiscard]] QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    [[nodiscard]] QColor selectionColor() const { return m_selectionColor; }
    void setSelectionColor(const QColor &color);
    [[nodiscard]] qreal leftPadding() const { return m_leftPadding; }
    void setLeftPadding(qreal padding);
    [[nodiscard]] qreal topPadding() const { return m_topPadding; }
    void setTopPadding(qreal padding);
    [[nodiscard]] qreal rightPadding() const { return m_rightPadding; }
    void setRightPadding(qreal padding);
    [[nodiscard]] qreal bottomPadding() const { return m_bottomPadding; }
    void setBottomPadding(qreal padding);
    [[nodiscard]] bool indentFirstParagraph() const { return m_indentFirstParagraph; }
    void setIndentFirstParagraph(bool indent);
    [[nodiscard]] bool justify() const { return m_justify; }
    void setJustify(bool justify);

    // The display form of the text; positions of lines and highlights count
    // in it.
    [[nodiscard]] const QString &processedText();
    // The reading style the text is laid out in.
    [[nodiscard]] ReadingStyle style() const;
    // The width the text is wrapped at.
    [[nodiscard]] qreal textWidth() const;
    // Laid-out lines of the display text at the text width.
    [[nodiscard]] int lineCount();
    // Where each laid-out line starts in the display text.
    [[nodiscard]] QList<int> lineStarts();

    // The highlighted range [first, second) of the display text.
    [[nodiscard]] std::optional<std::pair<int, int>> selection() const { return m_selection; }
    [[nodiscard]] bool hasSelection() const { return m_selection.has_value(); }
    [[nodiscard]] QString selectedText();
    // Removes the highlight, as a tap does.
    Q_INVOKABLE void clearSelection();
    // Highlights this passage of the display text where it first occurs,
    // as it was highlighted before, without reporting it; false when the
    // page does not hold it.
    Q_INVOKABLE bool selectPassage(const QString &passage);
    // The keyboard's highlight: whole lines from the first line of the
    // page, one more line for a positive step, one fewer for a negative
    // one. Reports the passage as a drag does, and gives the number of
    // lines now highlighted; 0 when none is left.
    Q_INVOKABLE int extendLineSelection(int step);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    // A long press or a mouse drag that highlighted something has ended.
    void textSelected(const QString &text);
    void textChanged();
    void fontSizeChanged();
    void lineHeightChanged();
    void textColorChanged();
    void selectionColorChanged();
    void paddingChanged();
    void indentFirstParagraphChanged();
    void justifyChanged();
    // The display text, the style or the text width changed.
    void layoutChanged();
    void selectionChanged();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseUngrabEvent() override;
    void timerEvent(QTimerEvent *event) override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

private:
    // The display text, its layout or the style changed: drop what was kept
    // for them, and the highlight, which no longer points at the same text.
    void invalidateCache();
    // The layout used for hit-testing, kept while the text width stays.
    ReadingTextLayout &hitLayout();
    // The range of the laid-out line under a point of the item.
    [[nodiscard]] std::optional<std::pair<int, int>> lineAtPoint(QPointF point);
    void setSelection(std::optional<std::pair<int, int>> selection);

    // The size or the padding changed: until the size rests, the page shows
    // its last painting stretched over the new size, rather than lay out
    // and draw its text again, in a texture made anew, at every passing
    // size.
    void sizeChanging();
    // What is drawn changed: the next paint draws it afresh.
    void dropSnapshot();
    // The text, laid out at this width, with the highlight.
    void drawText(QPainter *painter, qreal textWidth, QPointF topLeft);
    // Back to painting the text at the item's size.
    void endSizeChange();

    void onLongPressStart(QPointF point);
    void onLongPressMoveUpdate(QPointF point);
    void onLongPressEnd();
    void endGesture();

    QString m_text;
    qreal m_fontSize = 18;
    qreal m_lineHeight = 1.7;
    QColor m_textColor;
    QColor m_selectionColor;
    qreal m_leftPadding = 24;
    qreal m_topPadding = 24;
    qreal m_rightPadding = 24;
    qreal m_bottomPadding = 24;
    bool m_indentFirstParagraph = true;
    bool m_justify = false;

    std::optional<QString> m_cachedProcessedText;
    std::unique_ptr<ReadingTextLayout> m_cachedLayout;
    qreal m_cachedWidth = 0;

    // Where the page was last painted: its size, and the text's width and
    // top left corner then. While the size is changing, the page is drawn
    // as it was then, stretched, until the size has rested.
    struct Painted
    {
        QSizeF size;
        qreal textWidth = 0;
        QPointF topLeft;
    };
    std::optional<Painted> m_painted;
    bool m_sizeChanging = false;
    QBasicTimer m_settleTimer;

    std::optional<std::pair<int, int>> m_anchorLine;
    std::optional<std::pair<int, int>> m_selection;
    // Lines highlighted by the keys from the first line; 0 when the
    // highlight, if any, came otherwise.
    int m_keyLines = 0;

    // The press being followed: where it began and is now, whether it came
    // from a finger, whether it moved too far to be a long press or a tap,
    // and whether it is highlighting (a long press, or a mouse's drag).
    QBasicTimer m_holdTimer;
    bool m_pressed = false;
    bool m_byFinger = false;
    bool m_movedAway = false;
    bool m_highlighting = false;
    QPointF m_pressPoint;
    QPointF m_pointer;
};
