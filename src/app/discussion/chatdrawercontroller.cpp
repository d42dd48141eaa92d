#include "chatdrawercontroller.h"

#include "companion/apifailure.h"
#include "companion/catchup.h"
#include "companion/claudeservice.h"
#include "companion/companionrequest.h"
#include "companion/logwriter.h"
#include "companion/replykeeper.h"
#include "discussion/chatmessagelistmodel.h"
#include "models/book.h"
#include "models/pagebounds.h"
#include "models/textcoverage.h"
#include "parsing/textclasses.h"
#include "shell/noticecenter.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "util/failure.h"

#include <QCoroTask>
#include <QLocale>

#include <algorithm>
#include <exception>
#include <memory>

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
    QString logId;
    // The reader's message; already in the log when `storedQuestion`.
    std::optional<ChatMessage> question;
    bool storedQuestion = false;
};

namespace {

std::optional<QString> presentPassage(const QString &passage)
{
    return passage.isEmpty() ? std::nullopt : std::optional<QString>(passage);
}

QString tokens(qint64 count)
{
    return QLocale(QLocale::English).toString(count);
}

// The stored question that sending `text` again would ask: the log's last
// message, when it is the reader's with the same text, passage and page
// and so has no reply yet (its send failed, or the app ended during it).
std::optional<ChatMessage> unansweredQuestion(const ReadingLog &log, const QString &text,
                                              const std::optional<QString> &passage, int pageNumber)
{
    if (log.chatMessages().isEmpty())
        return std::nullopt;
    const ChatMessage &last = log.chatMessages().constLast();
    if (!last.isUser || last.content != text || last.quotedText != passage || last.pageNumber != pageNumber)
        return std::nullopt;
    return last;
}

std::optional<QString> idOf(const std::optional<ChatMessage> &message)
{
    return message ? std::optional<QString>(message->id) : std::nullopt;
}

} // namespace

ChatDrawerController::ChatDrawerController(QObject *parent)
    : ScreenController(parent), m_messages(new ChatMessageListModel(this))
{}

ChatDrawerController::~ChatDrawerController() = default;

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
        // A closed drawer starts no further summary request; the answers
        // already on their way are still stored.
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
    if (!m_progress)
        return {};
    if (m_stopping)
        return u"Stopping... keeping the summaries on their way"_s;
    return m_progress->statusText();
}

double ChatDrawerController::progressFraction() const
{
    if (!m_progress || m_progress->total() < 1)
        return 0;
    return std::clamp(double(m_progress->completed()) / m_progress->total(), 0.0, 1.0);
}

QString ChatDrawerController::usageText() const
{
    if (!m_usage)
        return {};
    return u"Last reply: %1 input tokens, %2 output tokens, %3 read from the cache, %4 written to it"_s.arg(
        tokens(m_usage->inputTokens), tokens(m_usage->outputTokens), tokens(m_usage->cacheReadTokens),
        tokens(m_usage->cacheWriteTokens));
}

void ChatDrawerController::setUsage(const CompanionUsage &usage)
{
    m_usage = usage;
    Q_EMIT usageChanged();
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
    if (m_progress == progress && (progress || !m_stopping))
        return;
    m_progress = progress;
    if (!progress)
        m_stopping = false;
    Q_EMIT progressChanged();
}

void ChatDrawerController::stopCatchUp()
{
    if (!m_catchUp || m_stopping || !m_progress)
        return;
    m_stopping = true;
    m_catchUp->stop();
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

    Send send{m_state,
              text,
              presentPassage(m_passage),
              log->currentPage() + 1,
              *book,
              m_state->pageLayout(),
              settings.apiKey,
              log->id(),
              std::nullopt,
              false};
    send.question = unansweredQuestion(*log, send.text, send.passage, send.pageNumber);
    send.storedQuestion = send.question.has_value();
    if (!send.question)
        send.question = ChatMessage::user(send.text, send.pageNumber, send.passage);
    m_unasked = text;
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
    LogWriter writer(state.readingLog(), state.storage(), send.book.id, send.logId);
    std::optional<QString> failure;
    QString partialReply;
    std::optional<QString> stoppedNotice;
    // Made when the question is asked; it keeps the reply as it comes.
    std::unique_ptr<ReplyKeeper> keeper;
    try {
        const ClaudeService *service = state.claudeService(send.apiKey);
        if (!service)
            throw Failure(u"Claude service not available"_s);
        if (const std::optional<QString> problem = ClaudeService::addressProblem(service->baseAddress()))
            throw Failure(*problem);
        const std::optional<ReadingLog> before = writer.current();
        if (!before)
            throw Failure(u"Reading log not available"_s);

        // The question is stored before anything else is done with it, so
        // that no quit, kill or failure from here on loses it. One asked
        // again (it is still the last message, unanswered) is not stored twice.
        if (!send.storedQuestion) {
            const QList<ChatMessage> asked{*send.question};
            QCoro::Task<void> storingQuestion = writer.addMessages(asked);
            co_await std::move(storingQuestion);
        }
        // The drawer went while the question was stored: the send ends
        // there, with the question kept, as it does when closed during the
        // catch-up.
        if (!self)
            co_return;
        if (shown(self))
            Q_EMIT self->messageStored();

        auto *catchUp = new CatchUp(state.readingLog(), state.storage(), self);
        self->m_catchUp = catchUp;
        connect(catchUp, &CatchUp::progressChanged, self,
                [self](const CatchUpProgress &progress) { self->setProgress(progress); });
        connect(catchUp, &CatchUp::progressCleared, self, [self] { self->setProgress(std::nullopt); });
        QCoro::Task<CatchUpResult> catchingUp = catchUp->_catchUp(send.book, *service, send.pages, *before);
        const CatchUpResult caughtUp = co_await std::move(catchingUp);

        if (caughtUp.stopped || !shown(self)) {
            // Stopped by the reader (or by closing): nothing is asked.
            if (shown(self))
                stoppedNotice =
                    u"Catch-up stopped; %1 new summaries kept. Send again to go on."_s.arg(caughtUp.stored);
        } else {
            const std::optional<ReadingLog> log = writer.current();
            if (!log)
                throw Failure(u"Reading log not available"_s);
            const CompanionRequest request = assembleRequest(*log, send.book, send.pages, send.pageNumber - 1,
                                                             send.passage, send.text, send.question->id);

            self->m_unasked.clear();
            const ChatMessage draft = ChatMessage::assistant({});
            keeper = std::make_unique<ReplyKeeper>(writer, draft);
            ReplyKeeper *keeping = keeper.get();
            ClaudeService::TextListener onText = [self, keeping, draft](const QString &soFar) {
                // Shown growing first, so that the kept form, stored under
                // the same id, never shows in its place.
                if (self) {
                    ChatMessage growing = draft;
                    growing.content = soFar;
                    self->m_messages->setPending({growing});
                }
                keeping->grow(soFar);
            };
            QCoro::Task<ClaudeService::ChatReply> asking =
                service->chatStreamed(send.book, request.turns, request.pages, request.summaries, onText);
            const ClaudeService::ChatReply reply = co_await std::move(asking);
            // The app has quit meanwhile: what had come is stored, and
            // what it would be stored through may be gone.
            if (keeper->quitting())
                co_return;
            keeper->stop();

            // Stored whether or not the drawer is still shown: it is paid for.
            // The reply keeps the id it was shown (and kept) under, so it
            // replaces its growing form in the list without a flicker.
            ChatMessage stored = draft;
            stored.content = reply.text;
            stored.timestamp = LocalDateTime::now();
            const QList<ChatMessage> answered{stored};
            QCoro::Task<void> storing = writer.addMessages(answered);
            co_await std::move(storing);
            if (self)
                self->setUsage(reply.usage);
            if (shown(self))
                Q_EMIT self->messageStored();
        }
    } catch (const ApiFailure &apiFailure) {
        failure = apiFailure.text();
        partialReply = apiFailure.partialReply;
    } catch (const std::exception &error) {
        failure = failureText(error);
    }
    if (keeper && keeper->quitting())
        co_return;

    bool restore = false;
    if (failure && keeper && !partialReply.isEmpty()) {
        // Part of a reply came before the turn failed: it is kept, marked
        // as cut off, after its question.
        keeper->grow(partialReply);
        keeper->keepNow();
        keeper->stop();
    } else if (failure) {
        // Nothing answered: the question stays in the discussion, and goes
        // back to the input too, to be sent again as it is (it is then not
        // stored a second time) or changed.
        restore = true;
    }
    if (failure && shown(self))
        NoticeCenter::of(self).show(u"Error: "_s + *failure);
    if (stoppedNotice && shown(self)) {
        NoticeCenter::of(self).show(*stoppedNotice);
        restore = true;
    }
    // Cleared on a closed drawer too, so that one shown again could send.
    if (self) {
        self->m_unasked.clear();
        self->m_messages->setPending({});
        self->endCatchUp();
        self->setLoading(false);
        self->setProgress(std::nullopt);
        if (restore && shown(self)) {
            if (self->m_passage.isEmpty() && send.passage)
                self->setPassage(*send.passage);
            Q_EMIT self->inputRestored(send.text);
        }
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
    QString message = textclasses::trimmed(QStringView(input)).toString();
    if (message.isEmpty())
        message = QString::fromLatin1(noMessageYet);
    const std::optional<QString> passage = presentPassage(m_passage);
    const CompanionRequest request =
        assembleRequest(*log, *book, m_state->pageLayout(), log->currentPage(), passage, message,
                        idOf(unansweredQuestion(*log, message, passage, log->currentPage() + 1)));
    return service->buildDebugPrompt(*book, request.turns, request.pages, request.summaries);
}

QString ChatDrawerController::costEstimate(const QString &input) const
{
    if (!m_state)
        return {};
    const QString message = textclasses::trimmed(QStringView(input)).toString();
    const std::optional<Book> &book = m_state->currentBook();
    const std::optional<ReadingLog> &log = m_state->readingLog().log();
    if (message.isEmpty() || !book || !log || !m_state->settings().settings().hasApiKey())
        return {};
    const QList<PageBounds> &pages = m_state->pageLayout();
    const int c = log->currentPage();
    const std::optional<QString> passage = presentPassage(m_passage);
    const CompanionRequest request = assembleRequest(*log, *book, pages, c, passage, message,
                                                     idOf(unansweredQuestion(*log, message, passage, c + 1)));
    qint64 chat = ClaudeService::estimateChatTokens(*book, request.turns, request.pages, request.summaries);

    // The catch-up: the text not summarised yet, page by page, then the
    // spans folding them.
    qint64 catchUp = 0;
    int missingPages = 0;
    for (const textcoverage::PagePiece &piece :
         textcoverage::uncoveredPages(textcoverage::placedSummaries(*log, pages), pages, c)) {
        ++missingPages;
        catchUp += ClaudeService::estimatePageSummaryTokens(
            *book, book->content.mid(piece.startChar, piece.endChar - piece.startChar));
    }
    for (int tier = 1; tier <= PageSummary::highestTier; ++tier) {
        const int due = c / PageSummary::spanSizes[size_t(tier)] - int(log->getSummariesForTier(tier).size());
        catchUp += std::max(0, due) * ClaudeService::estimateSpanSummaryTokens(5);
    }
    // The new summaries then travel with the question too.
    chat += 60 * qint64(missingPages);
    if (catchUp == 0)
        return u"About %1 tokens to send"_s.arg(tokens(chat));
    return u"About %1 tokens to send, %2 of them to summarise %3 pages first"_s.arg(
        tokens(chat + catchUp), tokens(catchUp), QString::number(missingPages));
}
