#pragma once

#include "catalogue/gutenbergbook.h"
#include "catalogue/httptext.h"
#include "models/book.h"
#include "parsing/booklimits.h"
#include "parsing/bookparserservice.h"
#include "util/failure.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>

class QNetworkAccessManager;

// The catalogue could not be reached at all (no network, a name that does
// not resolve): the reader may add a book from a file instead.
class CatalogueUnreachable : public Failure
{
public:
    using Failure::Failure;
};

// Client of the Project Gutenberg catalogue and of its book file site.
// Holds no state beyond its addresses and its own book parser; every call
// goes to the network. The network manager must outlive the service, and the service
// every task it has started.
class GutenbergService
{
public:
    // How long a request may go on before it is aborted and fails.
    struct Timeouts
    {
        // A listing is one small JSON answer: the whole of it, redirects
        // included, within this time.
        std::chrono::milliseconds listing{30'000};
        // A book is megabytes that a slow line may take minutes to bring,
        // so a download fails only after this long without a byte arriving.
        std::chrono::milliseconds downloadSilence{60'000};
    };

    // How large an answer may be. A larger one is aborted as soon as its
    // declared length or the bytes received pass the cap, and fails.
    struct SizeCaps
    {
        // A book file: the book parser's own limit on a book's text (a byte
        // never decodes to more than one character), twenty times War and
        // Peace.
        qint64 book = booklimits::maxTextLength;
        // A listing page: its 32 entries come to under 100 kB.
        qint64 listing = 4 * 1024 * 1024;
    };

    explicit GutenbergService(QNetworkAccessManager &network, QUrl catalogue = defaultCatalogue(),
                              QUrl bookSite = GutenbergBook::defaultBookSite());
    GutenbergService(QNetworkAccessManager &network, QUrl catalogue, QUrl bookSite, Timeouts timeouts);
    GutenbergService(QNetworkAccessManager &network, QUrl catalogue, QUrl bookSite, Timeouts timeouts,
                     SizeCaps caps);

    // What the reader is told when a server cannot be reached at all.
    static constexpr const char *catalogueUnreachableMessage =
        "The Project Gutenberg catalogue cannot be reached. Check that this computer is connected to the "
        "internet, then try again.";
    static constexpr const char *bookSiteUnreachableMessage =
        "The Project Gutenberg book site cannot be reached. Check that this computer is connected to the "
        "internet, then try again.";

    // The failure messages of requests that ran out of time.
    static constexpr const char *listingTimeoutMessage =
        "Request timeout - the catalogue took too long to respond";
    static constexpr const char *downloadTimeoutMessage =
        "Request timeout - the book download stopped making progress";

    [[nodiscard]] static QUrl defaultCatalogue();

    [[nodiscard]] const QUrl &catalogue() const { return m_catalogue; }
    [[nodiscard]] const QUrl &bookSite() const { return m_bookSite; }

    // The first page of the popular listing. Throws Failure, and
    // CatalogueUnreachable when the catalogue cannot be reached at all.
    [[nodiscard]] QCoro::Task<QList<GutenbergBook>> getPopularBooks() const;
    // The first page of a search; `query` is trimmed and not empty. Throws
    // as getPopularBooks.
    [[nodiscard]] QCoro::Task<QList<GutenbergBook>> search(QString query) const;
    // The book's plain text, or its HTML when that fails, as a library book.
    // Throws Failure, also when what arrived is not a book: a web page in
    // place of the plain text, binary data, or nothing readable.
    [[nodiscard]] QCoro::Task<Book> downloadBook(GutenbergBook book) const;

private:
    enum class Server { catalogue, bookSite };
    // A GET whose failure to reach the server is said in plain words.
    [[nodiscard]] QCoro::Task<HttpTextResponse> get(QUrl url, http::TimeLimit limit, http::SizeLimit size,
                                                    Server server) const;
    [[nodiscard]] QCoro::Task<QList<GutenbergBook>> fetchListing(QUrl url, QString failurePrefix) const;
    // The parser's book, its refusal made a download failure.
    [[nodiscard]] QCoro::Task<Book> parse(bool html, QString body, QString title) const;

    QNetworkAccessManager &m_network;
    QUrl m_catalogue;
    QUrl m_bookSite;
    Timeouts m_timeouts;
    SizeCaps m_caps;
    BookParserService m_parser; // a parser of its own, not shared
};
