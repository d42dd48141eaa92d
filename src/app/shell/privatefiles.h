#pragma once

#include <QString>

// The data folder holds the reader's books, discussions and habits; every
// file in it, and every file the app writes elsewhere on the reader's
// behalf (an export), is for the owner alone: mode 0600, folders 0700.
namespace privatefiles {

// From now on every file and folder this process makes is the owner's
// alone from its first byte, whoever makes it: the settings files Qt
// writes, their lock files, exports and caches included.
void restrictNewFiles();
// Takes the group's and others' access away from every file and folder
// under `folder`, the folder included: files left open to others by an
// earlier version keep no wider mode than 0600 (folders 0700).
void tighten(const QString &folder);
// The file at `path` made 0600; false when that could not be done.
bool makePrivate(const QString &path);

} // namespace privatefiles
