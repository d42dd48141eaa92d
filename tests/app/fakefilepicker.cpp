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
