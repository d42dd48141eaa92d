#pragma once

#include <QByteArrayView>

// Checks that bytes arriving in pieces are valid UTF-8 as a whole, by the
// same rule as QByteArrayView::isValidUtf8(), without holding them: a
// character cut between two pieces is kept back (at most three bytes) and
// checked once it is whole.
class Utf8Checker
{
public:
    void feed(QByteArrayView bytes);
    // True when every piece so far was valid and no character is left
    // unfinished.
    [[nodiscard]] bool finish() const { return m_valid && m_pendingSize == 0; }

private:
    bool m_valid = true;
    char m_pending[4] = {};
    int m_pendingSize = 0;
};
