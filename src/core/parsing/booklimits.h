#pragma once

#include "util/failure.h"

#include <QString>
#include <QtGlobal>

// Sizes no real book reaches, past which a text is refused rather than
// parsed. They keep a hostile or broken file from freezing the parser or
// filling memory. For scale: War and Peace is 3.3 million characters of
// plain text; Gutenberg's HTML pages nest elements about 8 deep, carry about
// 7,000 elements to the megabyte and at most 5 attributes on one element.
namespace booklimits {

// The decoded text of a book file, either kind, in UTF-16 code units: 64 Mi,
// twenty times War and Peace and above the largest single books Gutenberg
// serves (a whole dictionary runs to some 30 million characters).
inline constexpr qsizetype maxTextLength = 64 * 1024 * 1024;
// A book file's bytes, plain text or HTML, checked before reading and
// again while reading: twenty times War and Peace (3.3 MB). A file past it
// is refused without its being read.
inline constexpr qint64 maxTextFileBytes = qint64(64) * 1024 * 1024;
// How long reading and parsing one file may take before the reader is told
// it was given up. A real book takes well under a second.
inline constexpr int maxLoadSeconds = 60;

// The content a parse may give. A parse can give a little more text than
// it was given (paragraphs are joined by two line breaks where the file may
// have had one), never more than twice as much; past this the book is
// refused rather than handed on to pagination and storage.
inline constexpr qsizetype maxContentLength = maxTextLength;

// HTML only. An HTML parser spends, for nearly every tag, time in
// proportion to the number of elements open around it, and also on every
// pair of attributes of one element; memory grows by a few hundred bytes an
// element or attribute. These bound both to a few times a real book.
//
// Elements open at once, counted over-generously by htmlShapeProblem.
inline constexpr int maxHtmlDepth = 256;
// Elements, comments and doctypes in the page: 1,000,000 is twice what a
// real page of maxTextLength would hold.
inline constexpr qsizetype maxHtmlNodes = 1'000'000;
inline constexpr int maxAttributesPerElement = 100;
inline constexpr qsizetype maxHtmlAttributes = 1'000'000;

} // namespace booklimits

// A text the parser will not turn into a book, because it is past one of
// the limits above. problem() is a clause without its subject ("is larger
// than ..."), to be completed by the caller the way bookTextProblem's are.
class BookRefused : public Failure
{
public:
    explicit BookRefused(const QString &problem)
        : Failure(QStringLiteral("Not a book: it ") + problem), m_problem(problem)
    {}

    [[nodiscard]] const QString &problem() const { return m_problem; }

private:
    QString m_problem;
};
