#pragma once

#include "models/book.h"
#include "models/readinglog.h"

#include <QList>
#include <QString>

#include <functional>

// The side files that opening a damaged box leaves next to it, found on
// disk (so those of earlier runs count too), and what a salvage can bring
// back from them. Both read whole files: run them off the UI thread.
class SetAsideFiles
{
public:
    struct File
    {
        QString path;
        QString boxName; // the box it came from, e.g. "books"
        qint64 bytes = 0;
        // Records it holds: each stretch that no sound frame covers (a
        // damaged record, or more than one side by side) and each sound
        // frame (a record set aside whole).
        int records = 0;
    };

    // The side files of the boxes in `directory`, by name: for each box,
    // oldest first.
    [[nodiscard]] static QList<File> find(const QString &directory);

    struct Recovered
    {
        QList<Book> books;
        QList<ReadingLog> logs;
        int refused = 0; // books and logs found that an import would refuse
    };

    // The books and reading logs the sound frames of the files hold (the
    // latest of each, file by file in order), as an import would take
    // them; settings and cached pages are left out. `progress` hears the
    // bytes looked at so far out of all the files' bytes.
    [[nodiscard]] static Recovered
    salvage(const QList<File> &files, const std::function<void(qint64 done, qint64 total)> &progress = {});
};
