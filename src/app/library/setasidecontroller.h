#pragma once

#include "shell/screencontroller.h"

#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <memory>

class AppState;

// The library's banner for damaged data: while any side file of damaged
// records lies next to the boxes, it says how many records were set aside,
// recovers what a salvage can bring back from them into the library (the
// files are kept), and shows where they are. Files are read on a thread of
// their own, so a large one never stops the window.
class SetAsideController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool shown READ isShown NOTIFY changed)
    Q_PROPERTY(int records READ records NOTIFY changed)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QString outcome READ outcome NOTIFY changed)
    Q_PROPERTY(bool recovering READ isRecovering NOTIFY changed)
    // Looking for side files, or reading them.
    Q_PROPERTY(bool looking READ isLooking NOTIFY changed)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged)
    Q_PROPERTY(QString progressText READ progressText NOTIFY progressChanged)

public:
    explicit SetAsideController(QObject *parent = nullptr);
    ~SetAsideController() override;

    [[nodiscard]] bool isShown() const { return m_files > 0; }
    [[nodiscard]] int records() const { return m_records; }
    [[nodiscard]] QString title() const;
    [[nodiscard]] QString text() const { return textFor(m_records); }
    [[nodiscard]] const QString &outcome() const { return m_outcome; }
    [[nodiscard]] bool isRecovering() const { return m_recovering; }
    [[nodiscard]] bool isLooking() const { return m_job != nullptr; }
    [[nodiscard]] double progress() const { return m_progress; }
    [[nodiscard]] QString progressText() const;

    // "1 record could not be read ...", "3 records could not be read ...".
    [[nodiscard]] static QString textFor(int records);
    // What a recovery brought back: "Recovered 2 books and 1 reading log.
    // The set-aside file is kept."
    [[nodiscard]] static QString outcomeFor(int books, int logs, int files);

    // Looks for side files again.
    Q_INVOKABLE void refresh();
    // Brings back the books and reading logs the side files hold that the
    // library does not have; keeps the files.
    Q_INVOKABLE void recover();
    // Opens the folder that holds the side files.
    Q_INVOKABLE void showFile() const;

Q_SIGNALS:
    void changed();
    void progressChanged();

protected:
    void attach() override;

private:
    struct Job;

    void poll();
    void found(int files, int records);
    void recovered(const QString &outcome);

    AppState *m_state = nullptr;
    QString m_directory;
    int m_files = 0;
    int m_records = 0;
    QString m_outcome;
    bool m_recovering = false;
    double m_progress = 0;
    std::shared_ptr<Job> m_job;
    QTimer m_poll;
};
