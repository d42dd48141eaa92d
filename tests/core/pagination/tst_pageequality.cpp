#include "fixtures.h"
#include "fonts/appfonts.h"
#include "models/layoutconfig.h"
#include "pagination/pagecalculator.h"
#include "pagination/paginationrun.h"
#include "parsing/bookparserservice.h"

#include <QCoroTask>
#include <QDir>
#include <QHash>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

using namespace Qt::StringLiterals;

namespace {

struct Layout
{
    double fontSize;
    QSizeF viewport;
};

// The content of a fixture book, parsed as the upload screen parses a file.
QString bookContent(const QString &fileName)
{
    static QHash<QString, QString> parsed;
    if (const auto found = parsed.constFind(fileName); found != parsed.cend())
        return *found;
    const QString text = QString::fromUtf8(readFixture(u"books/"_s + fileName));
    const BookParserService parser;
    const bool html = fileName.endsWith(u".html"_s) || fileName.endsWith(u".htm"_s);
    const Book book =
        QCoro::waitFor(html ? parser.parseHtml(text, fileName) : parser.parsePlainText(text, fileName));
    parsed.insert(fileName, book.content);
    return book.content;
}

// Text made of words, punctuation that binds to its neighbours, no-break
// and other spaces, combining marks, other scripts, runs of line feeds and
// blank lines, and tokens longer than a line.
QString awkwardText(quint32 seed)
{
    static const QStringList pieces = {u"the"_s,         u"a"_s,
                                       u"word"_s,        u"extraordinarily"_s,
                                       u"I"_s,           u"AV"_s,
                                       u"fi"_s,          u"“Quoted,”"_s,
                                       u"(aside)"_s,     u"( spaced )"_s,
                                       u"« bonjour »"_s, u"well-known"_s,
                                       u"em—dash"_s,     u"and/or"_s,
                                       u"end."_s,        u"what?"_s,
                                       u"wow !"_s,       u"12,345"_s,
                                       u"$(12)"_s,       u"naïve"_s,
                                       u"Ελληνικά"_s,    u"日本語のテキスト"_s,
                                       u"\t"_s,          u"\u00A0"_s,
                                       u"\u0085"_s,      u"x\u0301"_s,
                                       u"😀"_s,           u"supercalifragilisticexpialidociousandthensome"_s};
    QRandomGenerator random(seed);
    QString text;
    const int count = random.bounded(200, 700);
    for (int i = 0; i < count; ++i) {
        const int kind = random.bounded(100);
        if (kind < 60)
            text += pieces[random.bounded(int(pieces.size()))];
        else if (kind < 65)
            text += QString(random.bounded(1, 200), QChar(u'a' + random.bounded(26)));
        else if (kind < 75)
            text += u'\n';
        else if (kind < 82)
            text += u"\n\n"_s;
        else if (kind < 85)
            text += u"\n  \n \n"_s;
        else if (kind < 88)
            text += u"   "_s;
        else
            text += u' ';
        if (random.bounded(3) != 0)
            text += u' ';
    }
    return text;
}

void addRow(const QString &name, const QString &text, const Layout &layout)
{
    QTest::newRow(qPrintable(u"%1 @%2 %3x%4"_s.arg(name)
                                 .arg(layout.fontSize)
                                 .arg(layout.viewport.width())
                                 .arg(layout.viewport.height())))
        << text << layout.fontSize << layout.viewport;
}

} // namespace

// The production path, measuring on a worker thread and handing the pages
// over as they come, gives the very pages of the plain search, on every
// fixture book at three layouts, and on texts made to be awkward.
class TestPageEquality : public QObject
{
    Q_OBJECT

    static void columns()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("fontSize");
        QTest::addColumn<QSizeF>("viewport");
    }

    // The pages as the reader gets them: measured on a worker thread and
    // received a batch at a time, each batch carrying on the pages before.
    static QList<PageBounds> threadedPages(const QString &text, double fontSize, QSizeF viewport)
    {
        const LayoutConfig layout{fontSize, 1.7, 24, 24, viewport.width(), viewport.height()};
        QThreadPool pool;
        PaginationRun run(text, layout);
        QList<PageBounds> received;
        bool carriesOn = true;
        QObject::connect(&run, &PaginationRun::pagesArrived, [&] {
            carriesOn = carriesOn && run.pages().size() > received.size() &&
                        run.pages().first(received.size()) == received;
            received = run.pages();
        });
        QSignalSpy ended(&run, &PaginationRun::ended);
        run.start(pool);
        if (!ended.wait(120000))
            return {};
        if (!carriesOn || run.outcome() != PaginationRun::Outcome::complete || received != run.pages())
            return {};
        return run.pages();
    }

    static void compare()
    {
        QFETCH(QString, text);
        QFETCH(double, fontSize);
        QFETCH(QSizeF, viewport);
        const QMarginsF padding(24, 24, 24, 24);
        const ReadingStyle style{AppFonts::literata(), fontSize, 1.7};
        const QList<PageBounds> production = threadedPages(text, fontSize, viewport);
        const QList<PageBounds> reference =
            QCoro::waitFor(PageCalculator::calculatePagesReference(text, padding, style, viewport));
        for (qsizetype i = 0; i < std::min(production.size(), reference.size()); ++i) {
            if (!(production[i] == reference[i])) {
                QFAIL(qPrintable(u"page %1: production %2-%3, reference %4-%5"_s.arg(i)
                                     .arg(production[i].startChar)
                                     .arg(production[i].endChar)
                                     .arg(reference[i].startChar)
                                     .arg(reference[i].endChar)));
            }
        }
        QCOMPARE(production.size(), reference.size());
        QVERIFY(!text.isEmpty() == !production.isEmpty());
        // The calculation on the UI thread's loop takes the same path.
        QCOMPARE(QCoro::waitFor(PageCalculator::calculatePages(text, padding, style, viewport)), production);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(AppFonts::registerAll()); }

    void fixtureBooks_data()
    {
        columns();
        const QStringList books =
            QDir(fixturePath(u"books"_s)).entryList({u"*.txt"_s, u"*.html"_s}, QDir::Files);
        QVERIFY(books.size() >= 10);
        for (const QString &book : books) {
            for (const Layout &layout :
                 {Layout{12, {400, 300}}, Layout{18, {800, 600}}, Layout{24, {1400, 1000}}})
                addRow(book, bookContent(book), layout);
        }
    }
    void fixtureBooks() { compare(); }

    void awkwardTexts_data()
    {
        columns();
        QString verse;
        for (int stanza = 0; stanza < 40; ++stanza) {
            for (int line = 0; line < 4; ++line)
                verse += u"Shall I compare thee to a summer's day,\n"_s.repeated(1 + (line + stanza) % 2);
            verse += u'\n';
        }
        const QString token = QString(5000, u'w');
        const QList<Layout> layouts = {{20, {100, 90}}, {16, {260, 200}}, {18, {520, 430}}, {18, {20, 20}}};
        for (const Layout &layout : layouts) {
            addRow(u"verse"_s, verse, layout);
            addRow(u"one long token"_s, token, layout);
            for (quint32 seed = 1; seed <= 3; ++seed)
                addRow(u"mixture %1"_s.arg(seed), awkwardText(seed), layout);
        }
    }
    void awkwardTexts() { compare(); }

    // Paragraphs many pages long, so that nearly every page begins inside
    // one and is laid out in stretches: a book's opening with its blank
    // lines gone, the same with its line feeds gone too, and awkward texts
    // with their blank lines gone, at layouts from a narrow column to a
    // wide page.
    void longParagraphs_data()
    {
        columns();
        const QString opening = bookContent(u"pg2600.txt"_s).first(120000);
        QString joined = opening;
        joined.replace(u"\n\n"_s, u" "_s);
        QString unbroken = opening;
        unbroken.replace(u'\n', u' ');
        const QList<Layout> layouts = {
            {12, {400, 300}}, {18, {800, 600}}, {24, {1400, 1000}}, {16, {260, 200}}};
        for (const Layout &layout : layouts) {
            addRow(u"War and Peace opening, one paragraph"_s, joined, layout);
            addRow(u"War and Peace opening, no line feeds"_s, unbroken, layout);
        }
        for (quint32 seed = 11; seed <= 13; ++seed) {
            QString mixture = awkwardText(seed).repeated(6);
            mixture.replace(u"\n\n"_s, u" "_s);
            for (const Layout &layout : {layouts[1], layouts[3]})
                addRow(u"mixture %1, one paragraph"_s.arg(seed), mixture, layout);
        }
    }
    void longParagraphs() { compare(); }
};

QTEST_MAIN(TestPageEquality)
#include "tst_pageequality.moc"
