#include "booktextcheck.h"

#include "bookparserservice.h"
#include "textclasses.h"

using namespace Qt::StringLiterals;

namespace {

// Characters no text file holds, or that stand for bytes that were not
// text. C1 controls (U+0080 to U+009F) are not among them: they are what
// Windows-1252 quotation marks become when a file is read as Latin-1.
constexpr bool isUnreadable(char16_t c)
{
    if (c == 0xFFFD || c == 0x7F)
        return true;
    return c < 0x20 && c != u'\t' && c != u'\n' && c != u'\r' && c != u'\f' && c != u'\v';
}

} // namespace

std::optional<QString> bookTextProblem(QStringView text)
{
    if (text.isEmpty())
        return u"is empty"_s;
    qsizetype unreadable = 0;
    bool readable = false;
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == 0)
            return u"holds binary data, not text"_s;
        if (isUnreadable(unit))
            ++unreadable;
        else if (!textclasses::isTrimSpace(unit))
            readable = true;
    }
    if (double(unreadable) > kMaxUnreadableShare * double(text.size()))
        return u"is not readable text (binary data, or characters that could not be decoded)"_s;
    if (!readable)
        return u"holds no readable text"_s;
    return std::nullopt;
}

std::optional<QString> bookContentProblem(QStringView content)
{
    if (textclasses::trimmed(content).isEmpty() || content == BookParserService::noHtmlTextContent())
        return u"holds no readable text"_s;
    return std::nullopt;
}
