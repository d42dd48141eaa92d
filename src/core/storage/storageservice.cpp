#include "storageservice.h"

#include "boxstore/box.h"
#include "importdocument.h"
#include "keynotkepterror.h"
#include "storedbook.h"
#include "util/localdatetime.h"

#include <QLoggingCategory>
#include <QStandardPaths>

#include <system_error>
#include <utility>

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcStorage, "ambleleaf.storage")

namespace {

const QString settingsKey = u"app_settings"_s;
const QString libraryOrderKey = u"library_order"_s;

QString messageOf(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const Failure *>(&error))
        return failure->message();
    return QString::fromLocal8Bit(error.what());
}

// A key that stays in the store comes back at the next start, so the
// reader hears of it.
Failure keyNotRemoved(const QString &reason)
{
    return Failure(u"Your API key could not be removed from the system keychain (%1): it will be "
                   u"back when Ambleleaf starts again."_s.arg(reason));
}

// Values go to and from the boxes as UTF-8 bytes, never through QString:
// a whole novel is decoded once, into the record.
Json parseUtf8(const QByteArray &utf8)
{
    return json::parse(std::string_view(utf8.constData(), size_t(utf8.size())));
}

// A box reads its values from its file when asked; walking its keys holds
// one stored value at a time, where a list of values would hold them all.
template <typename Record> QList<Record> decodeAll(const Box &box)
{
    QList<Record> records;
    for (const QString &key : box.keys()) {
        const QByteArray value = box.getUtf8(key).value_or(QByteArray());
        try {
            records.append(Record::fromJson(parseUtf8(value)));
        } catch (const Failure &) {
            // A value that does not decode stays in the box but is not listed.
        }
    }
    return records;
}

// A card's fields lie before and after the book's text in its stored
// record, within this many bytes of either end.
constexpr qint64 cardEdgeBytes = 64 * 1024;

// The stored record of a book with its text replaced by an empty string,
// from the two ends of the value: the text streams through the box's
// buffer instead of being held. Inside a JSON string every quote is
// escaped, so the first `,"content":` is the text's key and the last
// `,"source":` the key after it. Nothing when the ends do not show that
// shape.
std::optional<QByteArray> recordWithoutText(const Box::ValueEnds &ends)
{
    if (ends.whole())
        return ends.head + ends.tail;
    constexpr QByteArrayView contentKey = ",\"content\":";
    constexpr QByteArrayView sourceKey = ",\"source\":";
    const qsizetype key = ends.head.indexOf(contentKey);
    const qsizetype source = ends.tail.lastIndexOf(sourceKey);
    if (key < 0 || source < 1)
        return std::nullopt;
    const qsizetype text = key + contentKey.size();
    if (text >= ends.head.size() || ends.head.at(text) != '"' || ends.tail.at(source - 1) != '"')
        return std::nullopt;
    return ends.head.first(text) + "\"\"" + ends.tail.sliced(source);
}

// Reads the top-level "bookId" of a stored log and stops there. Logs are
// written with it as their second key, so this looks at a few dozen bytes
// instead of decoding a whole discussion.
class BookIdReader : public nlohmann::json_sax<Json>
{
public:
    std::optional<std::string> bookId;

    bool null() override { return settle(); }
    bool boolean(bool) override { return settle(); }
    bool number_integer(number_integer_t) override { return settle(); }
    bool number_unsigned(number_unsigned_t) override { return settle(); }
    bool number_float(number_float_t, const string_t &) override { return settle(); }
    bool binary(binary_t &) override { return settle(); }
    bool string(string_t &value) override
    {
        if (m_depth == 1 && m_wantValue) {
            bookId = value;
            return false; // found: stop reading
        }
        return settle();
    }
    bool start_object(std::size_t) override { return open(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t &name) override
    {
        m_wantValue = m_depth == 1 && name == "bookId";
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        return false;
    }

private:
    bool settle()
    {
        m_wantValue = false;
        return true;
    }
    bool open()
    {
        settle();
        ++m_depth;
        return true;
    }
    bool close()
    {
        --m_depth;
        return true;
    }
    int m_depth = 0;
    bool m_wantValue = false;
};

std::optional<QString> storedBookId(const QByteArray &value)
{
    BookIdReader reader;
    Json::sax_parse(value.constBegin(), value.constEnd(), &reader, nlohmann::detail::input_format_t::json,
                    false);
    if (!reader.bookId)
        return std::nullopt;
    return json::toQString(*reader.bookId);
}

} // namespace

StorageService::StorageService() = default;

StorageService::StorageService(QString directory, std::shared_ptr<CredentialStore> credentials)
    : m_directory(std::move(directory)), m_credentials(std::move(credentials))
{}

StorageService::~StorageService() = default;

QString StorageService::defaultDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

void StorageService::requireOpen() const
{
    if (!isOpen())
        throw Failure(u"Storage is not open"_s);
}

StorageService::Opened StorageService::openBoxes(const QString &directory)
{
    // Each box opens before the next; a failure closes those opened.
    Opened opened;
    opened.books = Box::open(u"books"_s, directory);
    opened.readingLogs = Box::open(u"reading_logs"_s, directory);
    opened.settings = Box::open(u"settings"_s, directory);
    opened.paginationCache = Box::open(u"pagination_cache"_s, directory);
    return opened;
}

void StorageService::beginOpening()
{
    if (m_opening.valid() || isOpen())
        return;
    if (m_directory.isEmpty())
        m_directory = defaultDirectory();
    // Boxes are plain files and memory, used by one thread at a time: this
    // one until init() takes them over. A large library costs most of its
    // start here, in reading and checking the books box.
    try {
        m_opening = std::async(std::launch::async, [directory = m_directory] {
            Opened opened = openBoxes(directory);
            opened.library = readLibraryBooks(*opened.books);
            return opened;
        });
    } catch (const std::system_error &error) {
        // No thread to be had: init() opens them in place.
        qCWarning(lcStorage, "Opening the library in place: %s", error.what());
    }
}

QCoro::Task<void> StorageService::init()
{
    if (m_directory.isEmpty())
        m_directory = defaultDirectory();
    // A failure, here or on the opening thread, leaves the service closed.
    Opened opened = m_opening.valid() ? m_opening.get() : openBoxes(m_directory);
    m_books = std::move(opened.books);
    m_readingLogs = std::move(opened.readingLogs);
    m_settings = std::move(opened.settings);
    m_paginationCache = std::move(opened.paginationCache);
    m_libraryReadAhead = std::move(opened.library);
    m_libraryReadAheadAt = m_books->changes();
    if (m_credentials) {
        // A locked or refusing store must not keep the library shut: the
        // reader starts without a key and is told why.
        try {
            std::optional<QString> key = co_await m_credentials->read();
            m_apiKey = std::move(key);
            m_apiKeyKept = m_credentials->isPersistent();
        } catch (const std::exception &error) {
            m_keyStoreProblem = messageOf(error);
            qCWarning(lcStorage, "Could not read the API key: %s", qUtf8Printable(m_keyStoreProblem));
        }
    }
}

QList<SetAsideTail> StorageService::setAsideTails() const
{
    QList<SetAsideTail> tails;
    for (const Box *box : {m_books.get(), m_readingLogs.get(), m_settings.get(), m_paginationCache.get()}) {
        if (box && box->setAside())
            tails.append(*box->setAside());
    }
    return tails;
}

QList<Book> StorageService::getAllBooks() const
{
    requireOpen();
    return decodeAll<Book>(*m_books);
}

QList<Book> StorageService::getLibraryBooks() const
{
    requireOpen();
    // Used once, for the first listing: a book that could not be read then
    // is tried again at the next.
    std::optional<QList<Book>> readAhead = std::exchange(m_libraryReadAhead, std::nullopt);
    if (readAhead && m_libraryReadAheadAt == m_books->changes())
        return std::move(*readAhead);
    return readLibraryBooks(*m_books);
}

QList<Book> StorageService::readLibraryBooks(const Box &box)
{
    QList<Book> books;
    for (const QString &key : box.keys()) {
        // One book that cannot be read (a value that does not decode, or a
        // file changed under the open box) is left out, never the library.
        try {
            const std::optional<Box::ValueEnds> ends = box.getUtf8Ends(key, cardEdgeBytes);
            if (!ends)
                continue;
            std::optional<QByteArray> record = recordWithoutText(*ends);
            // Ends in another shape: the record is read whole.
            const QByteArray value = record ? std::move(*record) : box.getUtf8(key).value_or(QByteArray());
            if (std::optional<Book> book = storedbook::withoutContent(value)) {
                books.append(std::move(*book));
                continue;
            }
            // A record in another shape is decoded whole, once.
            Book book = Book::fromJson(parseUtf8(value));
            book.content = QString();
            books.append(std::move(book));
        } catch (const Failure &failure) {
            qCWarning(lcStorage, "Book %s is not listed: %s", qUtf8Printable(key),
                      qUtf8Printable(failure.message()));
        }
    }
    return books;
}

std::optional<Book> StorageService::getBook(const QString &bookId) const
{
    requireOpen();
    const auto value = m_books->getUtf8(bookId);
    if (!value)
        return std::nullopt;
    if (std::optional<Book> book = storedbook::withoutContent(*value)) {
        if (std::optional<QString> text = storedbook::content(*value)) {
            book->content = std::move(*text);
            return book;
        }
    }
    return Book::fromJson(parseUtf8(*value));
}

QCoro::Task<void> StorageService::saveBook(const Book &book)
{
    requireOpen();
    co_await m_books->putUtf8(book.id, json::dump(book.toJson()));
}

QCoro::Task<void> StorageService::deleteBook(const QString &bookId)
{
    requireOpen();
    co_await m_books->remove(bookId);
    // A log that does not decode cannot be told to be this book's for sure,
    // so it stays in the box; it must not stop the deletion half-way, with
    // the book gone and its logs and pages left for every retry to trip on.
    QStringList logKeys;
    for (const QString &key : m_readingLogs->keys()) {
        const std::optional<QString> named = storedBookId(m_readingLogs->getUtf8(key).value_or(QByteArray()));
        if (named && *named != bookId)
            continue;
        const std::optional<ReadingLog> &log = decodedLog(key);
        if (!log)
            reportUndecodableLog(key);
        else if (log->bookId() == bookId)
            logKeys.append(key);
    }
    for (const QString &key : logKeys)
        co_await deleteReadingLog(key);
    co_await clearPaginationCacheForBook(bookId);
}

const std::optional<ReadingLog> &StorageService::decodedLog(const QString &key) const
{
    auto it = m_decodedLogs.find(key);
    if (it == m_decodedLogs.end()) {
        std::optional<ReadingLog> log;
        if (const auto value = m_readingLogs->getUtf8(key)) {
            try {
                log = ReadingLog::fromJson(parseUtf8(*value));
            } catch (const Failure &) {
            }
        }
        it = m_decodedLogs.emplace(key, std::move(log)).first;
    }
    return it->second;
}

void StorageService::reportUndecodableLog(const QString &key) const
{
    if (m_reportedLogs.contains(key))
        return;
    m_reportedLogs.insert(key);
    qCWarning(lcStorage, "The stored reading log \"%s\" does not decode; it is left as it is.",
              qUtf8Printable(key));
}

QStringList StorageService::getLibraryOrder() const
{
    requireOpen();
    const auto value = m_settings->getUtf8(libraryOrderKey);
    if (!value)
        return {};
    QStringList ids;
    try {
        const Json stored = parseUtf8(*value);
        if (!stored.is_array())
            return {};
        for (const Json &id : stored) {
            if (id.is_string())
                ids.append(json::toQString(id.get_ref<const std::string &>()));
        }
    } catch (const Failure &) {
        // An order that cannot be read is rebuilt by its keeper.
        return {};
    }
    return ids;
}

QCoro::Task<void> StorageService::saveLibraryOrder(const QStringList &bookIds)
{
    requireOpen();
    Json ids = Json::array();
    for (const QString &id : bookIds)
        ids.push_back(json::toStd(id));
    co_await m_settings->putUtf8(libraryOrderKey, json::dump(ids));
}

void StorageService::forgetDecodedLog(const QString &key)
{
    m_decodedLogs.erase(key);
    m_logIndexValid = false;
}

void StorageService::rememberLog(const ReadingLog &log)
{
    m_decodedLogs.insert_or_assign(log.id(), log);
    m_logIndexValid = false;
}

std::optional<ReadingLog> StorageService::getReadingLogForBook(const QString &bookId) const
{
    requireOpen();
    if (!m_logIndexValid) {
        // Candidates per book, in key order, from each log's "bookId" alone;
        // only the logs actually asked for are decoded.
        m_logKeysByBook.clear();
        for (const QString &key : m_readingLogs->keys())
            if (const auto id = storedBookId(m_readingLogs->getUtf8(key).value_or(QByteArray())))
                m_logKeysByBook[*id].append(key);
        m_logIndexValid = true;
    }
    // The first log in key order that decodes wins for its book.
    for (const QString &key : m_logKeysByBook.value(bookId)) {
        const auto &log = decodedLog(key);
        if (log && log->bookId() == bookId)
            return log;
    }
    return std::nullopt;
}

QList<ReadingLog> StorageService::getAllReadingLogs() const
{
    requireOpen();
    return decodeAll<ReadingLog>(*m_readingLogs);
}

QCoro::Task<void> StorageService::saveReadingLog(const ReadingLog &log)
{
    requireOpen();
    // The index follows the box at once, as reads of the box do; a failed
    // write puts the box back, so the cached decoding is dropped then.
    rememberLog(log);
    try {
        co_await m_readingLogs->putUtf8(log.id(), json::dump(log.toJson()));
    } catch (...) {
        forgetDecodedLog(log.id());
        throw;
    }
}

QCoro::Task<void> StorageService::deleteReadingLog(const QString &logId)
{
    requireOpen();
    forgetDecodedLog(logId);
    try {
        co_await m_readingLogs->remove(logId);
    } catch (...) {
        forgetDecodedLog(logId);
        throw;
    }
}

AppSettings StorageService::getSettings()
{
    requireOpen();
    const auto value = m_settings->getUtf8(settingsKey);
    if (!value) {
        AppSettings defaults;
        defaults.apiKey = m_apiKey;
        return defaults;
    }
    const Json stored = parseUtf8(*value);
    AppSettings settings = AppSettings::fromJson(stored);
    if (settings.apiKey) {
        // An older settings value carried the key itself: move it into the
        // credential store, then rewrite the value without it.
        m_apiKey = settings.apiKey;
        if (!m_movingKey) {
            m_movingKey = true;
            m_apiKeyKept = false; // offered to the store again at the next save
            moveKeyOutOfSettings(m_alive, this, *settings.apiKey);
        }
    } else {
        settings.apiKey = m_apiKey;
    }
    return settings;
}

QCoro::Task<void> StorageService::moveKeyOutOfSettings(std::weak_ptr<const bool> alive, StorageService *self,
                                                       QString key)
{
    // Everything the task uses is its own or checked through `alive`: it
    // may end after the service has gone.
    std::shared_ptr<CredentialStore> store = self->m_credentials;
    if (store) {
        try {
            co_await store->write(key);
        } catch (const std::exception &error) {
            // The value keeps the key, so it is not lost; the move is tried
            // again at the next start.
            if (alive.lock())
                self->m_movingKey = false;
            qCWarning(lcStorage, "Could not move the API key into the credential store: %s",
                      qUtf8Printable(messageOf(error)));
            co_return;
        }
        if (!alive.lock())
            co_return;
        // Without a store that outlives the run, the key written in the
        // settings is the only copy the next start will have.
        if (!store->isPersistent()) {
            self->m_movingKey = false;
            co_return;
        }
        self->m_apiKeyKept = true;
    }
    Box *box = self->m_settings.get();
    try {
        // The settings as they are now: while the store was busy, a save
        // may have replaced them (never with a key).
        if (const auto current = box->getUtf8(settingsKey)) {
            Json stored = parseUtf8(*current);
            if (stored.is_object() && stored.erase("apiKey") > 0)
                co_await box->putUtf8(settingsKey, json::dump(stored));
        }
        // The old frame holding the key stays in the file until the box is
        // compacted, which might take sixty more writes: it is done now.
        co_await box->compact();
    } catch (const Failure &error) {
        qCWarning(lcStorage, "Could not rewrite the settings without the API key: %s",
                  qUtf8Printable(error.message()));
    }
    if (alive.lock())
        self->m_movingKey = false;
}

QCoro::Task<void> StorageService::saveSettings(const AppSettings &settings)
{
    requireOpen();
    co_await m_settings->putUtf8(settingsKey, json::dump(settings.toJson()));
    const std::optional<QString> key = settings.hasApiKey() ? settings.apiKey : std::nullopt;
    const bool changed = key != m_apiKey;
    // The copy in memory is the key in use, whatever the store does.
    m_apiKey = key;
    if (!m_credentials) {
        if (key)
            throw KeyNotKeptError();
        co_return;
    }
    if (key) {
        // Only a new key, or one the store has not taken yet, goes to the
        // store: a locked one asks for its password at every write.
        if (!changed && m_apiKeyKept)
            co_return;
        m_apiKeyKept = false;
        try {
            co_await m_credentials->write(*key);
        } catch (const std::exception &error) {
            m_keyStoreProblem = messageOf(error);
            throw KeyNotKeptError(m_keyStoreProblem);
        }
        m_keyStoreProblem.clear();
        if (!m_credentials->isPersistent())
            throw KeyNotKeptError();
        m_apiKeyKept = true;
    } else if (changed) {
        // With the key unchanged and absent nothing is removed: a store that
        // could not be read at start may still hold the reader's key.
        m_apiKeyKept = false;
        try {
            co_await m_credentials->remove();
        } catch (const std::exception &error) {
            m_keyStoreProblem = messageOf(error);
            throw keyNotRemoved(m_keyStoreProblem);
        }
        m_keyStoreProblem.clear();
        m_apiKeyKept = true;
    }
}

bool StorageService::isApiKeyPersistent() const
{
    return m_credentials && m_credentials->isPersistent() && m_keyStoreProblem.isEmpty();
}

namespace {

// The rules pages were broken by: raised whenever where pages break
// changes for the same layout (2: a paragraph's lines kept together).
constexpr int paginationRules = 2;

} // namespace

QString StorageService::paginationCacheKey(const QString &bookId, const LayoutConfig &layout)
{
    return bookId + u'_' + layout.cacheKey();
}

std::optional<QList<PageBounds>> StorageService::getCachedPagination(const QString &bookId,
                                                                     const LayoutConfig &layout) const
{
    requireOpen();
    const auto value = m_paginationCache->getUtf8(paginationCacheKey(bookId, layout));
    if (!value)
        return std::nullopt;
    const Json entry = parseUtf8(*value);
    // Pages broken by older rules are measured again, not shown.
    if (entry.value("rules", 1) != paginationRules)
        return std::nullopt;
    QList<PageBounds> pages;
    for (const Json &page : json::requireArray(entry, "pages"))
        pages.append(PageBounds::fromJson(page));
    return pages;
}

QCoro::Task<void> StorageService::savePaginationCache(const QString &bookId, const LayoutConfig &layout,
                                                      const QList<PageBounds> &pages)
{
    requireOpen();
    Json entry = Json::object();
    entry["bookId"] = json::toStd(bookId);
    entry["layoutKey"] = json::toStd(layout.cacheKey());
    entry["rules"] = paginationRules;
    Json array = Json::array();
    for (const PageBounds &page : pages)
        array.push_back(page.toJson());
    entry["pages"] = std::move(array);
    co_await m_paginationCache->putUtf8(paginationCacheKey(bookId, layout), json::dump(entry));
}

std::optional<QString> StorageService::bookIdOfCacheKey(const QString &key)
{
    // A layout key is six numbers joined by "_", none of which holds one,
    // so the book id is all before the sixth "_" from the end, whatever
    // the id itself holds. Matching by prefix alone would take the pages
    // of book "abc_def" for those of book "abc".
    qsizetype at = key.size();
    for (int part = 0; part < layoutKeyParts; ++part) {
        if (at <= 0)
            return std::nullopt;
        at = key.lastIndexOf(u'_', at - 1);
        if (at < 0)
            return std::nullopt;
    }
    return key.left(at);
}

QCoro::Task<void> StorageService::clearPaginationCacheForBook(const QString &bookId)
{
    requireOpen();
    QStringList doomed;
    for (const QString &key : m_paginationCache->keys())
        if (bookIdOfCacheKey(key) == bookId)
            doomed.append(key);
    for (const QString &key : doomed)
        co_await m_paginationCache->remove(key);
}

QCoro::Task<void> StorageService::clearAllData()
{
    requireOpen();
    co_await m_books->clear();
    m_decodedLogs.clear();
    m_logIndexValid = false;
    co_await m_readingLogs->clear();
    co_await m_settings->clear();
    co_await m_paginationCache->clear();
    // Forgotten here even when the store refuses below, so that no later
    // save writes the old key back.
    m_apiKey.reset();
    if (!m_credentials)
        co_return;
    m_apiKeyKept = false;
    try {
        co_await m_credentials->remove();
    } catch (const std::exception &error) {
        m_keyStoreProblem = messageOf(error);
        throw keyNotRemoved(m_keyStoreProblem);
    }
    m_keyStoreProblem.clear();
    m_apiKeyKept = true;
}

QCoro::Task<QString> StorageService::exportAllData()
{
    requireOpen();
    Json document = Json::object();
    document["version"] = 2;
    document["exportedAt"] = json::toStd(LocalDateTime::now().toIsoString());
    Json books = Json::array();
    for (const Book &book : getAllBooks())
        books.push_back(book.toJson());
    document["books"] = std::move(books);
    Json logs = Json::array();
    for (const ReadingLog &log : getAllReadingLogs())
        logs.push_back(log.toJson());
    document["readingLogs"] = std::move(logs);
    // The settings form never carries the API key.
    document["settings"] = getSettings().toJson();
    co_return QString::fromUtf8(json::dump(document));
}

QCoro::Task<void> StorageService::importData(const QString &text)
{
    requireOpen();
    // Read and checked whole before the first save: a fault anywhere in the
    // document leaves the reader's data exactly as it was.
    const ImportDocument document = ImportDocument::parse(text);
    for (const Book &book : document.books) {
        // Page boundaries computed for another text would cut the new one
        // at the wrong places, or past its end.
        const auto stored = m_books->getUtf8(book.id);
        const bool textChanged = stored && [&] {
            try {
                return Book::fromJson(parseUtf8(*stored)).content != book.content;
            } catch (const Failure &) {
                return true;
            }
        }();
        co_await saveBook(book);
        if (textChanged)
            co_await clearPaginationCacheForBook(book.id);
    }
    for (const ReadingLog &log : document.readingLogs)
        co_await saveReadingLog(log);
    if (document.settings) {
        // The key in use stays: a document's key would replace it without
        // the reader seeing it happen, and an export never carries one.
        AppSettings settings = *document.settings;
        settings.apiKey = m_apiKey;
        try {
            co_await saveSettings(settings);
        } catch (const KeyNotKeptError &) {
            // Everything is saved and the key is in use; that it lives only
            // in memory shows through isApiKeyPersistent().
        }
    }
}
