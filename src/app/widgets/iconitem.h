#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QPainter;

// A line icon drawn on a 24-unit grid and scaled to the item, so icons are
// crisp at every size and take any theme colour: `Icon { name: "settings" }`.
class IconItem : public QQuickPaintedItem
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Icon)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    // Line width in grid units; the drawing is 24 units wide.
    Q_PROPERTY(qreal strokeWidth READ strokeWidth WRITE setStrokeWidth NOTIFY strokeWidthChanged)

public:
    explicit IconItem(QQuickItem *parent = nullptr);

    [[nodiscard]] const QString &name() const { return m_name; }
    void setName(const QString &name);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor &color);
    [[nodiscard]] qreal strokeWidth() const { return m_strokeWidth; }
    void setStrokeWidth(qreal width);

    void paint(QPainter *painter) override;

    // Whether `name` is one of the icons this item can draw.
    [[nodiscard]] static bool isKnown(const QString &name);
    // Draws the icon on the 24-unit grid with the painter's pen and brush.
    static bool draw(QPainter &painter, const QString &name, const QColor &color);

Q_SIGNALS:
    void nameChanged();
    void colorChanged();
    void strokeWidthChanged();

private:
    QString m_name;
    QColor m_color = Qt::black;
    qreal m_strokeWidth = 1.8;
};
