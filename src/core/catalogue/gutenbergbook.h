#pragma once

#include "util/json.h"

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// One entry of the Project Gutenberg catalogue. Immutable once read.
struct GutenbergBook
{
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString title MEMBER title CONSTANT)
    Q_PROPERTY(QString author MEMBER author CONSTANT)
    Q_PROPERTY(QString coverUrl READ coverUrlOrEmpty CONSTANT)
    Q_PROPERTY(QStringList formats MEMBER formats CONSTANT)

public:
    QString id;
    QString title;
    QString author;
    std::optional<QString> coverUrl;
    QStringList formats; // MIME types of the available files, in catalogue order

    // Reads one result object of a catalogue listing. Throws TypeError when
    // the object, "id", "title", "authors" (or its first element and its
    // "name"), "formats" or its "image/jpeg" value has the wrong JSON kind.
    [[nodiscard]] static GutenbergBook fromJson(const Json &object);

    // The book file site everyone uses; tests point elsewhere.
    [[nodiscard]] static QUrl defaultBookSite();

    // The plain-text file: the UTF-8 file when the catalogue lists exactly
    // "text/plain; charset=utf-8", else the plain file when it lists exactly
    // "text/plain", else the file every book has in the cache.
    [[nodiscard]] QString textPath() const;
    [[nodiscard]] QString htmlPath() const;
    [[nodiscard]] QUrl textUrl(const QUrl &bookSite = defaultBookSite()) const;
    [[nodiscard]] QUrl htmlUrl(const QUrl &bookSite = defaultBookSite()) const;

    [[nodiscard]] QString coverUrlOrEmpty() const { return coverUrl.value_or(QString()); }

    [[nodiscard]] bool operator==(const GutenbergBook &other) const = default;
};

Q_DECLARE_METATYPE(GutenbergBook)
