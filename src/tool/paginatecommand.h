#pragma once

#include <QStringList>
#include <QTextStream>

// ambleleaf-tool paginate FILE --font-size F --width W --height H [--reference]
//
// Parses FILE as the upload screen does (see `ambleleaf-tool parse`), then
// splits its content into pages for a page area of W by H logical pixels at
// font size F, with the reader's line height (1.7) and padding (24 on every
// side). Writes the pages as a compact JSON array of {"startChar", "endChar"}
// objects and a line break on `out`, and the page count and time taken on
// `err`. --reference uses the plain search instead of the production path.
//
// Text layout needs a QGuiApplication. `args` are the arguments after
// "paginate". Returns 0 on success; 1 when the file cannot be read or its
// type is not supported (the parse command's messages); 2 for a usage error
// (see CommandArguments). --help writes the help on `out` and returns 0.
int runPaginateCommand(const QStringList &args, QTextStream &out, QTextStream &err);
