#include "gutenbergservice.h"

#include "httptext.h"
#include "util/failure.h"
#include "util/uuid.h"

using namespace Qt::StringLiterals;

namespace {

QList<GutenbergBook> readListing(const QString &body)
{
    const Json document = json::parse(json::toStd(body));
    const Json &results = json::requireArray(json::requireObject(document, "response"), "results");
    QList<GutenbergBook> books;
    books.reserve(qsizetype(results.size()));
    for (const Json &entry : results)
        books.append(GutenbergBook::fromJson(entry));
    return books;
}

} // namespace

GutenbergService::GutenbergService(QNetworkAccessManager &network, QUrl catalogue, QUrl bookSite)
    : m_network(network), m_catalogue(std::move(catalogue)), m_bookSite(std::move(bookSite))
{
}

QUrl GutenbergService::defaultCatalogue()
{
    return QUrl(u"https://gutendex.com"_s);
}

QCoro::Task<QList<GutenbergBook>> GutenbergService::getPopularBooks() const
{
    QUrl url = http::withPath(m_catalogue, u"/books"_s);
    url.setQuery(u"sort=popular"_s);
    co_return co_await fetchListing(url, u"Failed to fetch popular books: "_s);
}

QCoro::Task<QList<GutenbergBook>> GutenbergService::search(QString query) const
{
    QUrl url = http::withPath(m_catalogue, u"/books"_s);
    url.setQuery(QString::fromLatin1("search=" + http::formEncode(query) + "&page=1"), QUrl::StrictMode);
    co_return co_await fetchListing(url, u"Failed to search Gutenberg: "_s);
}

QCoro::Task<QList<GutenbergBook>> GutenbergService::fetchListing(QUrl url, QString failurePrefix) const
{
    const HttpTextResponse response = co_await http::getText(m_network, url);
    if (response.status != 200)
        throw Failure(failurePrefix + QString::number(response.status));
    co_return readListing(response.body);
}

QCoro::Task<Book> GutenbergService::downloadBook(GutenbergBook book) const
{
    const HttpTextResponse text = co_await http::getText(m_network, book.textUrl(m_bookSite));
    Book parsed;
    if (text.status == 200) {
        parsed = co_await m_parser.parsePlainText(text.body, book.title);
    } else {
        const HttpTextResponse html = co_await http::getText(m_network, book.htmlUrl(m_bookSite));
        // The plain-text status is the one reported: it is the file asked for.
        if (html.status != 200)
            throw Failure(u"Failed to download book: "_s + QString::number(text.status));
        parsed = co_await m_parser.parseHtml(html.body, book.title);
    }
    // Only the parser's content is kept; the catalogue knows the title and
    // author better than a guess from the text.
    co_return Book{newUuid(),           book.title,    book.author, std::move(parsed.content),
                   BookSource::gutenberg, book.coverUrl, book.id};
}
