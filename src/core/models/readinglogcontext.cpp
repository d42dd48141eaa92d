// The companion's context, built from a reading log: what the reader has
// read, and nothing after it.
#include "readinglog.h"

#include "models/book.h"
#include "models/pagebounds.h"

#include <algorithm>

using namespace Qt::StringLiterals;

QString ReadingLog::getPageText(const Book &book, const QList<PageBounds> &pages, int index)
{
    if (index < 0 || index >= pages.size())
        return {};
    const PageBounds &page = pages.at(index);
    // Bounds from a pagination that does not fit this text (a damaged cache
    // entry) are held to the text rather than read past its end.
    const qint64 length = book.content.size();
    const qint64 start = std::clamp<qint64>(page.startChar, 0, length);
    const qint64 end = std::clamp<qint64>(page.endChar, start, length);
    return book.content.mid(start, end - start);
}

QString ReadingLog::buildFullPagesXml(const Book &book, const QList<PageBounds> &pages, int pageNumber)
{
    if (pageNumber < 1 || pages.size() < pageNumber)
        return {};
    QString text;
    for (int page = std::max(1, pageNumber - 2); page < pageNumber; ++page) {
        text += u"<page number=\""_s + QString::number(page) + u"\">\n"_s +
                getPageText(book, pages, page - 1) + u"\n</page>\n\n"_s;
    }
    text += u"<current_page number=\""_s + QString::number(pageNumber) + u"\">\n"_s +
            getPageText(book, pages, pageNumber - 1) + u"\n</current_page>"_s;
    return text;
}

QString ReadingLog::buildHierarchicalSummariesXml(int lastPage) const
{
    return summariesXml(getHierarchicalContext(lastPage));
}

QString ReadingLog::summariesXml(const QList<PageSummary> &summaries)
{
    if (summaries.isEmpty())
        return {};
    QString text = u"<summaries>\n"_s;
    for (const PageSummary &summary : summaries) {
        if (summary.tier != 0) {
            // A span summary without an end page (damaged data) covers up to
            // its first page; its end is written as such, not left empty.
            text += u"<pages from=\""_s + QString::number(summary.pageNumber) + u"\" to=\""_s +
                    QString::number(summary.coverageEnd()) + u"\">"_s + summary.summary + u"</pages>\n"_s;
        } else {
            text += u"<page number=\""_s + QString::number(summary.pageNumber) + u"\">"_s + summary.summary +
                    u"</page>\n"_s;
        }
    }
    text += u"</summaries>"_s;
    return text;
}

QString ReadingLog::_buildHighlightedTextXml(const std::optional<QString> &passage)
{
    if (!passage || passage->isEmpty())
        return {};
    return u"<highlighted_text>\n"_s + *passage + u"\n</highlighted_text>"_s;
}

QString ReadingLog::_buildUserMessageXml(const QString &text)
{
    return u"<user_message>\n"_s + text + u"\n</user_message>"_s;
}

QString ReadingLog::userTurnText(const std::optional<QString> &passage, const QString &text)
{
    const QString highlighted = _buildHighlightedTextXml(passage);
    if (highlighted.isEmpty())
        return _buildUserMessageXml(text);
    return highlighted + u"\n\n"_s + _buildUserMessageXml(text);
}

Json ReadingLog::buildContextMessages(const std::optional<QString> &highlighted, const QString &message) const
{
    const auto turn = [](const char *role, const QString &content) {
        Json object = Json::object();
        object["role"] = role;
        object["content"] = json::toStd(content);
        return object;
    };
    Json turns = Json::array();
    for (const ChatMessage &stored : m_chatMessages) {
        // The page a message was sent from is not part of the turn.
        if (stored.isUser)
            turns.push_back(turn("user", userTurnText(stored.quotedText, stored.content)));
        else
            turns.push_back(turn("assistant", stored.content));
    }
    turns.push_back(turn("user", userTurnText(highlighted, message)));
    return turns;
}
