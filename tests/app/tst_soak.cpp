#include "appundertest.h"
#include "fixtures.h"

#include "pagination/pagecalculator.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QQuickItem>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTest>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;

// A reader who does a few hundred things in a random order: the sheet, an
// upload, a book opened and paged through, the window resized, the drawer,
// the settings and an export. After every action the window must still be
// sound: whatever popup is open lies wholly on screen, the sheet rises as
// far as the first time, the page label names the page in view, nothing
// keeps loading, and memory stays bounded.
//
// The seed is printed; AMBLELEAF_SOAK_SEED replays a run, and
// AMBLELEAF_SOAK_ACTIONS changes its length.

namespace {

constexpr int loadLimitMs = 30000;
// Room for the fixture books, their pages and the QML caches; a leak of
// a document or a book per action passes it within a few dozen actions.
constexpr qint64 memoryGrowthLimitKb = 700 * 1024;

qint64 residentKb()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    static const QRegularExpression rss(u"VmRSS:\\s+(\\d+)"_s);
    return rss.match(QString::fromLatin1(status.readAll())).captured(1).toLongLong();
}

int envNumber(const char *name, int fallback)
{
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok ? value : fallback;
}

// The visual item of a popup: the parent of its content.
QQuickItem *popupItem(QObject *popup)
{
    auto *content = popup->property("contentItem").value<QQuickItem *>();
    return content ? content->parentItem() : nullptr;
}

QString pageLabel(const AppUnderTest &app)
{
    QQuickItem *label = app.item(u"pageLabel"_s, true);
    return label ? label->property("text").toString() : QString();
}

// The painter of the page in view (the view keeps its neighbours made).
QQuickItem *visiblePainter(const AppUnderTest &app)
{
    for (QQuickItem *candidate : app.items(u"pagePainter"_s, true)) {
        const QPointF centre = candidate->mapToScene({candidate->width() / 2, candidate->height() / 2});
        if (centre.x() > 0 && centre.x() < app.window()->width())
            return candidate;
    }
    return nullptr;
}

class Soak
{
public:
    Soak(AppUnderTest &app, quint32 seed) : m_app(app), m_random(seed) {}

    // One random action that fits the screen on top; its name.
    QString act()
    {
        const QString screen = m_app.currentScreenName();
        if (screen == u"bookReaderScreen"_s)
            return pick({{5, [this] { return turnPages(); }},
                         {2, [this] { return resize(); }},
                         {2, [this] { return drawer(); }},
                         {2, [this] { return back(); }}});
        if (screen == u"settingsScreen"_s)
            return pick({{3, [this] { return exportData(); }},
                         {1, [this] { return toggleDarkMode(); }},
                         {3, [this] { return back(); }}});
        if (screen == u"libraryScreen"_s)
            return pick({{4, [this] { return sheet(); }},
                         {2, [this] { return upload(); }},
                         {5, [this] { return openBook(); }},
                         {2, [this] { return settings(); }},
                         {1, [this] { return resize(); }}});
        return back();
    }

    // Empty when the window is sound, else what is wrong with it.
    QString check()
    {
        m_app.settle();
        const QSize window = m_app.window()->size();
        const QRectF screen(0, 0, window.width(), window.height());
        for (QObject *object : m_app.window()->findChildren<QObject *>()) {
            if (!object->inherits("QQuickPopup") || !object->property("opened").toBool())
                continue;
            QQuickItem *item = popupItem(object);
            if (!item)
                continue;
            const QRectF shown = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
            if (!screen.adjusted(-1, -1, 1, 1).contains(shown) || shown.height() < 1)
                return u"popup %1 at %2,%3 %4x%5 is not wholly on a %6x%7 window"_s.arg(object->objectName())
                    .arg(shown.x())
                    .arg(shown.y())
                    .arg(shown.width())
                    .arg(shown.height())
                    .arg(window.width())
                    .arg(window.height());
        }
        if (m_app.currentScreenName() == u"bookReaderScreen"_s)
            return checkReader();
        if (const qint64 grown = residentKb() - m_baselineKb; m_baselineKb > 0 && grown > memoryGrowthLimitKb)
            return u"memory grew by %1 MB"_s.arg(grown / 1024);
        return {};
    }

    void setBaseline() { m_baselineKb = residentKb(); }
    // What went wrong during the last actions, if anything: a wait in vain,
    // a sheet that did not rise fully.
    [[nodiscard]] const QString &fault() const { return m_fault; }
    [[nodiscard]] qint64 baselineKb() const { return m_baselineKb; }

private:
    using Action = std::function<QString()>;

    // Open, or still fading out: a modal popup takes the clicks until it
    // has gone, as a reader sees by its dimmed background.
    bool popupShown(const QString &name) const
    {
        QObject *popup = m_app.object(name);
        return popup && (popup->property("opened").toBool() || popup->property("visible").toBool());
    }

    QString fail(const QString &wrong)
    {
        if (m_fault.isEmpty())
            m_fault = wrong;
        return wrong;
    }

    // A wait in vain is a fault of the app: the check after the action
    // reports it.
    template <typename Predicate> bool waitUntil(Predicate predicate, int timeoutMs)
    {
        if (QTest::qWaitFor(predicate, timeoutMs))
            return true;
        if (m_fault.isEmpty())
            m_fault =
                u"waited %1 s in vain on the %2"_s.arg(timeoutMs / 1000.0).arg(m_app.currentScreenName());
        return false;
    }

    QString pick(const QList<std::pair<int, Action>> &choices)
    {
        int total = 0;
        for (const auto &choice : choices)
            total += choice.first;
        int roll = int(m_random.bounded(total));
        for (const auto &choice : choices) {
            if (roll < choice.first)
                return choice.second();
            roll -= choice.first;
        }
        return choices.constLast().second();
    }

    QString back()
    {
        m_app.click(m_app.item(u"backButton"_s, true));
        waitUntil([this] { return m_app.currentScreenName() == u"libraryScreen"_s; }, 5000);
        return u"back"_s;
    }

    QString resize()
    {
        static const QList<QSize> sizes{{1280, 800}, {800, 600}, {1024, 700}, {1400, 900}, {900, 1000}};
        const QSize size = sizes[int(m_random.bounded(int(sizes.size())))];
        m_app.resize(size);
        m_resized = true;
        return u"resize to %1x%2"_s.arg(size.width()).arg(size.height());
    }

    QQuickItem *addButton() const
    {
        if (QQuickItem *first = m_app.item(u"addFirstBookButton"_s, true))
            return first;
        return m_app.item(u"addBookButton"_s, true);
    }

    // Opens the sheet, checks it rose fully, and closes it one of three ways.
    QString sheet()
    {
        if (!addButton())
            return fail(u"sheet: no button to add a book"_s);
        m_app.click(addButton());
        if (!waitUntil([this] { return m_app.popupOpen(u"addBookSheet"_s); }, 5000))
            return u"sheet (did not open)"_s;
        m_app.settle(); // opened: the rise is over
        if (const QString wrong = checkSheet(); !wrong.isEmpty())
            return fail(u"sheet: "_s + wrong);
        const int how = int(m_random.bounded(3));
        switch (how) {
        case 0:
            m_app.key(Qt::Key_Escape);
            break;
        case 1:
            m_app.clickAt(QPointF(m_app.window()->width() / 2.0, 10));
            break;
        default:
            m_app.click(m_app.item(u"uploadFileEntry"_s, true));
            waitUntil([this] { return m_app.currentScreenName() == u"fileUploadScreen"_s; }, 5000);
            back();
            break;
        }
        waitUntil([this] { return !popupShown(u"addBookSheet"_s); }, 5000);
        static const QStringList ways{u"Escape"_s, u"a click outside"_s, u"an entry and back"_s};
        return u"sheet closed by "_s + ways[how];
    }

    QString checkSheet()
    {
        QQuickItem *item = popupItem(m_app.object(u"addBookSheet"_s));
        if (!item)
            return u"no sheet"_s;
        const qreal height = item->height();
        const qreal bottom = item->mapToScene({0, height}).y();
        if (m_sheetHeight < 0)
            m_sheetHeight = height;
        if (height < 100 || qAbs(height - m_sheetHeight) > 1 || qAbs(bottom - m_app.window()->height()) > 1)
            return u"%1 px high with its bottom at %2 (first opening: %3 px, window %4 px)"_s.arg(height)
                .arg(bottom)
                .arg(m_sheetHeight)
                .arg(m_app.window()->height());
        return {};
    }

    QString upload()
    {
        static const QStringList files{u"pg1952.txt"_s, u"pg1513.txt"_s};
        if (m_uploads >= files.size())
            return sheet();
        const QString name = files[m_uploads++];
        if (!addButton())
            return fail(u"upload: no button to add a book"_s);
        m_app.click(addButton());
        if (!waitUntil([this] { return m_app.popupOpen(u"addBookSheet"_s); }, 5000))
            return u"upload (no sheet)"_s;
        m_app.settle(); // opened: the rise is over
        if (const QString wrong = checkSheet(); !wrong.isEmpty())
            return fail(u"upload: sheet "_s + wrong);
        m_app.click(m_app.item(u"uploadFileEntry"_s, true));
        waitUntil([this] { return m_app.currentScreenName() == u"fileUploadScreen"_s; }, 5000);
        m_app.settle();
        m_app.picker().answer({PickedFile{name, readFixture(u"books/"_s + name)}});
        m_app.click(m_app.item(u"chooseFileButton"_s, true));
        waitUntil([this] { return m_app.currentScreenName() == u"libraryScreen"_s; }, loadLimitMs);
        return u"upload "_s + name;
    }

    QString openBook()
    {
        const QStringList titles = m_app.cardTitles();
        if (titles.isEmpty())
            return upload();
        const QString title = titles[int(m_random.bounded(int(titles.size())))];
        QQuickItem *card = m_app.card(title);
        // A card below the fold is scrolled to by the reader first; here it
        // is simply left for another turn.
        if (!card || card->mapToScene({0, card->height() / 2}).y() > m_app.window()->height())
            return u"open (card out of view)"_s;
        m_app.click(card);
        waitUntil([this] { return m_app.currentScreenName() == u"bookReaderScreen"_s; }, 5000);
        return u"open "_s + title;
    }

    QString turnPages()
    {
        const bool forward = m_random.bounded(4) != 0;
        const int presses = 1 + int(m_random.bounded(4));
        for (int i = 0; i < presses; ++i) {
            m_app.key(forward ? Qt::Key_Right : Qt::Key_Left);
            QTest::qWait(int(m_random.bounded(150)));
        }
        // The last turn's animation, until the view rests on a page.
        waitUntil(
            [this] {
                QObject *view = m_app.object(u"pageView"_s, true);
                if (!view)
                    return true;
                const qreal position = view->property("position").toReal();
                // A running turn heads for another page than the one in view.
                const qreal origin = view->property("turnOrigin").toReal();
                return !view->property("moving").toBool() && qAbs(position - qRound(position)) < 0.001 &&
                       qAbs(origin - position) < 0.001;
            },
            5000);
        return u"%1 %2"_s.arg(forward ? u"right"_s : u"left"_s).arg(presses);
    }

    QString drawer()
    {
        if (!m_app.item(u"companionBar"_s, true))
            return u"drawer (no companion bar yet)"_s;
        m_app.click(m_app.item(u"companionBar"_s, true));
        if (!waitUntil([this] { return m_app.popupOpen(u"chatDrawer"_s); }, 5000))
            return u"drawer (did not open)"_s;
        m_app.settle();
        if (const QString wrong = check(); !wrong.isEmpty())
            return fail(u"drawer: "_s + wrong);
        if (m_random.bounded(2) == 0)
            m_app.key(Qt::Key_Escape);
        else
            m_app.click(m_app.item(u"closeDrawerButton"_s, true));
        waitUntil([this] { return !popupShown(u"chatDrawer"_s); }, 5000);
        return u"drawer"_s;
    }

    QString settings()
    {
        m_app.click(m_app.item(u"settingsButton"_s, true));
        waitUntil([this] { return m_app.currentScreenName() == u"settingsScreen"_s; }, 5000);
        return u"settings"_s;
    }

    QString toggleDarkMode()
    {
        m_app.click(m_app.item(u"darkModeSwitch"_s, true));
        return u"dark mode"_s;
    }

    QString exportData()
    {
        QQuickItem *row = m_app.item(u"exportRow"_s, true);
        if (!row)
            return fail(u"export: no export row"_s);
        m_app.click(row);
        if (!waitUntil([this] { return m_app.popupOpen(u"exportDialog"_s); }, 10000))
            return u"export (dialog did not open)"_s;
        m_app.settle();
        if (const QString wrong = check(); !wrong.isEmpty())
            return fail(u"export: "_s + wrong);
        m_app.click(m_app.item(u"closeButton"_s, true));
        waitUntil([this] { return !popupShown(u"exportDialog"_s); }, 5000);
        return u"export"_s;
    }

    QString checkReader()
    {
        QObject *reader = m_app.object(u"readerController"_s);
        if (!reader)
            return u"no reader controller"_s;
        // Re-pagination waits for the size to rest, then measures.
        // Pages show as they are measured; the label is checked once the
        // count is whole.
        auto settled = [&] {
            return !reader->property("loading").toBool() && !reader->property("counting").toBool() &&
                   !pageLabel(m_app).isEmpty();
        };
        if (!QTest::qWaitFor(settled, loadLimitMs))
            return u"the reader is still loading after %1 s"_s.arg(loadLimitMs / 1000);
        // A new size is measured once the window has kept it for a moment.
        if (std::exchange(m_resized, false)) {
            QTest::qWait(700);
            if (!QTest::qWaitFor(settled, loadLimitMs))
                return u"the reader is still loading after %1 s"_s.arg(loadLimitMs / 1000);
        }
        m_app.settle();
        static const QRegularExpression label(u"^Page (\\d+) of (\\d+)$"_s);
        const QRegularExpressionMatch match = label.match(pageLabel(m_app));
        const QList<PageBounds> pages = m_app.state().pageLayout();
        if (!match.hasMatch())
            return u"page label \"%1\""_s.arg(pageLabel(m_app));
        const int shown = match.captured(1).toInt();
        if (match.captured(2).toInt() != pages.size())
            return u"label \"%1\" for %2 pages"_s.arg(pageLabel(m_app)).arg(pages.size());
        QQuickItem *painter = visiblePainter(m_app);
        if (!painter || shown < 1 || shown > pages.size())
            return u"no page in view for \"%1\""_s.arg(pageLabel(m_app));
        const std::optional<Book> book = m_app.state().currentBook();
        if (!book)
            return u"no open book"_s;
        const PageBounds &bounds = pages[shown - 1];
        const QString expected = PageCalculator::getPageText(book->content, bounds);
        if (painter->property("text").toString() != expected)
            return u"\"%1\" but another page is in view"_s.arg(pageLabel(m_app));
        return {};
    }

    AppUnderTest &m_app;
    QRandomGenerator m_random;
    qreal m_sheetHeight = -1;
    int m_uploads = 0;
    qint64 m_baselineKb = 0;
    QString m_fault;
    bool m_resized = false;
};

} // namespace

class TestSoak : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { prepareUi(); }

    void randomActionsKeepTheWindowSound()
    {
        const auto seed = quint32(envNumber("AMBLELEAF_SOAK_SEED", 20261216));
        const int actions = envNumber("AMBLELEAF_SOAK_ACTIONS", 200);
        qInfo("Soak seed %u (AMBLELEAF_SOAK_SEED=%u replays it), %d actions.", seed, seed, actions);

        AppUnderTest app;
        QVERIFY(app.load(QSize(1100, 760)));
        Soak soak(app, seed);
        QStringList done;
        QElapsedTimer clock;
        clock.start();
        QMap<QString, qint64> spent;
        for (int i = 0; i < actions; ++i) {
            const qint64 started = clock.elapsed();
            done.append(soak.act());
            // Memory is measured once the books are in and have been read.
            if (i == 30)
                soak.setBaseline();
            const QString wrong = soak.fault().isEmpty() ? soak.check() : soak.fault();
            spent[done.constLast().section(u' ', 0, 0)] += clock.elapsed() - started;
            QVERIFY2(wrong.isEmpty(),
                     qPrintable(u"after action %1 (%2) of seed %3: %4\nlast actions: %5"_s.arg(i + 1)
                                    .arg(done.constLast())
                                    .arg(seed)
                                    .arg(wrong, done.mid(qMax(0, i - 9)).join(u", "_s))));
        }
        QStringList where;
        for (auto it = spent.cbegin(); it != spent.cend(); ++it)
            where.append(u"%1 %2 s"_s.arg(it.key()).arg(it.value() / 1000.0, 0, 'f', 1));
        qInfo("Time by action: %s", qPrintable(where.join(u", "_s)));
        qInfo("Done: %d actions in %lld s, memory %lld MB at the baseline and %lld MB at the end.", actions,
              clock.elapsed() / 1000, soak.baselineKb() / 1024, residentKb() / 1024);
    }
};

QTEST_MAIN(TestSoak)
#include "tst_soak.moc"
