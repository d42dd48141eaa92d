#pragma once

#include <QStringView>

// Character classes of the book parser's text rules. They are written out by
// hand instead of using QRegularExpression or std::regex, because neither
// gives the exact classes the rules are defined with: PCRE's \s is ASCII-only
// unless UCP is on (and then it takes U+0085 and leaves out U+FEFF),
// std::regex follows the locale, and case-insensitive letter ranges reach
// beyond ASCII in some modes. Hand-written tests are also far faster on
// whole books than a pattern run per line.
namespace textclasses {

// The whitespace that trimming removes: U+0009-U+000D, U+0020, U+0085,
// U+00A0, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000 and
// U+FEFF.
[[nodiscard]] constexpr bool isTrimSpace(char16_t c)
{
    if (c <= 0x20)
        return c == 0x20 || (c >= 0x09 && c <= 0x0D);
    if (c < 0x85)
        return false;
    switch (c) {
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// A pattern's \s: ECMAScript WhiteSpace and LineTerminator, which is the trim
// set without U+0085 (NEXT LINE is neither in ECMAScript).
[[nodiscard]] constexpr bool isPatternSpace(char16_t c)
{
    return c != 0x85 && isTrimSpace(c);
}

[[nodiscard]] constexpr bool isAsciiUpper(char16_t c)
{
    return c >= u'A' && c <= u'Z';
}

[[nodiscard]] constexpr bool isAsciiLower(char16_t c)
{
    return c >= u'a' && c <= u'z';
}

[[nodiscard]] constexpr bool isAsciiLetter(char16_t c)
{
    return isAsciiUpper(c) || isAsciiLower(c);
}

[[nodiscard]] constexpr bool isAsciiDigit(char16_t c)
{
    return c >= u'0' && c <= u'9';
}

// Case-insensitive patterns fold ASCII letters only: ECMAScript never maps a
// non-ASCII character onto an ASCII one (so U+017F and U+212A stay apart).
[[nodiscard]] constexpr char16_t foldAscii(char16_t c)
{
    return isAsciiUpper(c) ? char16_t(c + (u'a' - u'A')) : c;
}

// True when `text` begins with `lowerWord` (ASCII lower case), ignoring the
// case of ASCII letters.
[[nodiscard]] constexpr bool startsWithFolded(QStringView text, QStringView lowerWord)
{
    if (text.size() < lowerWord.size())
        return false;
    for (qsizetype i = 0; i < lowerWord.size(); ++i) {
        if (foldAscii(text[i].unicode()) != lowerWord[i].unicode())
            return false;
    }
    return true;
}

// `text` without trim whitespace at either end.
[[nodiscard]] constexpr QStringView trimmed(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isTrimSpace(text[begin].unicode()))
        ++begin;
    while (end > begin && isTrimSpace(text[end - 1].unicode()))
        --end;
    return text.sliced(begin, end - begin);
}

// The position after the run of \s characters that starts at `from`.
[[nodiscard]] constexpr qsizetype skipPatternSpace(QStringView text, qsizetype from)
{
    while (from < text.size() && isPatternSpace(text[from].unicode()))
        ++from;
    return from;
}

// Chinese and Japanese characters and their punctuation, which are written
// without spaces between words.
[[nodiscard]] constexpr bool isCjk(char16_t c)
{
    return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x3000 && c <= 0x303F) || (c >= 0xFF00 && c <= 0xFFEF);
}

} // namespace textclasses
