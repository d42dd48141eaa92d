#pragma once

#include <QList>
#include <QString>
#include <QStringList>

class EpubArchive;

// One content document of the spine, in reading order.
struct EpubSpineItem
{
    // Its path inside the archive.
    QString path;
    QString mediaType;
    bool linear = true;
};

// What an EPUB's package document says of the book.
struct EpubPackage
{
    // The package document's path inside the archive.
    QString packagePath;
    // The main title; empty when the package names none.
    QString title;
    // The authors, as the package names them, in its order.
    QStringList authors;
    QString language;
    // Reading order: the linear items first, then those marked
    // linear="no" (see readEpubPackage).
    QList<EpubSpineItem> spine;
    // The navigation document (EPUB 3) and the NCX (EPUB 2); empty when
    // the package has none.
    QString navPath;
    QString ncxPath;
};

// META-INF/container.xml, then the package document it names, read from
// the archive. Throws BookRefused (booklimits.h) naming what is wrong: no
// container, no package document, XML that is not well-formed, an empty
// spine, a spine item missing from the archive, or content encrypted by
// DRM.
[[nodiscard]] EpubPackage readEpubPackage(EpubArchive &archive);

// The authors as a reader writes them: "A", "A and B", "A, B and C".
[[nodiscard]] QString joinedAuthors(const QStringList &authors);
