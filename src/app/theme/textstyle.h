#pragma once

#include <QColor>
#include <QFont>
#include <QObject>
#include <QtQml/qqmlregistration.h>

// One style of the type scale: the font, its colour, and the height of a
// line in pixels (0 keeps the font's own line height).
struct TextStyle
{
    Q_GADGET
    QML_VALUE_TYPE(textStyle)
    Q_PROPERTY(QFont font MEMBER font)
    Q_PROPERTY(QColor color MEMBER color)
    Q_PROPERTY(qreal lineHeight MEMBER lineHeight)

public:
    QFont font;
    QColor color;
    qreal lineHeight = 0;

    friend bool operator==(const TextStyle &, const TextStyle &) = default;
};
