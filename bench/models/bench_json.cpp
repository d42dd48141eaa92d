// JSON benchmarks for the records. Prints figures and ratios measured in the
// same run, nlohmann ordered_json (what the records use) against Qt's
// QJsonDocument on the same texts:
//  1. a Book holding War and Peace (about 3 MB of text);
//  2. a large ReadingLog: 1600 page summaries with every tier above them and
//     600 discussion messages.
// For each: the text to a DOM and back alone, then the whole record
// (parse + fromJson, toJson + dump). The Qt side builds and checks the same
// records by hand.
// Last, it shows by small experiments what QJsonDocument cannot do that the
// stored formats need.
//
// usage: bench_json [repetitions]

#include "models/appsettings.h"
#include "models/book.h"
#include "models/pagebounds.h"
#include "models/readinglog.h"
#include "util/json.h"
#include "wallclock.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

QString readBook(const QString &name)
{
    QFile file(QStringLiteral(AMBLELEAF_FIXTURES "/books/") + name);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot open fixture %s", qPrintable(name));
    return QString::fromUtf8(file.readAll());
}

void row(const char *what, double nlohmannMs, double qtMs, qsizetype bytes)
{
    const double mb = double(bytes) / 1e6;
    std::printf("  %-26s nlohmann %8.2f ms (%6.1f MB/s)   Qt %8.2f ms (%6.1f MB/s)   nlohmann/Qt %.2fx\n",
                what, nlohmannMs, mb / (nlohmannMs / 1e3), qtMs, mb / (qtMs / 1e3), nlohmannMs / qtMs);
}

// The same records through QJsonObject, with the checks the Qt classes
// allow (a number is a number; integer and real cannot be told apart).

[[noreturn]] void qtFail(const char *key)
{
    throw TypeError(u"%1: wrong kind"_s.arg(QLatin1StringView(key)));
}

QString qtString(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (!value.isString())
        qtFail(key);
    return value.toString();
}

std::optional<QString> qtOptionalString(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isString())
        qtFail(key);
    return value.toString();
}

std::optional<int> qtOptionalInt(const QJsonObject &object, const char *key)
{
    const QJsonValue value = object.value(QLatin1StringView(key));
    if (value.isUndefined() || value.isNull())
        return std::nullopt;
    if (!value.isDouble())
        qtFail(key);
    return value.toInt();
}

LocalDateTime qtDateTime(const QJsonObject &object, const char *key)
{
    const std::optional<LocalDateTime> time = LocalDateTime::parse(qtString(object, key));
    if (!time)
        qtFail(key);
    return *time;
}

QJsonValue qtOptional(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue qtOptional(const std::optional<int> &number)
{
    return number ? QJsonValue(*number) : QJsonValue(QJsonValue::Null);
}

QJsonObject bookToQt(const Book &book)
{
    QJsonObject object;
    object.insert(u"id"_s, book.id);
    object.insert(u"title"_s, book.title);
    object.insert(u"author"_s, book.author);
    object.insert(u"content"_s, book.content);
    object.insert(u"source"_s, bookSourceName(book.source));
    object.insert(u"coverUrl"_s, qtOptional(book.coverUrl));
    object.insert(u"gutenbergId"_s, qtOptional(book.gutenbergId));
    return object;
}

Book bookFromQt(const QJsonObject &object)
{
    Book book;
    book.id = qtString(object, "id");
    book.title = qtString(object, "title");
    book.author = qtString(object, "author");
    book.content = qtOptionalString(object, "content").value_or(QString());
    book.source =
        object.value(u"source"_s).toString() == u"gutenberg"_s ? BookSource::gutenberg : BookSource::file;
    book.coverUrl = qtOptionalString(object, "coverUrl");
    book.gutenbergId = qtOptionalString(object, "gutenbergId");
    return book;
}

QJsonObject logToQt(const ReadingLog &log)
{
    QJsonArray summaries;
    for (const PageSummary &summary : log.pageSummaries()) {
        QJsonObject object;
        object.insert(u"pageNumber"_s, summary.pageNumber);
        if (summary.endPage)
            object.insert(u"endPage"_s, *summary.endPage);
        if (summary.tier != 0)
            object.insert(u"tier"_s, summary.tier);
        object.insert(u"summary"_s, summary.summary);
        object.insert(u"createdAt"_s, summary.createdAt.toIsoString());
        summaries.append(object);
    }
    QJsonArray messages;
    for (const ChatMessage &message : log.chatMessages()) {
        QJsonObject object;
        object.insert(u"id"_s, message.id);
        object.insert(u"isUser"_s, message.isUser);
        object.insert(u"content"_s, message.content);
        object.insert(u"quotedText"_s, qtOptional(message.quotedText));
        object.insert(u"pageNumber"_s, qtOptional(message.pageNumber));
        object.insert(u"timestamp"_s, message.timestamp.toIsoString());
        messages.append(object);
    }
    QJsonObject object;
    object.insert(u"id"_s, log.id());
    object.insert(u"bookId"_s, log.bookId());
    object.insert(u"pageSummaries"_s, summaries);
    object.insert(u"chatMessages"_s, messages);
    object.insert(u"currentPage"_s, log.currentPage());
    object.insert(u"totalPages"_s, qtOptional(log.totalPages()));
    object.insert(u"createdAt"_s, log.createdAt().toIsoString());
    object.insert(u"updatedAt"_s, log.updatedAt().toIsoString());
    return object;
}

ReadingLog logFromQt(const QJsonObject &object)
{
    ReadingLog::Fields fields;
    fields.id = qtString(object, "id");
    fields.bookId = qtString(object, "bookId");
    for (const QJsonValue &value : object.value(u"pageSummaries"_s).toArray()) {
        const QJsonObject summary = value.toObject();
        fields.pageSummaries.append(PageSummary{
            .pageNumber = qtOptionalInt(summary, "pageNumber").value_or(0),
            .endPage = qtOptionalInt(summary, "endPage"),
            .tier = qtOptionalInt(summary, "tier").value_or(0),
            .summary = qtString(summary, "summary"),
            .createdAt = qtDateTime(summary, "createdAt"),
        });
    }
    const QJsonValue messages = object.value(u"chatMessages"_s);
    if (!messages.isArray())
        qtFail("chatMessages");
    for (const QJsonValue &value : messages.toArray()) {
        const QJsonObject message = value.toObject();
        if (!message.value(u"isUser"_s).isBool())
            qtFail("isUser");
        fields.chatMessages.append(ChatMessage{
            .id = qtString(message, "id"),
            .isUser = message.value(u"isUser"_s).toBool(),
            .content = qtString(message, "content"),
            .quotedText = qtOptionalString(message, "quotedText"),
            .pageNumber = qtOptionalInt(message, "pageNumber"),
            .timestamp = qtDateTime(message, "timestamp"),
        });
    }
    fields.currentPage = qtOptionalInt(object, "currentPage").value_or(0);
    fields.totalPages = qtOptionalInt(object, "totalPages");
    fields.createdAt = qtDateTime(object, "createdAt");
    fields.updatedAt = qtDateTime(object, "updatedAt");
    return ReadingLog(std::move(fields));
}

ReadingLog makeLargeLog(const QString &book)
{
    static constexpr int sizes[] = {1, 5, 25, 125};
    constexpr int pages = 1600;
    const LocalDateTime start(QDate(2025, 3, 1), QTime(9, 0), 417);
    QList<PageSummary> summaries;
    for (int tier = 0; tier <= 3; ++tier) {
        for (int first = 1; first + sizes[tier] - 1 <= pages; first += sizes[tier]) {
            PageSummary summary{.pageNumber = first,
                                .tier = tier,
                                .summary =
                                    book.mid(qsizetype(first) * 1733 % (book.size() - 400), 240 + tier * 60),
                                .createdAt = start};
            if (tier > 0)
                summary.endPage = first + sizes[tier] - 1;
            summaries.append(summary);
        }
    }
    QList<ChatMessage> messages;
    for (int i = 0; i < 600; ++i) {
        const QString text = book.mid(qsizetype(i) * 4999 % (book.size() - 900), i % 2 == 0 ? 160 : 800);
        messages.append(
            i % 2 == 0 ? ChatMessage::user(text, i / 2 + 1,
                                           i % 3 == 0 ? std::optional<QString>(text.left(80)) : std::nullopt)
                       : ChatMessage::assistant(text));
    }
    return ReadingLog(ReadingLog::Fields{.bookId = u"book-2600"_s,
                                         .pageSummaries = summaries,
                                         .chatMessages = messages,
                                         .currentPage = pages,
                                         .totalPages = pages});
}

template <typename Record>
void compare(const char *title, const Record &record, int reps, Record (*fromJson)(const Json &),
             QJsonObject (*toQt)(const Record &), Record (*fromQt)(const QJsonObject &))
{
    const QByteArray text = json::dump(record.toJson());
    const std::string_view view(text.constData(), size_t(text.size()));
    std::printf("%s: %.2f MB of JSON text, median of %d runs\n", title, double(text.size()) / 1e6, reps);

    // Text to a DOM and back, nothing else.
    Json tree;
    const double nlohmannParse = medianMs(reps, [&] { tree = json::parse(view); });
    QJsonDocument document;
    const double qtParse = medianMs(reps, [&] { document = QJsonDocument::fromJson(text); });
    if (document.isNull())
        qFatal("QJsonDocument did not read the text");
    row("parse text to DOM", nlohmannParse, qtParse, text.size());
    QByteArray out;
    const double nlohmannDump = medianMs(reps, [&] { out = json::dump(tree); });
    const double qtDump = medianMs(reps, [&] { out = document.toJson(QJsonDocument::Compact); });
    row("dump DOM to text", nlohmannDump, qtDump, text.size());

    // Whole records.
    const double nlohmannRead = medianMs(reps, [&] { (void)fromJson(json::parse(view)); });
    const double qtRead = medianMs(reps, [&] { (void)fromQt(QJsonDocument::fromJson(text).object()); });
    row("parse + fromJson", nlohmannRead, qtRead, text.size());
    const double nlohmannWrite = medianMs(reps, [&] { out = json::dump(record.toJson()); });
    const double qtWrite =
        medianMs(reps, [&] { out = QJsonDocument(toQt(record)).toJson(QJsonDocument::Compact); });
    row("toJson + dump", nlohmannWrite, qtWrite, text.size());

    // Both sides read the same record back; the check keeps the work honest.
    if (json::dump(fromQt(QJsonDocument::fromJson(text).object()).toJson()) != text)
        qFatal("the Qt side read a different record");
    std::printf("\n");
}

void experiments()
{
    std::printf("What QJsonDocument does with the stored formats (small experiments):\n");

    QJsonObject settings;
    settings.insert(u"darkMode"_s, true);
    settings.insert(u"fontSize"_s, 18.0);
    settings.insert(u"chatDrawerSize"_s, 0.5);
    std::printf("  settings {darkMode, fontSize 18.0, chatDrawerSize 0.5} written: %s\n",
                QJsonDocument(settings).toJson(QJsonDocument::Compact).constData());
    std::printf("  the same through the records:                            %s\n",
                json::dump(AppSettings().toJson()).constData());

    const QJsonObject page = QJsonDocument::fromJson(R"({"pageNumber":3.0,"tier":1})").object();
    std::printf(
        "  read {\"pageNumber\":3.0,\"tier\":1}: pageNumber isDouble=%d type=%d, tier isDouble=%d type=%d"
        " -> an integer and a real cannot be told apart\n",
        page.value(u"pageNumber"_s).isDouble(), int(page.value(u"pageNumber"_s).type()),
        page.value(u"tier"_s).isDouble(), int(page.value(u"tier"_s).type()));
    try {
        (void)PageSummary::fromJson(
            json::parse(R"({"pageNumber":3.0,"summary":"s","createdAt":"2025-01-01T00:00:00.000"})"));
    } catch (const TypeError &error) {
        std::printf("  the records reject it: %s\n", qPrintable(error.message()));
    }

    const QJsonObject big = QJsonDocument::fromJson(R"({"startChar":9007199254740993})").object();
    std::printf("  read startChar 9007199254740993, written back: %s\n",
                QJsonDocument(big).toJson(QJsonDocument::Compact).constData());
    std::printf("  through the records:                           %s\n",
                json::dump(PageBounds::fromJson(
                               json::parse(R"({"startChar":9007199254740993,"endChar":9007199254740994})"))
                               .toJson())
                    .constData());

    const QJsonObject bounds = QJsonDocument::fromJson(R"({"startChar":0,"endChar":950})").object();
    std::printf("  key order of {\"startChar\":0,\"endChar\":950} written back: %s\n",
                QJsonDocument(bounds).toJson(QJsonDocument::Compact).constData());

    const QJsonObject text = QJsonDocument::fromJson(R"({"t":"Наташа 😀"})").object();
    std::printf("  non-ASCII text written back: %s\n",
                QJsonDocument(text).toJson(QJsonDocument::Compact).constData());

    const QJsonDocument dup = QJsonDocument::fromJson(R"({"a":1,"a":2})");
    std::printf("  duplicate key {\"a\":1,\"a\":2} written back: %s\n",
                dup.toJson(QJsonDocument::Compact).constData());
}

} // namespace

int main(int argc, char **argv)
{
    const int reps = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const QString warAndPeace = readBook(u"pg2600.txt"_s);

    const Book book{u"5f0c7a52-8d1e-4a51-9f7c-2b1d3e4a5b6c"_s,
                    u"War and Peace"_s,
                    u"Leo Tolstoy"_s,
                    warAndPeace,
                    BookSource::gutenberg,
                    u"https://www.gutenberg.org/cache/epub/2600/pg2600.cover.medium.jpg"_s,
                    u"2600"_s};
    compare<Book>("Book (War and Peace)", book, reps, &Book::fromJson, &bookToQt, &bookFromQt);

    const ReadingLog log = makeLargeLog(warAndPeace);
    std::printf("ReadingLog: %lld summaries, %lld messages\n", qlonglong(log.pageSummaries().size()),
                qlonglong(log.chatMessages().size()));
    compare<ReadingLog>("ReadingLog", log, reps, &ReadingLog::fromJson, &logToQt, &logFromQt);

    experiments();
    return 0;
}
