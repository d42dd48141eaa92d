#pragma once

#include <QStringList>
#include <QTextStream>

// ambleleaf-tool parse FILE [--title T] [--summary]
//
// Parses a book file the way the upload screen does: the bytes decoded as
// UTF-8 with malformed sequences replaced, ".txt" as plain text, ".html" and
// ".htm" as HTML (the extension lower-cased), and the file name with its
// extension as the fallback title unless --title gives another. Writes the
// Book as compact JSON and a line break on `out`, or with --summary the
// title, author, size and the first and last paragraphs.
//
// `args` are the arguments after "parse". Returns 0 on success; 1 when the
// file cannot be read ("Exception: Could not read file data", then the
// system's reason) or its extension is not supported ("Exception:
// Unsupported file type: " and the extension); 2 for a usage error (see
// CommandArguments). Errors go to `err` only; nothing is written to `out`
// then. --help writes the help on `out` and returns 0.
int runParseCommand(const QStringList &args, QTextStream &out, QTextStream &err);
