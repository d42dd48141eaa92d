#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The measures of the library's grid for a given width: as many columns as
// the width divided by 216 (a card of at most 200 and its spacing) rounded
// up, sharing the width equally, cards 16 apart with 16 around the grid,
// each card 0.58 as wide as it is high.
class BookGridLayout : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    // The whole width of the scrolling page; the grid keeps 16 on each side.
    Q_PROPERTY(qreal width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(int columns READ columns NOTIFY changed)
    Q_PROPERTY(qreal cardWidth READ cardWidth NOTIFY changed)
    Q_PROPERTY(qreal cardHeight READ cardHeight NOTIFY changed)
    Q_PROPERTY(qreal spacing READ spacing CONSTANT)
    Q_PROPERTY(qreal padding READ padding CONSTANT)

public:
    static constexpr qreal maxCardWidth = 200;
    static constexpr qreal gap = 16;
    static constexpr qreal aspectRatio = 0.58; // width / height

    explicit BookGridLayout(QObject *parent = nullptr);

    [[nodiscard]] qreal width() const { return m_width; }
    void setWidth(qreal width);
    [[nodiscard]] int columns() const { return m_columns; }
    [[nodiscard]] qreal cardWidth() const { return m_cardWidth; }
    [[nodiscard]] qreal cardHeight() const { return m_cardWidth / aspectRatio; }
    [[nodiscard]] static qreal spacing() { return gap; }
    [[nodiscard]] static qreal padding() { return gap; }

    // Left edge of a card in `column`, from the page's left edge.
    Q_INVOKABLE [[nodiscard]] qreal cardX(int column) const;

    [[nodiscard]] static int columnsFor(qreal availableWidth);

Q_SIGNALS:
    void changed();

private:
    qreal m_width = 0;
    int m_columns = 1;
    qreal m_cardWidth = 0;
};
