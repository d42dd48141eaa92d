#pragma once

#include "shell/screencontroller.h"

#include <QString>
#include <QtQml/qqmlregistration.h>

// "Previously…": when a book is opened again after a day or more away, a
// short recap of what has been read, made from the summaries already
// stored (no request is sent). Offered once per opening, until dismissed.
class RecapController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool available READ isAvailable NOTIFY recapChanged)
    Q_PROPERTY(QString text READ text NOTIFY recapChanged)

public:
    explicit RecapController(QObject *parent = nullptr);

    [[nodiscard]] bool isAvailable() const { return !m_text.isEmpty(); }
    [[nodiscard]] const QString &text() const { return m_text; }

    Q_INVOKABLE void dismiss();

    // How long away makes a recap worth offering.
    static constexpr qint64 awaySeconds = 24 * 60 * 60;
    // The recap's parts at most: the latest stretches of the story.
    static constexpr int maxParts = 4;

Q_SIGNALS:
    void recapChanged();

protected:
    void attach() override;

private:
    void followLog();

    QString m_logId; // the log the recap was considered for
    QString m_text;
};
