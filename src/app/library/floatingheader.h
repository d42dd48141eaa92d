#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

// The height of a header that collapses as the page scrolls down, stays at
// its collapsed height at the top, and grows back as soon as the page is
// scrolled up again, wherever the page is.
class FloatingHeader : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal expandedHeight READ expandedHeight WRITE setExpandedHeight NOTIFY changed)
    Q_PROPERTY(qreal collapsedHeight READ collapsedHeight WRITE setCollapsedHeight NOTIFY changed)
    // The page's scroll position: 0 at the top, growing downwards.
    Q_PROPERTY(qreal scrollPosition READ scrollPosition WRITE setScrollPosition NOTIFY changed)
    Q_PROPERTY(qreal height READ height NOTIFY changed)
    // 0 when expanded, 1 when collapsed.
    Q_PROPERTY(qreal collapse READ collapse NOTIFY changed)

public:
    explicit FloatingHeader(QObject *parent = nullptr);

    [[nodiscard]] qreal expandedHeight() const { return m_expanded; }
    void setExpandedHeight(qreal height);
    [[nodiscard]] qreal collapsedHeight() const { return m_collapsed; }
    void setCollapsedHeight(qreal height);
    [[nodiscard]] qreal scrollPosition() const { return m_position; }
    void setScrollPosition(qreal position);
    [[nodiscard]] qreal height() const { return m_height; }
    [[nodiscard]] qreal collapse() const;

Q_SIGNALS:
    void changed();

private:
    void settle(qreal height);

    qreal m_expanded = 120;
    qreal m_collapsed = 56;
    qreal m_position = 0;
    qreal m_height = 120;
};
