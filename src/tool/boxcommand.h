#pragma once

#include <QStringList>
#include <QTextStream>

// `ambleleaf-tool box dump DIR NAME`, `ambleleaf-tool box verify DIR NAME`
// and `ambleleaf-tool box salvage DAMAGED-FILE OUTPUT`; args are the words
// after "box".
//
// salvage reads any file of frames, typically the damaged end a box set
// aside when it was opened, finds every sound frame in it (searching byte by
// byte past damage), and writes the books and reading logs it holds that an
// import would take as an export document to OUTPUT, which must not exist.
// Exit code 0 when a document was written, 1 when nothing could be
// recovered or a file could not be read or written.
//
// dump and verify read the box file as it is, without
// its lock and without repairing anything, so they work while the app has
// the box open. dump prints one JSON line {"key":...,"value":...} per live
// entry in key order (of a damaged file, the entries before the damage);
// verify prints the frame count, the live and deleted entries, and where a
// damaged tail starts. Returns the exit code: 0 when sound, 1 when the file
// is damaged, undecodable or unreadable, 2 for wrong arguments (see
// CommandArguments). --help writes the help on `out` and returns 0.
int runBoxCommand(const QStringList &args, QTextStream &out, QTextStream &err);
