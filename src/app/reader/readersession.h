#pragma once

#include <QString>

#include <optional>

// Where the reader was, between runs: whether they have been shown how to
// highlight, and the book they were reading when the app was last left.
//
// Kept in a small settings file, "reader.ini", in the app's data folder
// beside the boxes and the window's note, so that it outlives the run and
// goes wherever that folder goes. Not in the settings record: these are
// notes on the reader's whereabouts, not choices they made, so a backup
// does not carry them to another machine, a reset of the settings does not
// bring the hint back, and settings files written before them read as they
// always did.
class ReaderSession
{
public:
    explicit ReaderSession(const QString &folder);

    [[nodiscard]] bool hintSeen() const;
    void markHintSeen();

    // The book open in the reader when the app was last left, if the
    // reader was not back in the library then.
    [[nodiscard]] std::optional<QString> openBookId() const;
    void setOpenBook(const QString &bookId);
    void clearOpenBook();

private:
    QString m_file;
};
