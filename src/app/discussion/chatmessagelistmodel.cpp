/*
 * Turns the reading log's messages and those of the send under way into list rows. buildChatItems
 * sorts them by time and gives each reader's message the page of the reader's message before it.
 * setMessages and setPending keep m_stored and m_pending, then either patch m_items in place or
 * rebuild it. Pending messages always come after the stored ones, and a stored message sharing a
 * pending id is hidden so it appears once. data reads m_items back to front, so row 0 is the
 * newest.
 */
#include "chatmessagelistmodel.h"

#include <algorithm>

bool ChatMessageListModel::Item::showPage() const
{
    // Also true when the previous reader's message had no page: previous 12 and this 12 gives
    // false, while previous absent and this 12 gives true.
    return message.isUser && message.pageNumber.has_value() && message.pageNumber != previousUserPage;
}

ChatMessageListModel::ChatMessageListModel(QObject *parent) : QAbstractListModel(parent)
{}

QList<ChatMessageListModel::Item> ChatMessageListModel::buildChatItems(const QList<ChatMessage> &messages)
{
    QList<ChatMessage> sorted = messages;
    // Stable, so messages stamped in the same microsecond keep their order.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const ChatMessage &a, const ChatMessage &b) { return a.timestamp < b.timestamp; });
    QList<Item> items;
    items.reserve(sorted.size());
    std::optional<int> lastUserPage; // absent until a reader's message with a page
    for (const ChatMessage &message : sorted) {
        Item item{message, std::nullopt};
        if (message.isUser) {
            item.previousUserPage = lastUserPage;
            // A reader's message without a page resets the chain, so the next one with a page
            // shows it again.
            lastUserPage = message.pageNumber;
        }
        items.append(std::move(item));
    }
    return items;
}

QList<ChatMessage> ChatMessageListModel::storedShown(const QList<ChatMessage> &stored) const
{
    if (m_pending.isEmpty())
        return stored;
    QList<ChatMessage> shown = stored;
    // Matched by id alone: a reply stored while still being written is hidden here, and its
    // pending form stands in its place.
    shown.removeIf([this](const ChatMessage &message) {
        return std::any_of(m_pending.begin(), m_pending.end(),
                           [&message](const ChatMessage &pending) { return pending.id == message.id; });
    });
    return shown;
}

void ChatMessageListModel::rebuild()
{
    beginResetModel();
    m_items = buildChatItems(storedShown(m_stored));
    // After every stored message, whatever their times say.
    std::optional<int> lastUserPage;
    // The page chain continues from the last stored reader's message, so the first pending
    // question shows its page only if it differs from that one.
    for (const Item &item : m_items) {
        if (item.message.isUser)
            lastUserPage = item.message.pageNumber;
    }
    for (const ChatMessage &message : m_pending) {
        Item item{message, std::nullopt};
        if (message.isUser) {
            item.previousUserPage = lastUserPage;
            lastUserPage = message.pageNumber;
        }
        m_items.append(std::move(item));
    }
    endResetModel();
    Q_EMIT countChanged();
}

void ChatMessageListModel::setPending(const QList<ChatMessage> &pending)
{
    if (pending == m_pending)
        return;
    // Grown means the same count, every message but the newest unchanged, and the newest keeping
    // its id, as when a reply gets more text.
    const bool grown = !pending.isEmpty() && pending.size() == m_pending.size() &&
                       pending.mid(0, pending.size() - 1) == m_pending.mid(0, m_pending.size() - 1) &&
                       pending.constLast().id == m_pending.constLast().id;
    m_pending = pending;
    if (grown) {
        m_items.last().message = pending.constLast();
        // The newest item is last in m_items and therefore row 0; only its text roles are
        // announced.
        const QModelIndex newest = index(0);
        Q_EMIT dataChanged(newest, newest, {ContentRole, Qt::DisplayRole});
        return;
    }
    rebuild();
}

void ChatMessageListModel::setMessages(const QList<ChatMessage> &messages)
{
    if (!m_pending.isEmpty()) {
        // A pending message shows once, in its pending form, whether or not
        // it has been stored; the list changes only when the rest does.
        const bool same = storedShown(messages) == storedShown(m_stored);
        // Kept even when nothing is redrawn, so the next rebuild uses the latest log.
        m_stored = messages;
        if (!same)
            rebuild();
        return;
    }
    m_stored = messages;
    QList<Item> items = buildChatItems(messages);
    const qsizetype kept = m_items.size();
    // The old items must be a prefix of the new ones; a message that is changed, removed, or dated
    // earlier than the rest breaks this and resets the list.
    bool appended = items.size() >= kept;
    for (qsizetype i = 0; appended && i < kept; ++i)
        appended = items.at(i).message == m_items.at(i).message;
    if (appended) {
        if (items.size() == kept)
            return;
        // New messages are the newest: they go in at row 0.
        beginInsertRows({}, 0, int(items.size() - kept) - 1);
        m_items = std::move(items);
        endInsertRows();
    } else {
        beginResetModel();
        m_items = std::move(items);
        endResetModel();
    }
    Q_EMIT countChanged();
}

int ChatMessageListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list: only the invalid root parent has rows.
    return parent.isValid() ? 0 : count();
}

QVariant ChatMessageListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count())
        return {};
    const Item &item = itemAt(index.row());
    const ChatMessage &message = item.message;
    switch (role) {
    case IdRole:
        return message.id;
    case IsUserRole:
        return message.isUser;
    case ContentRole:
    case Qt::DisplayRole:
        return message.content;
    case QuotedTextRole:
        return message.quotedText.value_or(QString());
    case HasPageRole:
        return message.pageNumber.has_value();
    case PageNumberRole:
        return message.pageNumber.value_or(0);
    case ShowPageRole:
        return item.showPage();
    case PendingRole:
        // Pending items are last in m_items, which the reversed row order turns into the lowest
        // rows.
        return index.row() < m_pending.size(); // the newest rows
    case CutOffRole:
        return message.cutOff;
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const
{
    return {
        {IdRole, "messageId"},          {IsUserRole, "isUser"},   {ContentRole, "content"},
        {QuotedTextRole, "quotedText"}, {HasPageRole, "hasPage"}, {PageNumberRole, "pageNumber"},
        {ShowPageRole, "showPage"},     {PendingRole, "pending"}, {CutOffRole, "cutOff"},
    };
}
