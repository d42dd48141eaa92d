#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QMimeData;

// The export document is several megabytes once a few novels are in the
// library. The settings screen holds it once, as UTF-8 (half the size of
// the same text in UTF-16); its dialog shows only the start and says how
// large the whole is; copying and saving take the whole from that one copy.
namespace exportfile {

// How much of the document the dialog shows, in characters: enough to
// recognise it, little enough to lay out at once.
inline constexpr qsizetype previewLength = 4000;

// The document's first `previewLength` characters, never ending halfway
// through a character.
[[nodiscard]] QString preview(const QByteArray &utf8);
// Whether there is more than the preview shows.
[[nodiscard]] bool isLongerThanPreview(const QByteArray &utf8);
// "5.9 MB", "812 bytes".
[[nodiscard]] QString sizeText(qint64 bytes);
// The file name offered when saving, with today's date.
[[nodiscard]] QString suggestedFileName();
// The document as clipboard content, sharing its bytes: the clipboard
// turns it into text only when something is pasted.
[[nodiscard]] QMimeData *clipboardData(const QByteArray &utf8);
// Making the document passes through several copies of the library (the
// books decoded, a JSON tree, its text in two encodings). Once freed, the
// allocator keeps their pages while anything made after them (the document
// itself) is still in use. Hands freed pages back to the system where it
// can: after the document is made, and after it is let go.
void returnFreedMemory();
// Writes the document to `path` with mode 0600: into a temporary file in
// the same folder, then renamed over `path`, so an existing file is
// replaced only once the new one is complete. Throws Failure saying why it
// could not, with the whole path.
void write(const QByteArray &utf8, const QString &path);

} // namespace exportfile
