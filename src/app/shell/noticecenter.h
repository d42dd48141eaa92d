#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

// The brief notice near the top of the window, one for every screen. A new
// notice takes the place of the one showing. Screens post their notices
// from callbacks that run only while the screen is open, so a notice is
// never started by a screen that has closed.
class NoticeCenter : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(Notices)
    QML_SINGLETON
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool shown READ isShown NOTIFY shownChanged)
    Q_PROPERTY(int duration READ duration CONSTANT)

public:
    explicit NoticeCenter(QObject *parent = nullptr);

    // The notice center of the engine that created `qmlObject`.
    [[nodiscard]] static NoticeCenter &of(const QObject *qmlObject);

    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] bool isShown() const { return m_shown; }
    [[nodiscard]] int duration() const { return m_timer.interval(); }

    Q_INVOKABLE void show(const QString &text);
    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void textChanged();
    void shownChanged();

private:
    void setShown(bool shown);

    QString m_text;
    bool m_shown = false;
    QTimer m_timer;
};
