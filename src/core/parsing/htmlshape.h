#pragma once

#include <QByteArrayView>
#include <QString>

#include <optional>

// Whether an HTML page (its UTF-8 bytes) stays inside the limits of
// booklimits.h, found in one linear pass before the page is handed to the
// HTML parser. Nothing when it does; otherwise the first limit it passes, as
// a clause without its subject ("nests its elements more than 256 deep").
//
// The depth is that of the tree the HTML standard's rules build, followed
// closely enough to be an upper bound: elements closed implicitly (a p by
// the next block, an li by the next li, a cell by the next cell) are closed
// here too, so legacy markup that leaves them open is not mistaken for deep
// nesting; an end tag that the rules would ignore (a span closed across a
// div) closes nothing here either; formatting elements (b, i, font...) that
// the rules keep re-opening in every later paragraph count while they stay
// active. Where the rules are too involved to follow, the count errs high.
[[nodiscard]] std::optional<QString> htmlShapeProblem(QByteArrayView utf8);
