#include "floatingheader.h"

#include <algorithm>

FloatingHeader::FloatingHeader(QObject *parent) : QObject(parent)
{}

void FloatingHeader::setExpandedHeight(qreal height)
{
    m_expanded = height;
    settle(m_height);
}

void FloatingHeader::setCollapsedHeight(qreal height)
{
    m_collapsed = height;
    settle(m_height);
}

void FloatingHeader::setScrollPosition(qreal position)
{
    const qreal delta = position - m_position;
    m_position = position;
    // Scrolling down takes the height away, scrolling up gives it back.
    settle(m_height - delta);
}

void FloatingHeader::settle(qreal height)
{
    // Near the top the header is never shorter than the part of its full
    // area still on screen, so no gap opens above the content.
    const qreal floor = std::max(m_collapsed, m_expanded - std::max<qreal>(0, m_position));
    m_height = std::clamp(height, std::min(floor, m_expanded), m_expanded);
    Q_EMIT changed();
}

qreal FloatingHeader::collapse() const
{
    const qreal range = m_expanded - m_collapsed;
    return range > 0 ? std::clamp((m_expanded - m_height) / range, qreal(0), qreal(1)) : 0;
}
