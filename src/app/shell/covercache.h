#pragma once

#include <QQmlNetworkAccessManagerFactory>
#include <QString>

// Gives the QML engine network access whose answers are kept on disk, so a
// cover image is downloaded once and then shown from the cache, also
// without a network. The engine may ask from its loader threads, so each
// call makes a manager of its own over the shared cache folder.
class CoverCacheFactory : public QQmlNetworkAccessManagerFactory
{
public:
    explicit CoverCacheFactory(QString directory);

    QNetworkAccessManager *create(QObject *parent) override;

    [[nodiscard]] const QString &directory() const { return m_directory; }
    // The folder used when none is given: "covers" in the app's cache folder.
    [[nodiscard]] static QString defaultDirectory();

private:
    const QString m_directory;
};
