#pragma once

#include "shell/screencontroller.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

// Books dropped on the library: files, or folders of them. Each file goes
// the way of an upload (the same reading, the same checks, the same
// refusals) and is added in turn, while the library shows how far it has
// got; when the last is done, one notice says what was added and what was
// refused. Files dropped while others are being added join them.
class BookDrop : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool busy READ isBusy NOTIFY progressChanged)
    Q_PROPERTY(int done READ done NOTIFY progressChanged)
    Q_PROPERTY(int total READ total NOTIFY progressChanged)

public:
    explicit BookDrop(QObject *parent = nullptr);

    [[nodiscard]] bool isBusy() const { return m_done < m_total; }
    [[nodiscard]] int done() const { return m_done; }
    [[nodiscard]] int total() const { return m_total; }

    // Whether a drag carrying these addresses may be dropped: some are
    // files or folders on this machine.
    Q_INVOKABLE [[nodiscard]] bool accepts(const QList<QUrl> &urls) const;
    Q_INVOKABLE void addFiles(const QList<QUrl> &urls);

    // The files a drop stands for, in order: each file as it is, and the
    // book files (by extension) directly in each folder, by name.
    [[nodiscard]] static QStringList filesIn(const QList<QUrl> &urls);
    // The notice once a drop is done: "3 books added", "2 books added;
    // 1 refused: ...".
    [[nodiscard]] static QString summary(int added, const QStringList &refusals);

Q_SIGNALS:
    void progressChanged();

private:
    struct Outcome
    {
        int added = 0;
        QStringList refusals;
    };

    // Adds the queued files one by one until none is left.
    QCoro::Task<Outcome> addQueued();
    void finish(const Outcome &outcome);

    QStringList m_queue;
    int m_done = 0;
    int m_total = 0;
};
