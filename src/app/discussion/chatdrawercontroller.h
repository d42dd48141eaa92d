#pragma once

#include "companion/catchupprogress.h"
#include "companion/messagestream.h"
#include "discussion/chatmessagelistmodel.h"
#include "shell/screencontroller.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppState;
class CatchUp;

// The discussion drawer's state and actions: the stored discussion as a
// list model (with the question and the growing reply of the send under
// way), the header's summary count, the highlighted passage, the loading
// flag and catch-up progress of a send, the cost of the next question,
// sending a message, stopping a catch-up and the debug prompt.
//
// Nothing the reader asked or the companion answered is thrown away: the
// question is stored as it is sent, summaries as they arrive, and the reply
// as it is written (marked as cut off until it is whole, and kept when the
// app quits meanwhile), whether or not the drawer is still shown. A send
// that fails before any reply also gives the question back to the input;
// sent again unchanged, it is asked again rather than stored twice.
class ChatDrawerController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(ChatMessageListModel *messages READ messages CONSTANT)
    Q_PROPERTY(bool hasLog READ hasLog NOTIFY logChanged)
    // Stored summaries of every tier.
    Q_PROPERTY(int summaryCount READ summaryCount NOTIFY logChanged)
    // The passage the next message refers to, "" when none.
    Q_PROPERTY(QString passage READ passage WRITE setPassage NOTIFY passageChanged)
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    Q_PROPERTY(bool progressShown READ isProgressShown NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)
    // completed / total, 0 while there is no total.
    Q_PROPERTY(double progressFraction READ progressFraction NOTIFY progressChanged)
    // The reader asked the catch-up to stop; the answers on their way are
    // being stored.
    Q_PROPERTY(bool stopping READ isStopping NOTIFY progressChanged)
    // The reading font size of the settings.
    Q_PROPERTY(double fontSize READ fontSize NOTIFY fontSizeChanged)
    // What the last reply cost, as the API reported it; "" before one.
    Q_PROPERTY(QString usageText READ usageText NOTIFY usageChanged)

public:
    explicit ChatDrawerController(QObject *parent = nullptr);
    ~ChatDrawerController() override;

    [[nodiscard]] ChatMessageListModel *messages() const { return m_messages; }
    [[nodiscard]] bool hasLog() const { return m_hasLog; }
    [[nodiscard]] int summaryCount() const { return m_summaryCount; }
    [[nodiscard]] const QString &passage() const { return m_passage; }
    void setPassage(const QString &passage);
    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] bool isProgressShown() const { return m_progress.has_value(); }
    [[nodiscard]] QString progressText() const;
    [[nodiscard]] double progressFraction() const;
    [[nodiscard]] bool isStopping() const { return m_stopping; }
    [[nodiscard]] double fontSize() const { return m_fontSize; }
    [[nodiscard]] QString usageText() const;

    // Sends the text of the input as the reader's message.
    Q_INVOKABLE void sendMessage(const QString &input);
    // Stops the catch-up under way; what it has stored stays.
    Q_INVOKABLE void stopCatchUp();
    // Drops the passage here and asks the reader to drop
    // its selection.
    Q_INVOKABLE void clearHighlight();
    // The text of the debug prompt for the input as it stands, or "" when
    // there is no book, log, key or service (no dialog then). Without a key
    // the reader is told to add one.
    Q_INVOKABLE [[nodiscard]] QString debugPrompt(const QString &input) const;
    // About how many tokens sending the input would carry, the catch-up
    // included, as a line for the reader; "" for a blank input or when
    // nothing could be sent.
    Q_INVOKABLE [[nodiscard]] QString costEstimate(const QString &input) const;
    // The question of the send under way while its catch-up runs and it has
    // not been asked yet: closing the drawer then stops the send, and the
    // screen keeps this text for the next drawer.
    Q_INVOKABLE [[nodiscard]] QString unaskedQuestion() const { return m_unasked; }

    static constexpr const char *noKeyNotice = "Please add your API key in Settings";
    static constexpr const char *noMessageYet = "(no message yet)";

Q_SIGNALS:
    void logChanged();
    void passageChanged();
    void loadingChanged();
    void progressChanged();
    void fontSizeChanged();
    void usageChanged();
    // The reader's selection is to be dropped.
    void highlightCleared();
    // A send has begun: the input is to be emptied.
    void inputCleared();
    // A send failed before any reply: its question goes back to the input.
    void inputRestored(const QString &text);
    // A message has been stored or shown: the list is to scroll to the newest.
    void messageStored();

protected:
    void attach() override;

private:
    struct Send;
    static QCoro::Task<void> runSend(QPointer<ChatDrawerController> self, Send send);
    // Whether a send's drawer is still there to hear of it.
    [[nodiscard]] static bool shown(const QPointer<ChatDrawerController> &self);

    void followLog();
    void setLoading(bool loading);
    void setProgress(std::optional<CatchUpProgress> progress);
    void endCatchUp();
    void setUsage(const CompanionUsage &usage);

    AppState *m_state = nullptr;
    ChatMessageListModel *m_messages = nullptr;
    bool m_hasLog = false;
    int m_summaryCount = 0;
    QString m_passage;
    QString m_unasked;
    bool m_loading = false;
    bool m_stopping = false;
    std::optional<CatchUpProgress> m_progress;
    double m_fontSize = 0;
    std::optional<CompanionUsage> m_usage;
    // The catch-up of the send under way, stopped when the drawer closes
    // (and, being a child, when the drawer goes).
    QPointer<CatchUp> m_catchUp;
};
