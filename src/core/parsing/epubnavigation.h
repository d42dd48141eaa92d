#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One entry of an EPUB's own table of contents.
struct EpubNavEntry
{
    QString title;
    // The content document's path inside the archive.
    QString path;
    // The id the entry points to inside it; empty for its start.
    QString fragment;
    // 0 for a top-level entry, 1 for one nested in it, ...
    int depth = 0;
};

// The entries of an EPUB 3 navigation document's "toc" nav, in order.
// `path` is the document's own path, against which links resolve. Nothing
// for a document that is not well-formed or has no such nav.
[[nodiscard]] QList<EpubNavEntry> readNavDocument(const QByteArray &bytes, const QString &path);
// The same from an EPUB 2 NCX's navMap.
[[nodiscard]] QList<EpubNavEntry> readNcx(const QByteArray &bytes, const QString &path);
