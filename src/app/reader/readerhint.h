#pragma once

#include <QString>

// Whether the reader has been shown how to highlight. Kept in a small
// settings file in the app's data folder, beside the boxes, so that it
// outlives the run and goes wherever that folder goes.
class ReaderHint
{
public:
    explicit ReaderHint(QString folder);

    [[nodiscard]] bool seen() const;
    void markSeen();

private:
    QString m_file;
};
