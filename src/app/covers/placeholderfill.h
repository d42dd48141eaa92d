#pragma once

#include "covers/roundeditem.h"

#include <QColor>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class SharedPictures;

// The drawn cover of a book without a cover image: a gradient from the
// top left to the bottom right corner, and the letter to set over it.
// Placeholders of the same size and colours show one picture, drawn once
// per window, rather than each painting its own.
class PlaceholderFill : public RoundedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor startColor READ startColor WRITE setStartColor NOTIFY colorsChanged)
    Q_PROPERTY(QColor endColor READ endColor WRITE setEndColor NOTIFY colorsChanged)
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)
    Q_PROPERTY(QString letter READ letter NOTIFY titleChanged)

public:
    explicit PlaceholderFill(QQuickItem *parent = nullptr);

    [[nodiscard]] QColor startColor() const { return m_start; }
    void setStartColor(const QColor &color);
    [[nodiscard]] QColor endColor() const { return m_end; }
    void setEndColor(const QColor &color);
    [[nodiscard]] const QString &title() const { return m_title; }
    void setTitle(const QString &title);
    [[nodiscard]] QString letter() const { return letterFor(m_title); }

    // The first character of the title in upper case, or "?" for an empty
    // title. A character is what the reader sees as one, so a letter made of
    // two code units (or with an accent) is never cut in half.
    [[nodiscard]] static QString letterFor(const QString &title);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void colorsChanged();
    void titleChanged();

protected:
    QSGNode *updatePaintNode(QSGNode *old, UpdatePaintNodeData *data) override;
    void itemChange(ItemChange change, const ItemChangeData &value) override;

private:
    QPointer<SharedPictures> m_pictures; // the window's, while the item is in one
    QColor m_start;
    QColor m_end;
    QString m_title;
};
