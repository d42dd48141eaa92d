#include "bookreadercontroller.h"

#include "shell/uiservices.h"
#include "state/appstate.h"

BookReaderController::BookReaderController(QObject *parent) : ScreenController(parent) {}

void BookReaderController::attach()
{
    m_state = &services().state();
    connect(m_state, &AppState::currentBookChanged, this, &BookReaderController::bookChanged);
}

bool BookReaderController::hasBook() const
{
    return m_state && m_state->currentBook().has_value();
}

QString BookReaderController::title() const
{
    return hasBook() ? m_state->currentBook()->title : QString();
}

QString BookReaderController::author() const
{
    return hasBook() ? m_state->currentBook()->author : QString();
}
