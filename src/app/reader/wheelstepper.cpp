#include "wheelstepper.h"

#include <cstdlib>

namespace {

// After this long without rotation, what was gathered belongs to a
// gesture that ended short of a turn, and is dropped.
constexpr qint64 gestureGapMs = 400;

} // namespace

int WheelStepper::add(QPoint angleDelta)
{
    // Rolling down (or pushing right) reports a negative delta.
    const int delta =
        -(std::abs(angleDelta.y()) >= std::abs(angleDelta.x()) ? angleDelta.y() : angleDelta.x());
    if (delta == 0)
        return 0;
    if (!m_lastEvent.isValid() || m_lastEvent.elapsed() > gestureGapMs)
        m_pending = 0;
    m_lastEvent.start();
    // A change of direction starts afresh rather than first paying back
    // what the other direction had gathered.
    if ((m_pending > 0 && delta < 0) || (m_pending < 0 && delta > 0))
        m_pending = 0;
    m_pending += delta;
    const int turns = m_pending / notch;
    m_pending -= turns * notch;
    return turns;
}
