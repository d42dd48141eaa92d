/*
 * Makes a new network manager on each call, with a disk cache in the one configured folder capped
 * at 200 MB.
 */
#include "covercache.h"

#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkDiskCache>
#include <QStandardPaths>

using namespace Qt::StringLiterals;

namespace {
constexpr qint64 maximumCacheBytes = 200LL * 1024 * 1024;
}

CoverCacheFactory::CoverCacheFactory(QString directory) : m_directory(std::move(directory))
{}

QNetworkAccessManager *CoverCacheFactory::create(QObject *parent)
{
    auto *manager = new QNetworkAccessManager(parent);
    // The cache is parented to its manager, so it is deleted with it; the parent passed in owns
    // both.
    auto *cache = new QNetworkDiskCache(manager);
    cache->setCacheDirectory(m_directory);
    cache->setMaximumCacheSize(maximumCacheBytes);
    manager->setCache(cache);
    return manager;
}

QString CoverCacheFactory::defaultDirectory()
{
    return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(u"covers"_s);
}
