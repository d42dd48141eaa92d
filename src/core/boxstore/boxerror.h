#pragma once

#include "util/failure.h"

// A box that cannot be opened, read or written. For a frame that cannot be
// decoded, frameOffset() is the byte where that frame starts, so a tool can
// point at it; it is -1 otherwise.
class BoxError : public Failure
{
public:
    explicit BoxError(const QString &message, qint64 frameOffset = -1)
        : Failure(message), m_frameOffset(frameOffset)
    {}

    [[nodiscard]] qint64 frameOffset() const { return m_frameOffset; }

private:
    qint64 m_frameOffset;
};

// The box is held by another running process (another copy of the app).
class BoxLockedError : public BoxError
{
public:
    using BoxError::BoxError;
};
