#pragma once

#include <QColor>
#include <QString>

#include <functional>
#include <map>

class QPainter;

// Every line icon of the app, by name, drawn on a 24-unit grid with the
// painter's pen (and, for dots and fills, the colour given).
using IconDrawing = std::function<void(QPainter &, const QColor &)>;

[[nodiscard]] const std::map<QString, IconDrawing> &iconDrawings();

// The icons of the discussion, kept in a file of their own.
void addMessageIcons(std::map<QString, IconDrawing> &table);
