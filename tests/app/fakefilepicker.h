#pragma once

#include "shell/filepicker.h"

#include <QObject>

// Stands in for the file-open dialog: answers with what the test set, at
// once or when the test releases it.
class FakeFilePicker : public QObject, public FilePicker
{
    Q_OBJECT

public:
    // The answer to every following call; an empty list is a cancel.
    void answer(QList<PickedFile> files) { m_answer = std::move(files); }
    // The next calls wait until release().
    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        Q_EMIT released();
    }

    [[nodiscard]] int calls() const { return m_calls; }
    [[nodiscard]] const QStringList &lastExtensions() const { return m_lastExtensions; }

    QCoro::Task<QList<PickedFile>> pickFile(QStringList extensions, QObject *near) override;

Q_SIGNALS:
    void released();

private:
    QList<PickedFile> m_answer;
    bool m_holding = false;
    int m_calls = 0;
    QStringList m_lastExtensions;
};
