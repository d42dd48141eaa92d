/*
 * Builds the three kinds of state, each starting from the default Results so that unset fields
 * stay empty or false.
 */
#include "gutenbergsearchstate.h"

#include "util/failure.h"

GutenbergSearchState GutenbergSearchState::loading()
{
    GutenbergSearchState state;
    state.m_kind = Kind::Loading;
    return state;
}

GutenbergSearchState GutenbergSearchState::results(QList<GutenbergBook> books)
{
    GutenbergSearchState state;
    state.m_books = std::move(books);
    return state;
}

GutenbergSearchState GutenbergSearchState::failure(QString message, bool unreachable)
{
    GutenbergSearchState state;
    state.m_kind = Kind::Failure;
    state.m_errorMessage = std::move(message);
    state.m_unreachable = unreachable;
    return state;
}

QString GutenbergSearchState::errorText() const
{
    // Built anew from the stored message on every call.
    return m_kind == Kind::Failure ? Failure(m_errorMessage).text() : QString();
}
