#include "headingrules.h"

#include <QRegularExpression>
#include <QString>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace headingrules {

namespace {

// Longer than this, a line is a sentence, not a title.
constexpr qsizetype maxHeadingLength = 60;
// A title in capitals is shorter still; longer runs of capitals are
// shouted text or a publisher's imprint.
constexpr qsizetype maxCapitalsLength = 50;

const QString &numeral()
{
    static const QString pattern =
        uR"((?:\d+|[ivxlcdm]+|one|two|three|four|five|six|seven|eight|nine|ten|eleven|twelve|)"
        uR"(thirteen|fourteen|fifteen|sixteen|seventeen|eighteen|nineteen|twenty|)"
        uR"(first|second|third|fourth|fifth|sixth|seventh|eighth|ninth|tenth|last))"_s;
    return pattern;
}

// A division and its number, then the end, punctuation or a title. One
// pattern per thread: books may be parsed on two threads at once.
const QRegularExpression &divisionPattern()
{
    static thread_local const QRegularExpression pattern(
        uR"(^(chapter|letter|book|part|act|scene|section|volume|canto|stave|epilogue|prologue)\s+)"_s +
            numeral() + uR"((?=$|[\s.:,;\x{2014}\x{2013}-]))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

// An ordinal, then the division: "FIRST EPILOGUE: 1813 - 20".
const QRegularExpression &ordinalDivisionPattern()
{
    static thread_local const QRegularExpression pattern(
        uR"(^(?:first|second|third|fourth|fifth|sixth|last)\s+(book|part|epilogue|act|volume)\b)"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

const QRegularExpression &romanPattern()
{
    static thread_local const QRegularExpression pattern(uR"(^[IVXLCDM]+\.?$)"_s);
    return pattern;
}

// Front matter a book titles, alone on its line or followed only by a
// note in brackets or punctuation: "EXTRACTS (Supplied by a
// Sub-Sub-Librarian).", "The Preface.". A sentence that begins with one of
// these words goes on with more words and is no title.
const QRegularExpression &frontMatterPattern()
{
    static thread_local const QRegularExpression pattern(
        uR"(^(?:the\s+)?(?:preface|introduction|foreword|etymology|extracts|dedication|prologue|epilogue|)"
        uR"(afterword|postscript|appendix|conclusion|glossary|notes|author\x{2019}s note|author's note|)"
        uR"(translator\x{2019}s preface|translator's preface|envoi|proem|argument|advertisement))"
        uR"((?:[.:]?$|[.:]?\s*\(|\s*[\x{2014}\x{2013}]))"_s,
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

bool isCapitalsTitle(QStringView line)
{
    if (line.size() > maxCapitalsLength)
        return false;
    // A speaker's name in a play ("LADY CAPULET.") and a signature end in a
    // full stop; imprints carry street numbers and years; a line that ends
    // in a colon or comma leads into the next ("LONDON:").
    if (line.endsWith(u'.') || line.endsWith(u',') || line.endsWith(u':') || line.endsWith(u';'))
        return false;
    // Every letter a capital: scripts without case (Chinese, Japanese)
    // have no lines in capitals.
    int letters = 0;
    for (const QChar c : line) {
        if (c.isDigit() || (c.isLetter() && !c.isUpper()))
            return false;
        if (c.isLetter())
            ++letters;
    }
    return letters >= 3;
}

} // namespace

HeadingKind headingKind(QStringView line)
{
    line = line.trimmed();
    if (line.isEmpty() || line.size() > maxHeadingLength)
        return HeadingKind::none;
    // Quotations, bracketed notes and emphasised lines are part of the text.
    static constexpr QStringView neverFirst = u"([_*";
    static constexpr QStringView never = u"\"\u201C\u201D\u00AB\u00BB[]";
    if (neverFirst.contains(line.first()))
        return HeadingKind::none;
    if (std::any_of(line.cbegin(), line.cend(), [](QChar c) { return never.contains(c); }))
        return HeadingKind::none;
    if (divisionPattern().match(line).hasMatch() || ordinalDivisionPattern().match(line).hasMatch())
        return HeadingKind::division;
    if (romanPattern().match(line).hasMatch())
        return HeadingKind::division;
    if (frontMatterPattern().match(line).hasMatch())
        return HeadingKind::frontMatter;
    return isCapitalsTitle(line) ? HeadingKind::capitals : HeadingKind::none;
}

int headingLevel(QStringView line)
{
    line = line.trimmed();
    static thread_local const QRegularExpression major(
        uR"(^(?:(?:first|second|third|fourth|fifth|sixth|last)\s+)?(?:book|part|volume|act)\b)"_s,
        QRegularExpression::CaseInsensitiveOption);
    return major.match(line).hasMatch() ? 1 : 2;
}

} // namespace headingrules
