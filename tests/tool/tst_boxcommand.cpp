#include "boxcommand.h"

#include "boxstore/box.h"
#include "util/json.h"

#include "../core/boxstore/boxtestsupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace boxtest;

class TestBoxCommand : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_tmp;
    int m_counter = 0;

    struct Result
    {
        int code;
        QString out;
        QString err;
    };
    static Result runCommand(const QStringList &args)
    {
        QString out;
        QString err;
        QTextStream outStream(&out);
        QTextStream errStream(&err);
        const int code = runBoxCommand(args, outStream, errStream);
        outStream.flush();
        errStream.flush();
        return {code, out, err};
    }

    QString freshDir()
    {
        const QString dir = m_tmp.filePath(u"d%1"_s.arg(++m_counter));
        QDir().mkpath(dir);
        return dir;
    }

private Q_SLOTS:
    // The app keeps its boxes open; the tool reads beside it.
    void dumpsAnOpenBoxInKeyOrder()
    {
        const QString dir = freshDir();
        auto box = Box::open(u"books"_s, dir);
        run(box->put(u"\uFFFD"_s, u"replacement"_s));
        run(box->put(u"\U0001F600"_s, u"{\"json\":\"text\"}"_s));
        run(box->put(u"a"_s, u"first"_s));
        run(box->put(u"b"_s, u"gone"_s));
        run(box->remove(u"b"_s));
        const QMap<QString, QByteArray> before = snapshot(dir);

        const Result result = runCommand({u"dump"_s, dir + u'/', u"Books"_s});
        QCOMPARE(result.code, 0);
        QCOMPARE(result.err, QString());
        const QStringList lines = result.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 3);
        QList<std::pair<QString, QString>> dumped;
        for (const QString &line : lines) {
            const Json entry = json::parse(json::toStd(line));
            dumped.append({json::requireString(entry, "key"), json::requireString(entry, "value")});
        }
        QCOMPARE(dumped, box->entries());
        QCOMPARE(lines.at(0), uR"({"key":"a","value":"first"})"_s);
        QCOMPARE(snapshot(dir), before);
        run(box->put(u"c"_s, u"the box is still ours"_s));
    }

    void verifiesASoundBox()
    {
        const QString dir = freshDir();
        writeFile(dir + u"/books.leafbox"_s, textFrame(u"a"_s, u"1"_s) + textFrame(u"a"_s, u"2"_s)
                                                 + integerFrame(3, u"three"_s) + textFrame(u"a"_s, std::nullopt)
                                                 + textFrame(u"b"_s, u"4"_s));
        const Result result = runCommand({u"verify"_s, dir, u"books"_s});
        QCOMPARE(result.code, 0);
        QVERIFY2(result.out.contains(u"frames: 5\nlive entries: 2\ndeleted entries: 2\ndamaged tail: none\n"_s),
                 qPrintable(result.out));

        const Result dumped = runCommand({u"dump"_s, dir, u"books"_s});
        QCOMPARE(dumped.out, uR"({"key":3,"value":"three"})"
                             u"\n"
                             uR"({"key":"b","value":"4"})"
                             u"\n"_s);
    }

    void reportsADamagedTailWithoutCuttingIt()
    {
        const QString dir = freshDir();
        const QByteArray whole = textFrame(u"a"_s, u"1"_s) + textFrame(u"b"_s, u"2"_s);
        QByteArray bad = textFrame(u"c"_s, u"3"_s);
        bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x10);
        writeFile(dir + u"/books.leafbox"_s, whole + bad + textFrame(u"d"_s, u"4"_s));
        const QMap<QString, QByteArray> before = snapshot(dir);

        const Result result = runCommand({u"verify"_s, dir, u"books"_s});
        QCOMPARE(result.code, 1);
        qInfo() << result.out;
        QVERIFY(result.out.contains(u"frames: 2\nlive entries: 2\n"_s));
        QVERIFY(result.out.contains(u"damaged tail: from byte %1 (%2 bytes): checksum does not match"_s
                                        .arg(whole.size())
                                        .arg(bad.size() + textFrame(u"d"_s, u"4"_s).size())));

        const Result dumped = runCommand({u"dump"_s, dir, u"books"_s});
        QCOMPARE(dumped.code, 1);
        QCOMPARE(dumped.out.count(u'\n'), 2);
        QVERIFY(dumped.err.startsWith(u"damaged tail: from byte %1"_s.arg(whole.size())));
        QCOMPARE(snapshot(dir), before);
    }

    void reportsAnUndecodableFrame()
    {
        const QString dir = freshDir();
        const QByteArray first = textFrame(u"a"_s, u"1"_s);
        writeFile(dir + u"/books.leafbox"_s, first + frameAround(QByteArray("\x05\x01k", 3)));
        const Result result = runCommand({u"verify"_s, dir, u"books"_s});
        QCOMPARE(result.code, 1);
        QVERIFY2(result.out.contains(u"undecodable frame at byte %1: Unsupported key type. Frame might be corrupted."_s
                                         .arg(first.size())),
                 qPrintable(result.out));
        QCOMPARE(runCommand({u"dump"_s, dir, u"books"_s}).code, 1);
    }

    void readsALoneCompactionFile()
    {
        const QString dir = freshDir();
        writeFile(dir + u"/books.leafboxc"_s, textFrame(u"a"_s, u"1"_s));
        const Result result = runCommand({u"dump"_s, dir, u"books"_s});
        QCOMPARE(result.code, 0);
        QCOMPARE(result.out, uR"({"key":"a","value":"1"})"
                             u"\n"_s);
        QVERIFY(result.err.contains(u"compaction file"_s));
        QVERIFY(!QFile::exists(dir + u"/books.leafbox"_s));
    }

    void refusesWrongArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        QTest::newRow("nothing") << QStringList() << 2;
        QTest::newRow("unknown command") << QStringList({u"list"_s, u"/tmp"_s, u"books"_s}) << 2;
        QTest::newRow("no name") << QStringList({u"dump"_s, u"/tmp"_s}) << 2;
        QTest::newRow("no such box") << QStringList({u"verify"_s, u"/nonexistent"_s, u"books"_s}) << 1;
    }
    void refusesWrongArguments()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        const Result result = runCommand(args);
        QCOMPARE(result.code, code);
        QCOMPARE(result.out, QString());
        QVERIFY(result.err.startsWith(code == 2 ? u"usage:"_s : u"No box file at /nonexistent/books.leafbox"_s));
    }
};

QTEST_GUILESS_MAIN(TestBoxCommand)
#include "tst_boxcommand.moc"
