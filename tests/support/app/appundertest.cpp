/*
 * Runs the real app for GUI tests. The constructor prepares storage synchronously and builds
 * AppState before any window exists, so tests can add books and logs first; load() then creates
 * the QML engine, shows the root window and settles it. The lookup helpers walk every object under
 * the window by objectName, and the input helpers send mouse and key events to that window, so
 * both need a successful load(). click and longPress call settle() first, because screens take no
 * clicks while they move.
 */
#include "appundertest.h"

#include "objecttree.h"
#include "shell/uisetup.h"
#include "state/appstate.h"
#include "storage/memorycredentialstore.h"
#include "storage/storageservice.h"
#include "util/syncwait.h"
#include "util/uuid.h"

#include <QQuickItem>
#include <QSet>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <QtQuickTest/quicktest.h>

// The app's QML module is linked in statically; every GUI test uses it.
Q_IMPORT_QML_PLUGIN(AmbleleafPlugin)

using namespace Qt::StringLiterals;

namespace {

// Options with only the keychain flag set; everything else keeps its defaults.
AppUnderTest::Options withKeychain(bool available)
{
    AppUnderTest::Options options;
    options.keychainAvailable = available;
    return options;
}

} // namespace

AppUnderTest::AppUnderTest(bool keychainAvailable) : AppUnderTest(withKeychain(keychainAvailable))
{}

AppUnderTest::AppUnderTest(Options options)
{
    // Covers and, unless a folder is given, data live inside the temporary folder, which goes away
    // with this object.
    m_coverCache = m_dir.filePath(u"covers"_s);
    m_dataFolder = options.dataFolder.isEmpty() ? m_dir.filePath(u"data"_s) : options.dataFolder;
    // Credentials shared from an earlier instance let a restart find the same stored key;
    // otherwise a new in-memory store is made.
    m_credentials = options.credentials ? options.credentials
                                        : std::make_shared<MemoryCredentialStore>(options.keychainAvailable);
    auto storage = std::make_unique<StorageService>(m_dataFolder, m_credentials);
    // init must finish before AppState takes ownership of the storage.
    syncWait(storage->init());
    m_state = std::make_unique<AppState>(std::move(storage), options.addresses);
    m_picker = std::make_shared<FakeFilePicker>();
}

// Resetting the engine here runs before any member is destroyed, so the screens go while m_state
// still exists.
AppUnderTest::~AppUnderTest()
{
    // The engine goes first: its screens hold on to the container.
    m_engine.reset();
}

StorageService &AppUnderTest::storage()
{
    return m_state->storage();
}

Book AppUnderTest::addBook(const QString &title, const QString &author, std::optional<QString> coverUrl)
{
    Book book{newUuid(),           title, author, u"Some text.\n\nMore text."_s, BookSource::file,
              std::move(coverUrl), {}};
    // Saved synchronously so the book is stored before load().
    syncWait(storage().saveBook(book));
    return book;
}

void AppUnderTest::addReadingLog(const QString &bookId, int currentPage, std::optional<int> totalPages)
{
    ReadingLog::Fields fields;
    fields.bookId = bookId;
    fields.currentPage = currentPage;
    fields.totalPages = totalPages;
    syncWait(storage().saveReadingLog(ReadingLog(fields)));
}

bool AppUnderTest::load(QSize size)
{
    // Each call builds a new engine over the same state, picker and cover cache.
    m_engine = std::make_unique<QQmlApplicationEngine>();
    setUpEngine(*m_engine, *m_state, UiOptions{m_picker, m_coverCache});
    m_engine->load(appRootUrl());
    // A QML error leaves no root objects; a root that is not a window fails too.
    if (m_engine->rootObjects().isEmpty())
        return false;
    m_window = qobject_cast<QQuickWindow *>(m_engine->rootObjects().constFirst());
    if (!m_window)
        return false;
    m_window->resize(size);
    m_window->show();
    if (!QTest::qWaitForWindowExposed(m_window))
        return false;
    settle();
    return true;
}

void AppUnderTest::settle()
{
    // Screens take no clicks while they slide in or out.
    QObject *stack = object(u"screens"_s);
    // A missing stack counts as settled; on timeout only a warning is given and the waits below
    // still run.
    if (!QTest::qWaitFor([stack] { return !stack || !stack->property("busy").toBool(); }))
        qWarning("A screen is still moving.");
    QQuickTest::qWaitForPolish(m_window);
    // A short fixed pause after polish.
    QTest::qWait(30);
}

namespace {

bool isShown(QObject *object)
{
    // Objects that are not items count as shown; items must be visible with opacity above 0.
    auto *item = qobject_cast<QQuickItem *>(object);
    if (!item)
        return true;
    return item->isVisible() && item->opacity() > 0;
}

} // namespace

QObject *AppUnderTest::object(const QString &name, bool visibleOnly) const
{
    // Linear search over every object under the window; the first match in walk order wins, so
    // with duplicate names the earlier one is returned.
    for (QObject *object : allObjectsUnder(m_window)) {
        if (object->objectName() == name && (!visibleOnly || isShown(object)))
            return object;
    }
    return nullptr;
}

QQuickItem *AppUnderTest::item(const QString &name, bool visibleOnly) const
{
    const QList<QQuickItem *> found = items(name, visibleOnly);
    return found.isEmpty() ? nullptr : found.constFirst();
}

QList<QQuickItem *> AppUnderTest::items(const QString &name, bool visibleOnly) const
{
    QList<QQuickItem *> result;
    for (QObject *object : allObjectsUnder(m_window)) {
        auto *item = qobject_cast<QQuickItem *>(object);
        if (item && item->objectName() == name && (!visibleOnly || isShown(item)))
            result.append(item);
    }
    return result;
}

QQuickItem *AppUnderTest::currentScreen() const
{
    QObject *stack = object(u"screens"_s);
    return stack ? stack->property("currentItem").value<QQuickItem *>() : nullptr;
}

QString AppUnderTest::currentScreenName() const
{
    QQuickItem *screen = currentScreen();
    return screen ? screen->objectName() : QString();
}

QQuickItem *AppUnderTest::card(const QString &title) const
{
    // Hidden cards are searched too, since visibleOnly stays false.
    for (QQuickItem *card : items(u"bookCard"_s)) {
        if (card->property("title").toString() == title)
            return card;
    }
    return nullptr;
}

QStringList AppUnderTest::cardTitles() const
{
    QStringList titles;
    for (QQuickItem *card : items(u"bookCard"_s))
        titles.append(card->property("title").toString());
    return titles;
}

bool AppUnderTest::popupOpen(const QString &name) const
{
    QObject *popup = object(name);
    return popup && popup->property("opened").toBool();
}

QString AppUnderTest::notice() const
{
    QObject *bar = object(u"notice"_s);
    // The bar's text is returned only while its shown property is true.
    return bar && bar->property("shown").toBool() ? bar->property("text").toString() : QString();
}

QRectF AppUnderTest::sceneRect(const QQuickItem *item)
{
    return item ? item->mapRectToScene(QRectF(0, 0, item->width(), item->height())) : QRectF();
}

QRectF AppUnderTest::shownRect(const QQuickItem *item) const
{
    // Clipped to the window's own size, so it needs a loaded window.
    return sceneRect(item).intersected(QRectF(0, 0, m_window->width(), m_window->height()));
}

void AppUnderTest::hover(QQuickItem *item)
{
    QVERIFY2(item, "no item to hover");
    // Two moves: a move to where the pointer already is (after a click on
    // the same spot, say) is dropped, and no hover would begin.
    const QPoint centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mouseMove(m_window, centre + QPoint(2, 2));
    QTest::mouseMove(m_window, centre);
}

void AppUnderTest::clickAt(QPointF scenePoint)
{
    QTest::mouseClick(m_window, Qt::LeftButton, Qt::NoModifier, scenePoint.toPoint());
}

void AppUnderTest::click(QQuickItem *item, std::optional<QPointF> at)
{
    QVERIFY2(item, "no item to click");
    settle();
    const QPointF local = at.value_or(QPointF(item->width() / 2, item->height() / 2));
    clickAt(item->mapToScene(local));
}

void AppUnderTest::longPress(QQuickItem *item)
{
    QVERIFY2(item, "no item to press");
    settle();
    const QPoint point = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    QTest::mousePress(m_window, Qt::LeftButton, Qt::NoModifier, point);
    // The press is held for 1100 ms before release, making it a long press.
    QTest::qWait(1100);
    QTest::mouseRelease(m_window, Qt::LeftButton, Qt::NoModifier, point);
}

void AppUnderTest::key(Qt::Key key)
{
    QTest::keyClick(m_window, key);
}

void AppUnderTest::resize(QSize size)
{
    m_window->resize(size);
    // Gives the window 50 ms after the resize.
    QTest::qWait(50);
}
