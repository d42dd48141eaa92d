/*
 * Holds the text of the one notice on show and whether it shows. Each show restarts a single-shot
 * 4000 ms timer, so the latest notice stays its full time, and the timeout dismisses it.
 */
#include "noticecenter.h"

#include <QQmlEngine>

namespace {
constexpr int noticeMilliseconds = 4000;
}

NoticeCenter::NoticeCenter(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(noticeMilliseconds);
    connect(&m_timer, &QTimer::timeout, this, &NoticeCenter::dismiss);
}

NoticeCenter &NoticeCenter::of(const QObject *qmlObject)
{
    QQmlEngine *engine = qmlEngine(qmlObject);
    const int typeId = qmlTypeId("Ambleleaf", 1, 0, "Notices");
    NoticeCenter *center = engine ? engine->singletonInstance<NoticeCenter *>(typeId) : nullptr;
    // Without the app's engine or its Notices singleton there is nothing to return, so the program
    // stops.
    if (!center)
        qFatal("No notice center: the object was not created by the app's QML engine.");
    return *center;
}

void NoticeCenter::show(const QString &text)
{
    if (m_text != text) {
        m_text = text;
        Q_EMIT textChanged();
    }
    setShown(true);
    m_timer.start();
}

void NoticeCenter::dismiss()
{
    m_timer.stop();
    setShown(false);
}

void NoticeCenter::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
}
