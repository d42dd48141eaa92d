/*
 * Checks ReadingLog as a value: what a new log holds, how Fields sets the chosen members and
 * defaults the rest, and how toJson and fromJson turn a log into text and back. The JSON tests
 * compare exact text from json::dump, so key order and time formatting are part of what is
 * checked. Rejected input is compared by the message that typeErrorOf captures. The remaining
 * tests check three things: addMessage and the setters move updatedAt forward, createdAt stays
 * put, and copyWith keeps the identity while giving the copy its own lists.
 */
#include "models/readinglog.h"

#include "modeltest.h"

#include <QTest>
#include <QThread>

using namespace Qt::StringLiterals;

namespace {

// Dereferences the result of LocalDateTime::parse without a check, so every text passed here must
// be one it accepts.
LocalDateTime at(const QString &text)
{
    return *LocalDateTime::parse(text);
}

// Builds a summary whose text names its page, so page 2 gives "s2". The creation time is fixed, so
// lists built twice compare equal.
PageSummary pageSummary(int page)
{
    return PageSummary{
        .pageNumber = page, .summary = u"s%1"_s.arg(page), .createdAt = at(u"2025-01-01T10:00:00.000"_s)};
}

// LocalDateTime::now() counts milliseconds; waiting past one makes a later
// "now" tell apart from an earlier one.
void passAMillisecond()
{
    // Two milliseconds rather than one, so the wait clears a whole millisecond tick however much
    // of the current one has already passed.
    QThread::msleep(2);
}

} // namespace

class TestReadingLog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newLogDefaults()
    {
        // Taken before construction, so the createdAt check holds even if the clock ticks during
        // it.
        const LocalDateTime before = LocalDateTime::now();
        const ReadingLog log(u"book-1"_s);
        QCOMPARE(log.bookId(), u"book-1"_s);
        // Only the id's length is fixed. Its content differs per log, as the next line shows with
        // a second log for the same book.
        QCOMPARE(log.id().size(), 36);
        QVERIFY(ReadingLog(u"book-1"_s).id() != log.id());
        QVERIFY(log.pageSummaries().isEmpty());
        QVERIFY(log.chatMessages().isEmpty());
        QCOMPARE(log.currentPage(), 0);
        // totalPages is optional and starts unset, which toJson writes as null.
        QVERIFY(!log.totalPages());
        QVERIFY(log.createdAt() >= before);
        // A new log has not been changed, so updatedAt equals createdAt exactly.
        QCOMPARE(log.updatedAt(), log.createdAt());

        // Built from the log's own id and time because both vary per run. The key order here is
        // the order toJson must write.
        const QByteArray expected =
            u"{\"id\":\"%1\",\"bookId\":\"book-1\",\"pageSummaries\":[],\"chatMessages\":[],"
            "\"currentPage\":0,\"totalPages\":null,\"createdAt\":\"%2\",\"updatedAt\":\"%2\"}"_s
                .arg(log.id(), log.createdAt().toIsoString())
                .toUtf8();
        QCOMPARE(json::dump(log.toJson()), expected);
    }

    void creationWithSomeFields()
    {
        // Only bookId, currentPage and createdAt are given; the other Fields members take their
        // defaults, and an id is still generated.
        const ReadingLog log(ReadingLog::Fields{
            .bookId = u"b"_s,
            .currentPage = 41,
            .createdAt = at(u"2024-12-24T18:00:00.000"_s),
        });
        QCOMPARE(log.currentPage(), 41);
        QCOMPARE(log.createdAt(), at(u"2024-12-24T18:00:00.000"_s));
        // Updated is "now", not the given creation time.
        QVERIFY(log.updatedAt() > log.createdAt());
        QVERIFY(!log.id().isEmpty());
    }

    void writesEveryKeyInOrder()
    {
        // Every Fields member is set, so the written text covers every key, including optional
        // ones such as endPage, tier and quotedText.
        const ReadingLog log(ReadingLog::Fields{
            .id = u"log-1"_s,
            .bookId = u"book-1"_s,
            .pageSummaries = {PageSummary{.pageNumber = 1,
                                          .endPage = 5,
                                          .tier = 1,
                                          .summary = u"Anna Pavlovna's soirée."_s,
                                          .createdAt = at(u"2025-03-01T14:05:09.120"_s)}},
            .chatMessages = {ChatMessage{.id = u"m1"_s,
                                         .isUser = true,
                                         .content = u"Who?"_s,
                                         .quotedText = u"Pierre"_s,
                                         .pageNumber = 3,
                                         .timestamp = at(u"2025-03-01T14:06:00.000417"_s)}},
            .currentPage = 6,
            .totalPages = 1420,
            .createdAt = at(u"2025-03-01T14:00:00.000"_s),
            .updatedAt = at(u"2025-03-01T14:06:00.001"_s),
        });
        // The line with the apostrophe is no raw string: moc reads raw
        // strings as plain ones, and an apostrophe inside one opens a
        // character literal that swallows the slots after it.
        const QByteArray expected =
            R"({"id":"log-1","bookId":"book-1","pageSummaries":[{"pageNumber":1,"endPage":5,"tier":1,)"
            "\"summary\":\"Anna Pavlovna's soirée.\",\"createdAt\":\"2025-03-01T14:05:09.120\"}],"
            R"("chatMessages":[{"id":"m1","isUser":true,"content":"Who?","quotedText":"Pierre","pageNumber":3,)"
            R"("timestamp":"2025-03-01T14:06:00.000417"}],"currentPage":6,"totalPages":1420,)"
            R"("createdAt":"2025-03-01T14:00:00.000","updatedAt":"2025-03-01T14:06:00.001"})";
        // The timestamp with microseconds (.000417) is written back with all six digits, while the
        // other times keep three.
        const QByteArray text = json::dump(log.toJson());
        QCOMPARE(text, expected);
        // Read back and written again: the same text, stored times as they were.
        const ReadingLog back = ReadingLog::fromJson(parseText(text));
        QCOMPARE(json::dump(back.toJson()), expected);
        // Checked apart from the text because fromJson must keep the stored updatedAt rather than
        // stamp the current time.
        QCOMPARE(back.updatedAt(), at(u"2025-03-01T14:06:00.001"_s));
    }

    // Each row is a log that fromJson must accept with pageSummaries, currentPage or totalPages
    // missing or null, plus one row with an unknown key that must be ignored.
    void readsOptionalKeys_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("currentPage");
        QTest::addColumn<int>("totalPages"); // -1: absent
        const QByteArray times =
            R"("createdAt":"2025-01-01T00:00:00.000","updatedAt":"2025-01-02T00:00:00.000")";
        // Absent pageSummaries and currentPage read as an empty list and page 0.
        QTest::newRow("no summaries, no current page")
            << QByteArray(R"({"id":"l","bookId":"b","chatMessages":[],)") + times + "}" << 0 << -1;
        QTest::newRow("nulls") << QByteArray(
                                      R"({"id":"l","bookId":"b","pageSummaries":null,"chatMessages":[],)"
                                      R"("currentPage":null,"totalPages":null,)") +
                                      times + "}"
                               << 0 << -1;
        QTest::newRow("values and unknown keys")
            << QByteArray(R"({"id":"l","bookId":"b","pageSummaries":[],"chatMessages":[],"currentPage":9,)"
                          R"("totalPages":30,"future":{"a":1},)") +
                   times + "}"
            << 9 << 30;
    }
    void readsOptionalKeys()
    {
        QFETCH(QByteArray, text);
        QFETCH(int, currentPage);
        QFETCH(int, totalPages);
        const ReadingLog log = ReadingLog::fromJson(parseText(text));
        QVERIFY(log.pageSummaries().isEmpty());
        QCOMPARE(log.currentPage(), currentPage);
        // value_or(-1) maps an unset totalPages onto the -1 that the data rows use for absent.
        QCOMPARE(log.totalPages().value_or(-1), totalPages);
        // The times come from the text, not the clock, even in rows with null fields.
        QCOMPARE(log.createdAt(), at(u"2025-01-01T00:00:00.000"_s));
        QCOMPARE(log.updatedAt(), at(u"2025-01-02T00:00:00.000"_s));
    }

    // Each error names the path to the bad value, with indices for array elements as in
    // chatMessages[1].isUser, then the expected kind and the kind found.
    void rejects_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        const QByteArray times =
            R"("createdAt":"2025-01-01T00:00:00.000","updatedAt":"2025-01-02T00:00:00.000")";
        const QByteArray message =
            R"({"id":"m","isUser":true,"content":"c","timestamp":"2025-01-01T00:00:00.000"})";
        // chatMessages is required while pageSummaries may be missing or null, so these two rows
        // fail where the readsOptionalKeys rows pass.
        QTest::newRow("no chat messages") << QByteArray(R"({"id":"l","bookId":"b",)") + times + "}"
                                          << u"chatMessages: expected an array, found nothing"_s;
        QTest::newRow("null chat messages")
            << QByteArray(R"({"id":"l","bookId":"b","chatMessages":null,)") + times + "}"
            << u"chatMessages: expected an array, found null"_s;
        QTest::newRow("no book id") << QByteArray(R"({"id":"l","chatMessages":[],)") + times + "}"
                                    << u"bookId: expected a string, found nothing"_s;
        QTest::newRow("summaries as object")
            << QByteArray(R"({"id":"l","bookId":"b","pageSummaries":{},"chatMessages":[],)") + times + "}"
            << u"pageSummaries: expected an array or null, found an object"_s;
        // 2.0 is rejected although its value is whole: the JSON kind decides, not the number.
        QTest::newRow("real current page")
            << QByteArray(R"({"id":"l","bookId":"b","chatMessages":[],"currentPage":2.0,)") + times + "}"
            << u"currentPage: expected an integer, found a real"_s;
        QTest::newRow("total pages as text")
            << QByteArray(R"({"id":"l","bookId":"b","chatMessages":[],"totalPages":"9",)") + times + "}"
            << u"totalPages: expected an integer, found a string"_s;
        // createdAt is valid here, so the error comes from updatedAt alone.
        QTest::newRow("bad updatedAt")
            << QByteArray(
                   R"({"id":"l","bookId":"b","chatMessages":[],"createdAt":"2025-01-01T00:00:00.000","updatedAt":"soon"})")
            << u"updatedAt: expected a date-time, found \"soon\""_s;
        QTest::newRow("no createdAt")
            << QByteArray(
                   R"({"id":"l","bookId":"b","chatMessages":[],"updatedAt":"2025-01-01T00:00:00.000"})")
            << u"createdAt: expected a string, found nothing"_s;
        // The first message is valid, so the error must carry index 1. An isUser of 1 shows that
        // an integer is not taken as a boolean.
        QTest::newRow("second message bad")
            << QByteArray(R"({"id":"l","bookId":"b","chatMessages":[)") + message +
                   R"(,{"id":"m2","isUser":1,"content":"c","timestamp":"2025-01-01T00:00:00.000"}],)" +
                   times + "}"
            << u"chatMessages[1].isUser: expected a boolean, found an integer"_s;
        QTest::newRow("summary not an object")
            << QByteArray(R"({"id":"l","bookId":"b","pageSummaries":[7],"chatMessages":[],)") + times + "}"
            << u"pageSummaries[0]: expected an object, found an integer"_s;
        QTest::newRow("summary with bad date")
            << QByteArray(
                   R"({"id":"l","bookId":"b","pageSummaries":[{"pageNumber":1,"summary":"s","createdAt":""}],)"
                   R"("chatMessages":[],)") +
                   times + "}"
            << u"pageSummaries[0].createdAt: expected a date-time, found \"\""_s;
        // Text whose top-level value is not an object fails under the name readingLog.
        QTest::newRow("not an object")
            << QByteArray("null") << u"readingLog: expected an object, found null"_s;
    }
    void rejects()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        const Json value = parseText(text);
        // The lambda discards the result; only the message caught by typeErrorOf is compared.
        QCOMPARE(typeErrorOf([&] { (void)ReadingLog::fromJson(value); }), error);
    }

    void addMessageChangesInPlace()
    {
        // Both times lie in the past, so any stamp addMessage makes is clearly newer.
        ReadingLog log(ReadingLog::Fields{.bookId = u"b"_s,
                                          .createdAt = at(u"2020-01-01T00:00:00.000"_s),
                                          .updatedAt = at(u"2020-01-01T00:00:00.000"_s)});
        const LocalDateTime before = LocalDateTime::now();
        // user takes a page number and assistant does not. Both are appended in call order, as the
        // check on index 1 shows.
        log.addMessage(ChatMessage::user(u"first"_s, 1));
        log.addMessage(ChatMessage::assistant(u"second"_s));
        QCOMPARE(log.chatMessages().size(), 2);
        QCOMPARE(log.chatMessages().at(1).content, u"second"_s);
        QVERIFY(log.updatedAt() >= before);
        QCOMPARE(log.createdAt(), at(u"2020-01-01T00:00:00.000"_s));
    }

    void settersUpdateTime()
    {
        // Only updatedAt is set far in the past, so the first setter's stamp is later without any
        // wait.
        ReadingLog log(ReadingLog::Fields{.bookId = u"b"_s, .updatedAt = at(u"2020-01-01T00:00:00.000"_s)});
        log.setCurrentPage(12);
        QCOMPARE(log.currentPage(), 12);
        QVERIFY(log.updatedAt() > at(u"2020-01-01T00:00:00.000"_s));
        // A full copy keeps the updatedAt stamped by setCurrentPage, for comparison after the next
        // setter.
        const ReadingLog before = log;
        // Without this pause, setTotalPages could stamp the same millisecond and the strict check
        // below could fail.
        passAMillisecond();
        log.setTotalPages(300);
        QCOMPARE(log.totalPages(), std::optional<int>(300));
        QVERIFY(log.updatedAt() > before.updatedAt());
        // std::nullopt clears totalPages back to unknown.
        log.setTotalPages(std::nullopt);
        QVERIFY(!log.totalPages());
    }

    void copyWithKeepsIdentityAndNeverSharesLists()
    {
        ReadingLog log(ReadingLog::Fields{
            .bookId = u"b"_s,
            .pageSummaries = {pageSummary(1), pageSummary(2)},
            .chatMessages = {ChatMessage::user(u"q"_s, 2)},
            .currentPage = 2,
            .totalPages = 40,
            .createdAt = at(u"2020-01-01T00:00:00.000"_s),
            .updatedAt = at(u"2020-01-01T00:00:00.000"_s),
        });
        // With no arguments, copyWith keeps the id, the book, both page fields, createdAt and both
        // lists, but stamps a new updatedAt.
        ReadingLog copy = log.copyWith();
        QCOMPARE(copy.id(), log.id());
        QCOMPARE(copy.bookId(), log.bookId());
        QCOMPARE(copy.currentPage(), 2);
        QCOMPARE(copy.totalPages(), std::optional<int>(40));
        QCOMPARE(copy.createdAt(), log.createdAt());
        QCOMPARE(copy.pageSummaries(), log.pageSummaries());
        QCOMPARE(copy.chatMessages(), log.chatMessages());
        // Strictly later holds here because the original's updatedAt lies in 2020.
        QVERIFY(copy.updatedAt() > log.updatedAt());

        // A message added to the copy leaves the original's list alone, and
        // the other way round.
        copy.addMessage(ChatMessage::assistant(u"a"_s));
        QCOMPARE(copy.chatMessages().size(), 2);
        QCOMPARE(log.chatMessages().size(), 1);
        // Two messages leave the original with a count of 3, unlike the copy's 2, showing the copy
        // never sees them.
        log.addMessage(ChatMessage::user(u"again"_s, 2));
        log.addMessage(ChatMessage::user(u"and again"_s, 2));
        QCOMPARE(copy.chatMessages().size(), 2);
        QCOMPARE(copy.chatMessages().at(1).content, u"a"_s);
        // Changing pages on one does not move the other.
        log.setCurrentPage(3);
        QCOMPARE(copy.currentPage(), 2);
    }

    void copyWithReplacesSummaries()
    {
        const ReadingLog log(ReadingLog::Fields{.bookId = u"b"_s, .pageSummaries = {pageSummary(1)}});
        QList<PageSummary> replacement{pageSummary(1), pageSummary(2)};
        // A list given to copyWith takes the place of the log's summaries. Appending to the local
        // list afterwards must not reach the copy.
        const ReadingLog copy = log.copyWith(replacement);
        replacement.append(pageSummary(3));
        QCOMPARE(copy.pageSummaries().size(), 2);
        QCOMPARE(log.pageSummaries().size(), 1);
        // Replacing the summaries keeps the log's identity.
        QCOMPARE(copy.id(), log.id());
    }
};

// QTEST_GUILESS_MAIN sets up a QCoreApplication rather than a QApplication.
QTEST_GUILESS_MAIN(TestReadingLog)
#include "tst_readinglog.moc"
