#include "chatmessagelistmodel.h"

#include <algorithm>

bool ChatMessageListModel::Item::showPage() const
{
    return message.isUser && message.pageNumber.has_value() && message.pageNumber != previousUserPage;
}

ChatMessageListModel::ChatMessageListModel(QObject *parent) : QAbstractListModel(parent) {}

QList<ChatMessageListModel::Item> ChatMessageListModel::buildChatItems(const QList<ChatMessage> &messages)
{
    QList<ChatMessage> sorted = messages;
    // Stable, so messages stamped in the same microsecond keep their order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const ChatMessage &a, const ChatMessage &b) {
        return a.timestamp < b.timestamp;
    });
    QList<Item> items;
    items.reserve(sorted.size());
    std::optional<int> lastUserPage; // absent until a reader's message with a page
    for (const ChatMessage &message : sorted) {
        Item item{message, std::nullopt};
        if (message.isUser) {
            item.previousUserPage = lastUserPage;
            lastUserPage = message.pageNumber;
        }
        items.append(std::move(item));
    }
    return items;
}

void ChatMessageListModel::setMessages(const QList<ChatMessage> &messages)
{
    QList<Item> items = buildChatItems(messages);
    const qsizetype kept = m_items.size();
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
    default:
        return {};
    }
}

QHash<int, QByteArray> ChatMessageListModel::roleNames() const
{
    return {
        {IdRole, "messageId"},
        {IsUserRole, "isUser"},
        {ContentRole, "content"},
        {QuotedTextRole, "quotedText"},
        {HasPageRole, "hasPage"},
        {PageNumberRole, "pageNumber"},
        {ShowPageRole, "showPage"},
    };
}
