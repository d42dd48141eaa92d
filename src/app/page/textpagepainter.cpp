#include "textpagepainter.h"

#include "fonts/appfonts.h"
#include "pagination/displaytext.h"
#include "pagination/readingtextlayout.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QStyleHints>

#include <algorithm>
#include <cmath>

namespace {

// How long the size must rest before a page shows its text laid out at the
// new size. Longer than the reader waits before it measures the pages for a
// new size, so that pages about to be replaced by newly measured ones are
// never laid out and drawn at the sizes a window passes through.
constexpr int settleMs = 750;

} // namespace

TextPagePainter::TextPagePainter(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    // Glyph edges smoothed, nothing under the text but the page behind it;
    // the painted image follows the window's device pixel ratio.
    setAntialiasing(true);
    setFillColor(Qt::transparent);
    setOpaquePainting(false);
    setAcceptedMouseButtons(Qt::LeftButton);
    // Here rather than from the painting thread on first use.
    AppFonts::registerAll();
}

TextPagePainter::~TextPagePainter() = default;

void TextPagePainter::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    invalidateCache();
    Q_EMIT textChanged();
}

void TextPagePainter::setFontSize(qreal size)
{
    if (size == m_fontSize)
        return;
    m_fontSize = size;
    invalidateCache();
    Q_EMIT fontSizeChanged();
}

void TextPagePainter::setLineHeight(qreal factor)
{
    if (factor == m_lineHeight)
        return;
    m_lineHeight = factor;
    invalidateCache();
    Q_EMIT lineHeightChanged();
}

void TextPagePainter::setTextColor(const QColor &color)
{
    if (color == m_textColor)
        return;
    m_textColor = color;
    dropSnapshot();
    update();
    Q_EMIT textColorChanged();
}

void TextPagePainter::setSelectionColor(const QColor &color)
{
    if (color == m_selectionColor)
        return;
    m_selectionColor = color;
    if (m_selection) {
        dropSnapshot();
        update();
    }
    Q_EMIT selectionColorChanged();
}

// The padding moves or rewraps the text but leaves it the same text: the
// highlight stays, and the hit-testing layout is redone only for a new width.
void TextPagePainter::setLeftPadding(qreal padding)
{
    if (padding == m_leftPadding)
        return;
    m_leftPadding = padding;
    sizeChanging();
    update();
    Q_EMIT layoutChanged();
    Q_EMIT paddingChanged();
}

void TextPagePainter::setTopPadding(qreal padding)
{
    if (padding == m_topPadding)
        return;
    m_topPadding = padding;
    sizeChanging();
    update();
    Q_EMIT paddingChanged();
}

void TextPagePainter::setRightPadding(qreal padding)
{
    if (padding == m_rightPadding)
        return;
    m_rightPadding = padding;
    sizeChanging();
    update();
    Q_EMIT layoutChanged();
    Q_EMIT paddingChanged();
}

void TextPagePainter::setBottomPadding(qreal padding)
{
    // Nothing is clipped, so the bottom padding changes nothing drawn.
    if (padding == m_bottomPadding)
        return;
    m_bottomPadding = padding;
    Q_EMIT paddingChanged();
}

void TextPagePainter::setIndentFirstParagraph(bool indent)
{
    if (indent == m_indentFirstParagraph)
        return;
    m_indentFirstParagraph = indent;
    invalidateCache();
    Q_EMIT indentFirstParagraphChanged();
}

void TextPagePainter::setJustify(bool justify)
{
    if (justify == m_justify)
        return;
    m_justify = justify;
    // The lines stay where they are; the words on them move, and so do the
    // places a highlight covers.
    invalidateCache();
    Q_EMIT justifyChanged();
}

void TextPagePainter::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() != oldGeometry.size()) {
        sizeChanging();
        update();
    }
    if (newGeometry.width() != oldGeometry.width())
        Q_EMIT layoutChanged();
}

void TextPagePainter::sizeChanging()
{
    if (!m_painted)
        return; // nothing painted yet: the first painting is at the new size
    if (!m_sizeChanging) {
        // The texture keeps its size, stretched over the new size: a new
        // one at every passing size costs far more than drawing the page,
        // and the text is laid out as it was, not at every passing width.
        // In points, as the item's own size: the window's pixel ratio is
        // applied to it.
        setTextureSize(m_painted->size.toSize());
        m_sizeChanging = true;
    }
    m_settleTimer.start(settleMs, this);
}

void TextPagePainter::dropSnapshot()
{
    m_painted.reset();
    endSizeChange();
}

void TextPagePainter::endSizeChange()
{
    if (m_sizeChanging) {
        m_sizeChanging = false;
        setTextureSize(QSize()); // back to following the item's size
    }
    m_settleTimer.stop();
}

void TextPagePainter::invalidateCache()
{
    dropSnapshot();
    m_cachedProcessedText.reset();
    m_cachedLayout.reset();
    m_cachedWidth = 0;
    m_anchorLine.reset();
    m_keyLines = 0;
    const bool hadSelection = m_selection.has_value();
    m_selection.reset();
    update();
    Q_EMIT layoutChanged();
    if (hadSelection)
        Q_EMIT selectionChanged();
}

const QString &TextPagePainter::processedText()
{
    if (!m_cachedProcessedText)
        m_cachedProcessedText = processTextForDisplay(m_text, m_indentFirstParagraph);
    return *m_cachedProcessedText;
}

ReadingStyle TextPagePainter::style() const
{
    return ReadingStyle{AppFonts::literata(), m_fontSize, m_lineHeight, m_justify};
}

qreal TextPagePainter::textWidth() const
{
    return std::max<qreal>(0, width() - m_leftPadding - m_rightPadding);
}

ReadingTextLayout &TextPagePainter::hitLayout()
{
    const qreal width = textWidth();
    if (!m_cachedLayout || m_cachedWidth != width) {
        m_cachedLayout = std::make_unique<ReadingTextLayout>(processedText(), style(), width);
        m_cachedLayout->addAllLines();
        m_cachedWidth = width;
    }
    return *m_cachedLayout;
}

int TextPagePainter::lineCount()
{
    return hitLayout().lineCount();
}

QList<int> TextPagePainter::lineStarts()
{
    ReadingTextLayout &layout = hitLayout();
    QList<int> starts;
    starts.reserve(layout.lineCount());
    for (int line = 0; line < layout.lineCount(); ++line)
        starts.append(layout.lineStart(line));
    return starts;
}

QString TextPagePainter::selectedText()
{
    if (!m_selection)
        return {};
    return processedText().mid(m_selection->first, m_selection->second - m_selection->first);
}

void TextPagePainter::paint(QPainter *painter)
{
    if (m_sizeChanging && m_painted && !m_painted->size.isEmpty()) {
        // The texture keeps the size it had, stretched over the item: the
        // page drawn at the size it was painted at fills it as it did.
        painter->save();
        painter->scale(width() / m_painted->size.width(), height() / m_painted->size.height());
        drawText(painter, m_painted->textWidth, m_painted->topLeft);
        painter->restore();
        return;
    }
    const QPointF topLeft(m_leftPadding, m_topPadding);
    drawText(painter, textWidth(), topLeft);
    m_painted = Painted{size(), textWidth(), topLeft};
}

void TextPagePainter::drawText(QPainter *painter, qreal textWidth, QPointF topLeft)
{
    // Painting may run on the scene graph's render thread (with this
    // thread waiting), so it lays the text out afresh there rather than
    // share the hit-testing layout, whose fonts belong to this thread.
    // Same text, style and width: the same lines.
    ReadingTextLayout layout(processedText(), style(), textWidth);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setRenderHint(QPainter::TextAntialiasing);
    if (m_selection) {
        for (const QRectF &rect : layout.rangeRects(m_selection->first, m_selection->second))
            painter->fillRect(rect.translated(topLeft), m_selectionColor);
    }
    painter->setPen(m_textColor);
    layout.draw(painter, topLeft);
}

std::optional<std::pair<int, int>> TextPagePainter::lineAtPoint(QPointF point)
{
    ReadingTextLayout &layout = hitLayout();
    const int line = layout.lineAt(point.y() - m_topPadding);
    if (line < 0)
        return std::nullopt;
    return layout.lineRange(line);
}

void TextPagePainter::setSelection(std::optional<std::pair<int, int>> selection)
{
    // An empty range (a page without text) highlights nothing.
    if (selection && selection->first >= selection->second)
        selection.reset();
    if (selection == m_selection)
        return;
    m_selection = selection;
    dropSnapshot();
    update();
    Q_EMIT selectionChanged();
}

void TextPagePainter::clearSelection()
{
    m_anchorLine.reset();
    m_keyLines = 0;
    setSelection(std::nullopt);
}

bool TextPagePainter::selectPassage(const QString &passage)
{
    const int at = passage.isEmpty() ? -1 : int(processedText().indexOf(passage));
    if (at < 0)
        return false;
    m_anchorLine.reset();
    m_keyLines = 0;
    setSelection(std::pair(at, at + int(passage.size())));
    return true;
}

int TextPagePainter::extendLineSelection(int step)
{
    ReadingTextLayout &layout = hitLayout();
    const int lines = layout.lineCount();
    if (lines == 0)
        return 0;
    m_anchorLine.reset();
    m_keyLines = std::clamp(m_keyLines + step, 0, lines);
    if (m_keyLines == 0) {
        setSelection(std::nullopt);
        return 0;
    }
    setSelection(std::pair(layout.lineRange(0).first, layout.lineRange(m_keyLines - 1).second));
    if (m_selection)
        Q_EMIT textSelected(selectedText());
    return m_keyLines;
}

void TextPagePainter::onLongPressStart(QPointF point)
{
    m_keyLines = 0;
    m_anchorLine = lineAtPoint(point);
    setSelection(m_anchorLine);
}

void TextPagePainter::onLongPressMoveUpdate(QPointF point)
{
    if (!m_anchorLine)
        return;
    const auto line = lineAtPoint(point);
    if (!line)
        return;
    setSelection(
        std::pair(std::min(m_anchorLine->first, line->first), std::max(m_anchorLine->second, line->second)));
}

void TextPagePainter::onLongPressEnd()
{
    if (m_selection)
        Q_EMIT textSelected(selectedText());
}

namespace {

// A finger is imprecise and its drag is how pages are turned; a mouse, a
// touchpad's pointer or a pen points at text, and its drag highlights it.
bool isFinger(const QMouseEvent *event)
{
    const QPointingDevice *device = event->pointingDevice();
    return device && device->type() == QInputDevice::DeviceType::TouchScreen;
}

} // namespace

void TextPagePainter::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // Taking the press brings the moves and the release here. A finger's
    // press leaves a page view around the item free to take the pointer
    // over while it moves, since the grab is kept only once the long press
    // has begun; a mouse's press is kept from the start, since its drags
    // highlight and never turn the page.
    m_pressed = true;
    m_movedAway = false;
    m_highlighting = false;
    m_byFinger = isFinger(event);
    m_pressPoint = m_pointer = event->position();
    m_holdTimer.start(QGuiApplication::styleHints()->mousePressAndHoldInterval(), this);
    setKeepMouseGrab(!m_byFinger);
    event->accept();
}

void TextPagePainter::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_pressed) {
        event->ignore();
        return;
    }
    m_pointer = event->position();
    if (m_highlighting) {
        onLongPressMoveUpdate(m_pointer);
        return;
    }
    const int threshold = QGuiApplication::styleHints()->startDragDistance();
    const QPointF moved = m_pointer - m_pressPoint;
    if (!m_movedAway && (std::abs(moved.x()) > threshold || std::abs(moved.y()) > threshold)) {
        m_movedAway = true;
        m_holdTimer.stop();
        if (!m_byFinger) {
            // The drag highlights from the line where it began, as a long
            // press there would have.
            m_highlighting = true;
            onLongPressStart(m_pressPoint);
            onLongPressMoveUpdate(m_pointer);
        }
    }
}

void TextPagePainter::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_pressed || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    m_pointer = event->position();
    if (m_highlighting) {
        onLongPressMoveUpdate(m_pointer);
        onLongPressEnd();
    } else if (!m_movedAway) {
        clearSelection();
    }
    endGesture();
}

void TextPagePainter::mouseUngrabEvent()
{
    // Another item took the pointer (a page view's swipe), or the window
    // lost it. A highlight already under way ends where it was: what is
    // highlighted is what the reader gets.
    if (m_highlighting)
        onLongPressEnd();
    endGesture();
}

void TextPagePainter::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_settleTimer.timerId()) {
        // The size has rested: the text is laid out at it.
        endSizeChange();
        update();
        return;
    }
    if (event->timerId() != m_holdTimer.timerId()) {
        QQuickPaintedItem::timerEvent(event);
        return;
    }
    m_holdTimer.stop();
    if (!m_pressed || m_movedAway)
        return;
    m_highlighting = true;
    // From here on the drag is this item's, not a swipe of the page view.
    setKeepMouseGrab(true);
    onLongPressStart(m_pointer);
}

void TextPagePainter::endGesture()
{
    m_holdTimer.stop();
    m_pressed = false;
    m_movedAway = false;
    m_highlighting = false;
    setKeepMouseGrab(false);
}
