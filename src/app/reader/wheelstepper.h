#pragma once

#include <QElapsedTimer>
#include <QPoint>

// Turns wheel rotation into page turns: one turn per notch of a mouse
// wheel (120 eighths of a degree), and a touchpad's stream of small deltas
// gathered until it adds up to a notch, so a flick of two fingers turns a
// page or two rather than racing through the book.
class WheelStepper
{
public:
    // Eighths of a degree in one notch of a common mouse wheel.
    static constexpr int notch = 120;

    // The turns this rotation completes: positive towards the end of the
    // book (the wheel rolled down, or a touchpad pushed right), negative
    // towards its start. The larger axis decides the direction.
    [[nodiscard]] int add(QPoint angleDelta);

private:
    int m_pending = 0;
    QElapsedTimer m_lastEvent;
};
