#pragma once

#include "catalogue/gutenbergbook.h"
#include "models/book.h"
#include "parsing/bookparserservice.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

class QNetworkAccessManager;

// Client of the Project Gutenberg catalogue and of its book file site.
// Holds no state beyond its addresses and its own book parser; every call
// goes to the network. The network manager must outlive the service, and the service
// every task it has started.
class GutenbergService
{
public:
    explicit GutenbergService(QNetworkAccessManager &network, QUrl catalogue = defaultCatalogue(),
                              QUrl bookSite = GutenbergBook::defaultBookSite());

    [[nodiscard]] static QUrl defaultCatalogue();

    [[nodiscard]] const QUrl &catalogue() const { return m_catalogue; }
    [[nodiscard]] const QUrl &bookSite() const { return m_bookSite; }

    // The first page of the popular listing. Throws Failure.
    [[nodiscard]] QCoro::Task<QList<GutenbergBook>> getPopularBooks() const;
    // The first page of a search; `query` is trimmed and not empty. Throws Failure.
    [[nodiscard]] QCoro::Task<QList<GutenbergBook>> search(QString query) const;
    // The book's plain text, or its HTML when that fails, as a library book.
    // Throws Failure.
    [[nodiscard]] QCoro::Task<Book> downloadBook(GutenbergBook book) const;

private:
    [[nodiscard]] QCoro::Task<QList<GutenbergBook>> fetchListing(QUrl url, QString failurePrefix) const;

    QNetworkAccessManager &m_network;
    QUrl m_catalogue;
    QUrl m_bookSite;
    BookParserService m_parser; // a parser of its own, not shared
};
