#pragma once

#include <QStringList>
#include <QTextStream>

// `ambleleaf-tool box dump DIR NAME` and `ambleleaf-tool box verify DIR NAME`;
// args are the words after "box". Both read the box file as it is, without
// its lock and without repairing anything, so they work while the app has
// the box open. dump prints one JSON line {"key":...,"value":...} per live
// entry in key order (of a damaged file, the entries before the damage);
// verify prints the frame count, the live and deleted entries, and where a
// damaged tail starts. Returns the exit code: 0 when sound, 1 when the file
// is damaged, undecodable or unreadable, 2 for wrong arguments.
int runBoxCommand(const QStringList &args, QTextStream &out, QTextStream &err);
