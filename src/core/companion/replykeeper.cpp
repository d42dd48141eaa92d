#include "replykeeper.h"

#include <QCoreApplication>
#include <QCoroTask>

#include <exception>

namespace {

// Started and left to run: a box write completes within the call, so the
// message is in the file when this returns. A failure here is not the
// reader's to hear about: the next store tries again, and the final one
// reports its own.
QCoro::Task<void> store(LogWriter writer, QList<ChatMessage> messages)
{
    try {
        co_await writer.addMessages(messages);
    } catch (const std::exception &) {
    }
}

} // namespace

ReplyKeeper::ReplyKeeper(LogWriter writer, ChatMessage draft, std::chrono::milliseconds interval)
    : m_writer(std::move(writer)), m_draft(std::move(draft))
{
    m_draft.cutOff = true;
    m_timer.setSingleShot(true);
    m_timer.setInterval(interval);
    connect(&m_timer, &QTimer::timeout, this, &ReplyKeeper::keepNow);
    // Ctrl+Q, the last window closed and a termination signal all end the
    // event loop, and this is what runs after it.
    if (QCoreApplication *app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ReplyKeeper::quit);
}

ReplyKeeper::~ReplyKeeper() = default;

void ReplyKeeper::grow(const QString &soFar)
{
    if (m_stopped || m_quitting)
        return;
    m_draft.content = soFar;
    // The first words at once, so that even a kill a moment later leaves
    // a trace of the reply; then at most one store per interval.
    if (m_stores == 0)
        keepNow();
    else if (!m_timer.isActive())
        m_timer.start();
}

void ReplyKeeper::keepNow()
{
    m_timer.stop();
    if (m_draft.content.isEmpty() || m_draft.content == m_kept)
        return;
    m_kept = m_draft.content;
    ++m_stores;
    QList<ChatMessage> messages{m_draft};
    LogWriter writer = m_writer;
    store(writer, messages);
}

void ReplyKeeper::stop()
{
    m_stopped = true;
    m_timer.stop();
}

void ReplyKeeper::quit()
{
    if (!m_stopped)
        keepNow();
    m_quitting = true;
    m_timer.stop();
}
