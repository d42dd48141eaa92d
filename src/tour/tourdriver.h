#pragma once

#include <QLoggingCategory>
#include <QPointF>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QString>

#include <memory>

class AppState;
class FilePicker;

// What the tour could not do, on the console.
Q_DECLARE_LOGGING_CATEGORY(lcTour)

// One window of the real UI for the tour, and the hands to work it.
class TourDriver
{
public:
    TourDriver(AppState &state, std::shared_ptr<FilePicker> picker, const QString &coverCache, QSize size);
    ~TourDriver();

    [[nodiscard]] bool isLoaded() const { return m_window != nullptr; }
    [[nodiscard]] QQuickWindow *window() const { return m_window; }

    // The first shown item with this name, or nullptr.
    [[nodiscard]] QQuickItem *item(const QString &name) const;
    [[nodiscard]] QObject *object(const QString &name) const;
    [[nodiscard]] QQuickItem *currentScreen() const;
    // The shown book card whose title holds `titlePart`, or nullptr.
    [[nodiscard]] QQuickItem *card(const QString &titlePart) const;

    // Each returns false, with a warning, when its item is missing.
    bool click(const QString &name);
    bool click(QQuickItem *item);
    bool longPress(QQuickItem *item);
    // A long press at `from` that is then dragged to `to`, both in the
    // item's own coordinates.
    bool longPressDrag(QQuickItem *item, QPointF from, QPointF to);
    // Waits until a shown item (or a popup) of this name exists; false after `timeout`.
    bool waitFor(const QString &name, int timeout = 20000);
    // Lets animations and loading finish.
    void settle(int milliseconds = 450);
    bool save(const QString &path);

private:
    std::unique_ptr<QQmlApplicationEngine> m_engine;
    QQuickWindow *m_window = nullptr;
};
