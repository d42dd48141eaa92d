/*
 * Fetches catalogue listings and book files over HTTP and turns them into GutenbergBook lists and
 * library books. Every request goes through get, which applies a time and a size limit and puts an
 * unreachable server in plain words. downloadBook tries the plain text first and the HTML file
 * second, checks the text before and after parsing, and builds the Book from the catalogue's data
 * and the parsed content.
 */
#include "gutenbergservice.h"

#include "httptext.h"
#include "parsing/booktextcheck.h"
#include "parsing/textclasses.h"
#include "util/failure.h"
#include "util/url.h"
#include "util/uuid.h"

using namespace Qt::StringLiterals;

namespace {

QList<GutenbergBook> readListing(const QString &body)
{
    // A single malformed entry throws from GutenbergBook::fromJson and fails the whole listing; it
    // is not skipped.
    const Json document = json::parse(json::toStd(body));
    const Json &results = json::requireArray(json::requireObject(document, "response"), "results");
    QList<GutenbergBook> books;
    books.reserve(qsizetype(results.size()));
    for (const Json &entry : results)
        books.append(GutenbergBook::fromJson(entry));
    return books;
}

// The book site answers some missing files with its own web page and a
// status of 200; parsed as plain text, that page would become a book of
// markup.
bool isWebPage(const QString &body)
{
    QStringView start = textclasses::trimmed(body);
    if (start.startsWith(QChar(0xFEFF)))
        start = textclasses::trimmed(start.sliced(1));
    return start.startsWith(u"<!doctype html", Qt::CaseInsensitive) ||
           start.startsWith(u"<html", Qt::CaseInsensitive);
}

[[noreturn]] void refuseDownload(const QString &problem)
{
    throw Failure(u"Failed to download book: the file received "_s + problem);
}

// "64 MB" for a whole number of mebibytes, else the bytes.
QString sizeText(qint64 bytes)
{
    // The default listing cap of 4194304 bytes divides evenly by 1048576 and gives "4 MB"; 1500000
    // gives "1500000 bytes".
    constexpr qint64 mebibyte = 1024 * 1024;
    if (bytes % mebibyte == 0)
        return QString::number(bytes / mebibyte) + u" MB"_s;
    return QString::number(bytes) + u" bytes"_s;
}

} // namespace

// Each shorter constructor passes default Timeouts and SizeCaps to the next, so the defaults live
// only in those structs.
GutenbergService::GutenbergService(QNetworkAccessManager &network, QUrl catalogue, QUrl bookSite)
    : GutenbergService(network, std::move(catalogue), std::move(bookSite), Timeouts{})
{}

GutenbergService::GutenbergService(QNetworkAccessManager &network, QUrl catalogue, QUrl bookSite,
                                   Timeouts timeouts)
    : GutenbergService(network, std::move(catalogue), std::move(bookSite), timeouts, SizeCaps{})
{}

GutenbergService::GutenbergService(QNetworkAccessManager &network, QUrl catalogue, QUrl bookSite,
                                   Timeouts timeouts, SizeCaps caps)
    : m_network(network), m_catalogue(std::move(catalogue)), m_bookSite(std::move(bookSite)),
      m_timeouts(timeouts), m_caps(caps)
{}

QUrl GutenbergService::defaultCatalogue()
{
    return QUrl(u"https://gutendex.com"_s);
}

QCoro::Task<QList<GutenbergBook>> GutenbergService::getPopularBooks() const
{
    // setQuery replaces any query that the catalogue address itself carries.
    QUrl url = withPath(m_catalogue, u"/books"_s);
    url.setQuery(u"sort=popular"_s);
    co_return co_await fetchListing(url, u"Failed to fetch popular books: "_s);
}

QCoro::Task<QList<GutenbergBook>> GutenbergService::search(QString query) const
{
    QUrl url = withPath(m_catalogue, u"/books"_s);
    // The query is form-encoded here and set in StrictMode, so QUrl takes it as already encoded.
    // Only the first page is requested.
    url.setQuery(QString::fromLatin1("search=" + http::formEncode(query) + "&page=1"), QUrl::StrictMode);
    co_return co_await fetchListing(url, u"Failed to search Gutenberg: "_s);
}

QCoro::Task<QList<GutenbergBook>> GutenbergService::fetchListing(QUrl url, QString failurePrefix) const
{
    // Named, not temporaries: see CONTRIBUTING.md, Coroutines.
    const http::TimeLimit limit{m_timeouts.listing, http::TimeLimit::Measure::Overall,
                                QString::fromLatin1(listingTimeoutMessage)};
    const http::SizeLimit size{m_caps.listing, failurePrefix + u"the catalogue's answer is larger than "_s +
                                                   sizeText(m_caps.listing)};
    const HttpTextResponse response = co_await get(url, limit, size, Server::catalogue);
    // Any other status fails with the bare number, e.g. "Failed to fetch popular books: 503".
    if (response.status != 200)
        throw Failure(failurePrefix + QString::number(response.status));
    co_return readListing(response.body);
}

QCoro::Task<HttpTextResponse> GutenbergService::get(QUrl url, http::TimeLimit limit, http::SizeLimit size,
                                                    Server server) const
{
    // The task is created outside the try and awaited inside it. Only http::Unreachable is caught;
    // every other exception, a limit's included, passes on unchanged.
    QCoro::Task<HttpTextResponse> request = http::getText(m_network, url, limit, size);
    std::optional<HttpTextResponse> answered;
    try {
        answered = co_await std::move(request);
    } catch (const http::Unreachable &) {
        // The network client's own words stay out of sight; thrown below,
        // outside the handler.
    }
    // The catalogue's own type lets the notifier mark its state unreachable; the book site gives a
    // plain Failure.
    if (!answered && server == Server::catalogue)
        throw CatalogueUnreachable(QString::fromLatin1(catalogueUnreachableMessage));
    if (!answered)
        throw Failure(QString::fromLatin1(bookSiteUnreachableMessage));
    HttpTextResponse response = std::move(*answered);
    co_return response;
}

QCoro::Task<Book> GutenbergService::parse(bool html, QString body, QString title) const
{
    // A BookRefused is turned into a download failure once the handler has ended; other exceptions
    // pass through.
    QCoro::Task<Book> parsing = html ? m_parser.parseHtml(std::move(body), std::move(title))
                                     : m_parser.parsePlainText(std::move(body), std::move(title));
    std::optional<QString> problem;
    try {
        Book book = co_await parsing;
        co_return book;
    } catch (const BookRefused &refused) {
        problem = refused.problem();
    }
    refuseDownload(*problem);
}

QCoro::Task<Book> GutenbergService::downloadBook(GutenbergBook book) const
{
    const http::TimeLimit limit{m_timeouts.downloadSilence, http::TimeLimit::Measure::WithoutProgress,
                                QString::fromLatin1(downloadTimeoutMessage)};
    const http::SizeLimit size{m_caps.book, u"Failed to download book: the file received is larger than "_s +
                                                sizeText(m_caps.book) + u", more than any book"_s};
    // Named, not temporaries: see CONTRIBUTING.md, Coroutines.
    const QUrl textUrl = book.textUrl(m_bookSite);
    const HttpTextResponse text = co_await get(textUrl, limit, size, Server::bookSite);
    Book parsed;
    // Any status other than 200 leads to the HTML file. An unreachable site has already thrown in
    // get and never gets there.
    if (text.status == 200) {
        if (isWebPage(text.body))
            throw Failure(
                u"Failed to download book: the book site sent a web page instead of the book's text"_s);
        if (const auto problem = bookTextProblem(text.body))
            refuseDownload(*problem);
        parsed = co_await parse(false, text.body, book.title);
    } else {
        const QUrl htmlUrl = book.htmlUrl(m_bookSite);
        const HttpTextResponse html = co_await get(htmlUrl, limit, size, Server::bookSite);
        // The plain-text status is the one reported: it is the file asked for.
        if (html.status != 200)
            throw Failure(u"Failed to download book: "_s + QString::number(text.status));
        // The HTML answer is not tested with isWebPage, since a page is what this file is;
        // bookTextProblem still applies.
        if (const auto problem = bookTextProblem(html.body))
            refuseDownload(*problem);
        parsed = co_await parse(true, html.body, book.title);
    }
    // Both paths meet here, so content that parses to nothing readable is refused either way.
    if (const auto problem = bookContentProblem(parsed.content))
        refuseDownload(*problem);
    // Only the parser's content and its styles are kept; the catalogue
    // knows the title and author better than a guess from the text.
    Book downloaded{newUuid(),     book.title, book.author, std::move(parsed.content), BookSource::gutenberg,
                    book.coverUrl, book.id};
    // Each download gets a new id from newUuid, so fetching the same book twice gives two distinct
    // Books.
    downloaded.styles = std::move(parsed.styles);
    co_return downloaded;
}
