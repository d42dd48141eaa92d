#pragma once

#include "fakefilepicker.h"

#include "models/book.h"
#include "state/appstate.h"

#include <QPointF>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QRectF>
#include <QTemporaryDir>

#include <memory>
#include <optional>

class CredentialStore;
class StorageService;

// The whole app, real QML included, over a temporary data folder, an API
// key held in memory, a cover cache of its own and a fake file picker.
// Storage can be filled before the window loads.
class AppUnderTest
{
public:
    struct Options
    {
        // false stands for a machine with no system credential store.
        bool keychainAvailable = true;
        // Local fake servers, and shortened waits.
        ServiceAddresses addresses = ServiceAddresses::defaults();
        // The data folder; a temporary one when empty. Give the folder and
        // the credential store of an earlier AppUnderTest (destroyed first,
        // since the boxes are locked while open) to restart the app on them.
        QString dataFolder;
        std::shared_ptr<CredentialStore> credentials;
    };

    // `keychainAvailable` false stands for a machine with no system credential store.
    explicit AppUnderTest(bool keychainAvailable = true);
    explicit AppUnderTest(Options options);
    ~AppUnderTest();

    // Before load(): where covers are cached (a folder of its own otherwise).
    void setCoverCacheDirectory(const QString &folder) { m_coverCache = folder; }

    // Filling storage before load().
    Book addBook(const QString &title, const QString &author = QStringLiteral("An Author"),
                 std::optional<QString> coverUrl = std::nullopt);
    void addReadingLog(const QString &bookId, int currentPage, std::optional<int> totalPages);

    // Loads the application root and shows it at `size`; false on failure.
    bool load(QSize size = QSize(1280, 800));

    [[nodiscard]] AppState &state() { return *m_state; }
    [[nodiscard]] const QString &dataFolder() const { return m_dataFolder; }
    [[nodiscard]] const std::shared_ptr<CredentialStore> &credentials() const { return m_credentials; }
    [[nodiscard]] StorageService &storage();
    [[nodiscard]] FakeFilePicker &picker() { return *m_picker; }
    [[nodiscard]] QQuickWindow *window() const { return m_window; }
    [[nodiscard]] QQmlApplicationEngine &engine() { return *m_engine; }
    [[nodiscard]] const QString &coverCacheDirectory() const { return m_coverCache; }

    // The first object with this name anywhere in the window, popups
    // included; only visible items when `visibleOnly`.
    [[nodiscard]] QObject *object(const QString &name, bool visibleOnly = false) const;
    [[nodiscard]] QQuickItem *item(const QString &name, bool visibleOnly = false) const;
    [[nodiscard]] QList<QQuickItem *> items(const QString &name, bool visibleOnly = false) const;
    // The screen on top of the stack.
    [[nodiscard]] QQuickItem *currentScreen() const;
    [[nodiscard]] QString currentScreenName() const;
    // The card showing this title, or nullptr.
    [[nodiscard]] QQuickItem *card(const QString &title) const;
    [[nodiscard]] QStringList cardTitles() const;
    // Whether the popup of this name (a dialog, a sheet) is open.
    [[nodiscard]] bool popupOpen(const QString &name) const;
    // The text of the notice, empty when none shows.
    [[nodiscard]] QString notice() const;

    // Where an item is drawn, in window coordinates, its transforms
    // included; and the part of that the window shows (empty when none).
    [[nodiscard]] static QRectF sceneRect(const QQuickItem *item);
    [[nodiscard]] QRectF shownRect(const QQuickItem *item) const;

    // Waits until no screen is moving and the window is laid out.
    void settle();

    // Mouse actions on the centre of an item (or a point in it).
    void click(QQuickItem *item, std::optional<QPointF> at = std::nullopt);
    void longPress(QQuickItem *item);
    void clickAt(QPointF scenePoint);
    // Moves the mouse onto the centre of an item, as a hover.
    void hover(QQuickItem *item);
    void key(Qt::Key key);
    void resize(QSize size);

private:
    QTemporaryDir m_dir;
    QString m_dataFolder;
    std::shared_ptr<CredentialStore> m_credentials;
    QString m_coverCache;
    std::unique_ptr<AppState> m_state;
    std::shared_ptr<FakeFilePicker> m_picker;
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};
