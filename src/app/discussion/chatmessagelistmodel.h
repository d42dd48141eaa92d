#pragma once

#include "models/chatmessage.h"

#include <QAbstractListModel>
#include <QList>
#include <QtQml/qqmlregistration.h>

#include <optional>

// The discussion as the drawer lists it: the reading log's messages sorted
// by time, oldest first, each reader's message knowing the page of the
// reader's message before it. Rows run newest first, because the list
// grows upwards from its bottom edge: row 0 is the newest message.
class ChatMessageListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int count READ count NOTIFY countChanged)

public:
    enum Role {
        IdRole = Qt::UserRole + 1,
        IsUserRole,
        ContentRole,
        QuotedTextRole, // "" when none
        HasPageRole,
        PageNumberRole, // 0 when none
        // Whether the page line belongs above the message: the reader wrote
        // it from a page other than that of their message before it.
        ShowPageRole,
        // A message of the send under way, not stored yet: the question, and
        // the reply while it is being written.
        PendingRole,
        // A reply that stopped before its end: what had come is shown,
        // marked.
        CutOffRole,
    };

    // One row: a message and the page of the nearest earlier reader's
    // message (absent when none, and for every companion message).
    struct Item
    {
        ChatMessage message;
        std::optional<int> previousUserPage;

        // The context line's show-page flag.
        [[nodiscard]] bool showPage() const;
    };

    explicit ChatMessageListModel(QObject *parent = nullptr);

    // The items the list shows for these messages, oldest first.
    [[nodiscard]] static QList<Item> buildChatItems(const QList<ChatMessage> &messages);

    // Takes the log's messages. Messages added since the last call arrive
    // as inserted rows, so the list keeps its place; anything else resets.
    void setMessages(const QList<ChatMessage> &messages);
    // The messages of the send under way, shown after the stored ones. A
    // change of the newest one's text alone (a reply growing) changes that
    // row in place. A pending message stands for a stored one with its id
    // (a reply kept while it is still being written) until it is dropped.
    void setPending(const QList<ChatMessage> &pending);

    [[nodiscard]] int count() const { return int(m_items.size()); }
    [[nodiscard]] int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;

Q_SIGNALS:
    void countChanged();

private:
    // The item of a row (rows run newest first).
    [[nodiscard]] const Item &itemAt(int row) const { return m_items.at(m_items.size() - 1 - row); }

    void rebuild();
    // The stored messages that are not shown in a pending form.
    [[nodiscard]] QList<ChatMessage> storedShown(const QList<ChatMessage> &stored) const;

    QList<ChatMessage> m_stored;
    QList<ChatMessage> m_pending;
    QList<Item> m_items; // oldest first, the pending ones last
};
