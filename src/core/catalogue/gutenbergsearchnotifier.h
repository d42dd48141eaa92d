#pragma once

#include "catalogue/gutenbergsearchstate.h"

#include <QObject>
#include <QString>

#include <QCoroTask>

class GutenbergService;

// The catalogue list the search screen shows. It lives as long as the
// application, so the last list is still there when the screen reopens.
// Requests are neither cancelled nor ordered: when they overlap, the one that
// finishes last sets the state.
class GutenbergSearchNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(GutenbergSearchState state READ state NOTIFY stateChanged)

public:
    // The service must outlive the notifier.
    explicit GutenbergSearchNotifier(const GutenbergService &service, QObject *parent = nullptr);

    [[nodiscard]] const GutenbergSearchState &state() const { return m_state; }

    // Loading, then the popular list or the failure. Never throws.
    QCoro::Task<void> loadPopular();
    // An empty query gives an empty list without a request; otherwise as
    // loadPopular with the search results. Never throws.
    QCoro::Task<void> search(QString query);

Q_SIGNALS:
    void stateChanged();

private:
    QCoro::Task<void> settle(QCoro::Task<QList<GutenbergBook>> request);
    void setState(GutenbergSearchState state);

    const GutenbergService &m_service;
    GutenbergSearchState m_state;
};
