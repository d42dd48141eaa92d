/*
 * Holds the search screen's state and moves it through a request. loadPopular and search set
 * Loading, then pass the service's task to settle, which turns its books or its exception into
 * Results or Failure. setState emits stateChanged only when the new state differs from the old
 * one.
 */
#include "gutenbergsearchnotifier.h"

#include "catalogue/gutenbergservice.h"
#include "util/failure.h"

GutenbergSearchNotifier::GutenbergSearchNotifier(const GutenbergService &service, QObject *parent)
    : QObject(parent), m_service(service)
{}

QCoro::Task<void> GutenbergSearchNotifier::loadPopular()
{
    setState(GutenbergSearchState::loading());
    co_await settle(m_service.getPopularBooks());
}

QCoro::Task<void> GutenbergSearchNotifier::search(QString query)
{
    // An empty query goes straight to an empty Results and never passes through Loading.
    if (query.isEmpty()) {
        setState(GutenbergSearchState::results({}));
        co_return;
    }
    setState(GutenbergSearchState::loading());
    co_await settle(m_service.search(query));
}

QCoro::Task<void> GutenbergSearchNotifier::settle(QCoro::Task<QList<GutenbergBook>> request)
{
    GutenbergSearchState outcome;
    try {
        // Awaited into a local first: see CONTRIBUTING.md, Coroutines.
        QList<GutenbergBook> books = co_await request;
        outcome = GutenbergSearchState::results(std::move(books));
    } catch (const CatalogueUnreachable &unreachable) {
        outcome = GutenbergSearchState::failure(unreachable.message(), true);
    } catch (const Failure &failure) {
        outcome = GutenbergSearchState::failure(failure.message());
    } catch (const std::exception &error) {
        outcome = GutenbergSearchState::failure(QString::fromLocal8Bit(error.what()));
    }
    setState(std::move(outcome));
}

void GutenbergSearchNotifier::setState(GutenbergSearchState state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    Q_EMIT stateChanged();
}
