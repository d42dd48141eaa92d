#pragma once

#include "shell/windowplacement.h"

#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

class QQuickWindow;

// Brings the main window back as the reader left it (size, place,
// maximised, full screen) and keeps note of it as it changes. The note is
// a small settings file, "window.ini", in the app's data folder beside the
// boxes, written a moment after the window last moved or changed size and
// again when the window closes or the app quits.
//
// Declared inside the window, it places the window before it first shows.
class WindowStateKeeper : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QQuickWindow *window READ window WRITE setWindow NOTIFY windowChanged)

public:
    explicit WindowStateKeeper(QObject *parent = nullptr);

    [[nodiscard]] QQuickWindow *window() const { return m_window; }
    void setWindow(QQuickWindow *window);

    void classBegin() override {}
    void componentComplete() override;

    // How long the window must stay still before its place is written.
    static constexpr int saveDelay = 500;

    // The placement kept in `file`; none when there is none, or it cannot
    // be read.
    [[nodiscard]] static std::optional<WindowPlacement> read(const QString &file);
    static void write(const QString &file, const WindowPlacement &placement);

Q_SIGNALS:
    void windowChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void restore();
    void follow();
    // Takes the window's present state and writes it.
    void save();

    QPointer<QQuickWindow> m_window;
    QString m_file;
    WindowPlacement m_placement;
    QTimer m_saveTimer;
    bool m_complete = false;
    bool m_following = false;
};
