#pragma once

#include "readingstyle.h"

#include <QStringView>

// Widow and orphan control: where a page that the search ended at `end`
// should end instead, so that no page ends with the first line of a
// paragraph alone and no page starts with the last line of one alone.
//
// Only a page that ends inside a paragraph moves, and only back:
// - when the rest of the paragraph would be a single line on the next
//   page, the page gives up its last line of the paragraph, so two go over;
// - when the page would then hold a single line of a paragraph that
//   begins on it, the whole paragraph goes to the next page.
// A page never moves back to nothing: when every line on it belongs to the
// paragraph (a paragraph longer than a page), the lines stay. A paragraph
// of one line is never split, so it needs nothing.
//
// The lines are those the page is measured with: the paragraph's part on
// the page, and its rest on the next, each set in display form (indented)
// at `width`. Both page searches end their pages here, so they agree.
//
// A page of fewer than `fewestLines` lines (of `height`) is left as found:
// there is no paragraph to keep together on a page of a line or two, and
// moving lines off it only makes more pages.
[[nodiscard]] qsizetype keepLinesTogether(QStringView text, qsizetype start, qsizetype end,
                                          const ReadingStyle &style, double width, double height);

inline constexpr int fewestLinesKeptTogether = 4;
