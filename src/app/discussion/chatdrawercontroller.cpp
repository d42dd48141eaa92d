#include "chatdrawercontroller.h"

#include "companion/catchup.h"
#include "companion/claudeservice.h"
#include "discussion/chatmessagelistmodel.h"
#include "models/book.h"
#include "models/pagebounds.h"
#include "parsing/textclasses.h"
#include "shell/noticecenter.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "util/failure.h"

#include <QCoroTask>

#include <algorithm>
#include <exception>

using namespace Qt::StringLiterals;

// What one send works with, read when the reader pressed send.
struct ChatDrawerController::Send
{
    AppState *state = nullptr;
    QString text;
    std::optional<QString> passage;
    int pageNumber = 1; // the page being read, 1-based
    Book book;
    QList<PageBounds> pages;
    std::optional<QString> apiKey;
};

namespace {

// The summaries text and the pages text of a request about page n.
struct RequestTexts
{
    QString summaries;
    QString pages;
};

RequestTexts requestTexts(const ReadingLog &log, const Book &book, const QList<PageBounds> &pages, int n)
{
    return {log.buildHierarchicalSummariesXml(std::max(1, n - 2) - 1), ReadingLog::buildFullPagesXml(book, pages, n)};
}

std::optional<QString> presentPassage(const QString &passage)
{
    return passage.isEmpty() ? std::nullopt : std::optional<QString>(passage);
}

} // namespace

ChatDrawerController::ChatDrawerController(QObject *parent)
    : ScreenController(parent), m_messages(new ChatMessageListModel(this))
{
}

void ChatDrawerController::attach()
{
    m_state = &services().state();
    connect(&m_state->readingLog(), &ReadingLogNotifier::logChanged, this, &ChatDrawerController::followLog);
    SettingsNotifier &settings = m_state->settings();
    m_fontSize = settings.settings().fontSize;
    connect(&settings, &SettingsNotifier::settingsChanged, this, [this, &settings] {
        if (settings.settings().fontSize != m_fontSize) {
            m_fontSize = settings.settings().fontSize;
            Q_EMIT fontSizeChanged();
        }
    });
    connect(this, &ScreenController::screenOpenChanged, this, [this] {
        // From now on the send under way stores nothing the catch-up makes.
        if (!isScreenOpen() && m_catchUp)
            m_catchUp->cancel();
    });
    followLog();
}

void ChatDrawerController::followLog()
{
    const std::optional<ReadingLog> &log = m_state->readingLog().log();
    m_messages->setMessages(log ? log->chatMessages() : QList<ChatMessage>());
    const bool hasLog = log.has_value();
    const int count = log ? int(log->pageSummaries().size()) : 0;
    if (hasLog != m_hasLog || count != m_summaryCount) {
        m_hasLog = hasLog;
        m_summaryCount = count;
        Q_EMIT logChanged();
    }
}

void ChatDrawerController::setPassage(const QString &passage)
{
    if (m_passage == passage)
        return;
    m_passage = passage;
    Q_EMIT passageChanged();
}

void ChatDrawerController::clearHighlight()
{
    setPassage({});
    Q_EMIT highlightCleared();
}

QString ChatDrawerController::progressText() const
{
    return m_progress ? m_progress->statusText() : QString();
}

double ChatDrawerController::progressFraction() const
{
    if (!m_progress || m_progress->total() < 1)
        return 0;
    return std::clamp(double(m_progress->completed()) / m_progress->total(), 0.0, 1.0);
}

void ChatDrawerController::setLoading(bool loading)
{
    if (m_loading == loading)
        return;
    m_loading = loading;
    Q_EMIT loadingChanged();
}

void ChatDrawerController::setProgress(std::optional<CatchUpProgress> progress)
{
    if (m_progress == progress)
        return;
    m_progress = progress;
    Q_EMIT progressChanged();
}

void ChatDrawerController::endCatchUp()
{
    if (m_catchUp)
        m_catchUp->deleteLater();
    m_catchUp.clear();
}

bool ChatDrawerController::shown(const QPointer<ChatDrawerController> &self)
{
    return self && self->isScreenOpen();
}

void ChatDrawerController::sendMessage(const QString &input)
{
    // One send at a time: the button is disabled meanwhile.
    if (!m_state || m_loading)
        return;
    const QString text = textclasses::trimmed(QStringView(input)).toString();
    if (text.isEmpty())
        return;
    const std::optional<Book> &book = m_state->currentBook();
    const std::optional<ReadingLog> &log = m_state->readingLog().log();
    if (!book || !log)
        return;
    const AppSettings &settings = m_state->settings().settings();
    if (!settings.hasApiKey()) {
        NoticeCenter::of(this).show(QString::fromLatin1(noKeyNotice));
        return;
    }

    Send send{m_state, text, presentPassage(m_passage), log->currentPage() + 1, *book, m_state->pageLayout(),
              settings.apiKey};
    Q_EMIT inputCleared();
    clearHighlight();
    setLoading(true);
    // Not awaited: the send goes on by itself and looks for the drawer at
    // every step, since the drawer may be closed and destroyed meanwhile.
    runSend(QPointer<ChatDrawerController>(this), std::move(send));
}

QCoro::Task<void> ChatDrawerController::runSend(QPointer<ChatDrawerController> self, Send send)
{
    AppState &state = *send.state;
    ReadingLogNotifier &readingLog = state.readingLog();
    try {
        const ClaudeService *service = state.claudeService(send.apiKey);
        if (!service)
            throw Failure(u"Claude service not available"_s);

        auto *catchUp = new CatchUp(readingLog, self);
        self->m_catchUp = catchUp;
        connect(catchUp, &CatchUp::progressChanged, self,
                [self](const CatchUpProgress &progress) { self->setProgress(progress); });
        connect(catchUp, &CatchUp::progressCleared, self, [self] { self->setProgress(std::nullopt); });
        QCoro::Task<void> catchingUp = catchUp->_catchUp(send.book, *service, send.pages, *readingLog.log());
        co_await catchingUp;

        // Each step from here reads or stores the log: none runs for a
        // drawer that has been closed.
        if (shown(self)) {
            const std::optional<ReadingLog> &log = readingLog.log();
            if (!log)
                throw Failure(u"Reading log not available"_s);
            const RequestTexts texts = requestTexts(*log, send.book, send.pages, send.pageNumber);
            const Json turns = log->buildContextMessages(send.passage, send.text);

            co_await readingLog.addMessage(ChatMessage::user(send.text, send.pageNumber, send.passage));
            if (shown(self))
                Q_EMIT self->messageStored();

            const QString reply = co_await service->chat(send.book, turns, texts.pages, texts.summaries);
            if (shown(self)) {
                co_await readingLog.addMessage(ChatMessage::assistant(reply));
                if (shown(self))
                    Q_EMIT self->messageStored();
            }
        }
    } catch (const Failure &failure) {
        if (shown(self))
            NoticeCenter::of(self).show(u"Error: "_s + failure.text());
    } catch (const std::exception &error) {
        if (shown(self))
            NoticeCenter::of(self).show(u"Error: Exception: "_s + QString::fromUtf8(error.what()));
    }
    // Cleared on a closed drawer too, so that one shown again could send.
    if (self) {
        self->endCatchUp();
        self->setLoading(false);
        self->setProgress(std::nullopt);
    }
}

QString ChatDrawerController::debugPrompt(const QString &input) const
{
    if (!m_state)
        return {};
    const std::optional<Book> &book = m_state->currentBook();
    const std::optional<ReadingLog> &log = m_state->readingLog().log();
    if (!book || !log)
        return {};
    // Without a key there is no request to show: the reader hears what is
    // missing, as a send without one tells.
    if (!m_state->settings().settings().hasApiKey()) {
        NoticeCenter::of(this).show(QString::fromLatin1(noKeyNotice));
        return {};
    }
    const ClaudeService *service = m_state->claudeService(m_state->settings().settings().apiKey);
    if (!service)
        return {};
    const int n = log->currentPage() + 1;
    const RequestTexts texts = requestTexts(*log, *book, m_state->pageLayout(), n);
    QString message = textclasses::trimmed(QStringView(input)).toString();
    if (message.isEmpty())
        message = QString::fromLatin1(noMessageYet);
    const Json turns = log->buildContextMessages(presentPassage(m_passage), message);
    return service->buildDebugPrompt(*book, turns, texts.pages, texts.summaries);
}
