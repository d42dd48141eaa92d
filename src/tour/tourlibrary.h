#pragma once

#include "shell/filepicker.h"
#include "state/appstate.h"

#include <QObject>
#include <QString>

#include <memory>

// A library for the tour: real fixture books, some with reading progress,
// two with cover images drawn into the data folder, in a temporary folder
// of its own.
class TourLibrary
{
public:
    TourLibrary(const QString &folder, const QString &fixtures, const ServiceAddresses &addresses);
    ~TourLibrary();

    [[nodiscard]] AppState &state() { return *m_state; }
    // Adds the sample books, one of them with a discussion under way; a
    // library left empty shows the empty panel.
    void fill();

private:
    QString m_folder;
    QString m_fixtures;
    std::unique_ptr<AppState> m_state;
};

// The file picker of the tour: answers with the file it is given.
class TourPicker : public QObject, public FilePicker
{
    Q_OBJECT

public:
    void answer(QList<PickedFile> files) { m_files = std::move(files); }
    QCoro::Task<QList<PickedFile>> pickFile(QStringList extensions, QObject *near) override;
    // No scene saves a file: every save is cancelled.
    QCoro::Task<QString> chooseSaveFile(QString suggestedName, QStringList extensions,
                                        QObject *near) override;

private:
    QList<PickedFile> m_files;
};
