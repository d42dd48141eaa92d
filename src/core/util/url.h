#pragma once

#include <QString>
#include <QUrl>

// `base` with `path` after its own path, so that a service reached through a
// gateway's prefix ("https://gateway.example/anthropic") keeps that prefix.
[[nodiscard]] inline QUrl withPath(const QUrl &base, const QString &path)
{
    QUrl url = base;
    QString prefix = base.path();
    while (prefix.endsWith(u'/'))
        prefix.chop(1);
    url.setPath(prefix + path);
    return url;
}
