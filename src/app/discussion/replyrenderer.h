#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

// The companion's replies as rich text that can be shown without a single
// network request. A reply is shaped partly by the book's own text, so a
// Markdown image or an HTML <img> in it could send the discussion to any
// host if the text view fetched it. Here every image becomes its alt text
// (its address when it has none), shown as a link that is never followed,
// and every background image is dropped, before the text view sees it.
class ReplyRenderer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    explicit ReplyRenderer(QObject *parent = nullptr);

    // GitHub-flavoured Markdown, inline HTML included, as HTML for a rich
    // text view: no image and nothing else that refers to an outside
    // resource. Links take `linkColor`.
    [[nodiscard]] static QString toHtml(const QString &markdown, const QColor &linkColor);

    Q_INVOKABLE [[nodiscard]] QString render(const QString &markdown, const QColor &linkColor) const;

    // A reply still being written, cut at any point: a code fence it has
    // opened but not yet closed is closed, so the text after the fence does
    // not flip between code and prose as it grows.
    [[nodiscard]] static QString toHtmlGrowing(const QString &markdown, const QColor &linkColor);
    Q_INVOKABLE [[nodiscard]] QString renderGrowing(const QString &markdown, const QColor &linkColor) const;
};
