/*
 * Records each dialog request for the test to inspect; pickFile suspends on the released signal
 * while held, and its answer is whatever was set by the time it resumes.
 */
#include "fakefilepicker.h"

#include <QCoroSignal>

QCoro::Task<QList<PickedFile>> FakeFilePicker::pickFile(QStringList extensions, QObject *)
{
    ++m_calls;
    m_lastExtensions = extensions;
    if (m_holding)
        co_await qCoro(this, &FakeFilePicker::released);
    QList<PickedFile> copy = m_answer;
    co_return copy;
}

QCoro::Task<QString> FakeFilePicker::chooseSaveFile(QString suggestedName, QStringList extensions, QObject *)
{
    ++m_saveCalls;
    m_lastSuggestedName = suggestedName;
    m_lastExtensions = extensions;
    QString copy = m_savePath;
    co_return copy;
}
