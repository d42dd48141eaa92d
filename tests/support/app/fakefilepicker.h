#pragma once

#include "shell/filepicker.h"

#include <QObject>

// Stands in for the file dialogs: answers with what the test set, at once
// or, for a file to read, when the test releases it.
class FakeFilePicker : public QObject, public FilePicker
{
    Q_OBJECT

public:
    // The answer to every following pickFile; an empty list is a cancel.
    void answer(QList<PickedFile> files) { m_answer = std::move(files); }
    // Where every following save goes; empty is a cancel.
    void answerSave(QString path) { m_savePath = std::move(path); }
    // The next calls to pickFile wait until release().
    void hold() { m_holding = true; }
    void release()
    {
        m_holding = false;
        Q_EMIT released();
    }

    [[nodiscard]] int calls() const { return m_calls; }
    [[nodiscard]] const QStringList &lastExtensions() const { return m_lastExtensions; }
    [[nodiscard]] int saveCalls() const { return m_saveCalls; }
    [[nodiscard]] const QString &lastSuggestedName() const { return m_lastSuggestedName; }

    QCoro::Task<QList<PickedFile>> pickFile(QStringList extensions, QObject *near) override;
    QCoro::Task<QString> chooseSaveFile(QString suggestedName, QStringList extensions,
                                        QObject *near) override;

Q_SIGNALS:
    void released();

private:
    QList<PickedFile> m_answer;
    bool m_holding = false;
    int m_calls = 0;
    QStringList m_lastExtensions;
    QString m_savePath;
    int m_saveCalls = 0;
    QString m_lastSuggestedName;
};
