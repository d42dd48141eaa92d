#pragma once

#include "shell/screencontroller.h"

#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

class LoadCancellation;

// The upload screen's state and its one action: choose a file, make a book
// of it and add it to the library.
class FileUploadController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool loading READ isLoading NOTIFY loadingChanged)
    // The text of the last failure, empty when none.
    Q_PROPERTY(QString errorText READ errorText NOTIFY errorTextChanged)

public:
    explicit FileUploadController(QObject *parent = nullptr);

    [[nodiscard]] bool isLoading() const { return m_loading; }
    [[nodiscard]] const QString &errorText() const { return m_errorText; }

    // Asks for a file, parses it and adds the book. Work already started
    // goes on after the screen closes (the book is still added), but its
    // outcome is shown only while the screen is open.
    Q_INVOKABLE void pickAndParseFile();
    // Gives up the book being read: the screen goes back to its idle look
    // and nothing is added.
    Q_INVOKABLE void cancel();

    // The notice after a book is added: the title in double quotation marks.
    [[nodiscard]] static QString addedNotice(const QString &title);

    // What came of one attempt.
    struct Outcome
    {
        enum Kind { Cancelled, Added, Failed } kind = Cancelled;
        QString text; // the title when added, the error text when failed
    };

Q_SIGNALS:
    void loadingChanged();
    void errorTextChanged();
    // The book was added; the screen closes.
    void closeRequested();

private:
    void setLoading(bool loading);
    void setErrorText(const QString &text);
    void settle(const Outcome &outcome);

    bool m_loading = false;
    // The attempt under way, which cancel() gives up.
    QPointer<LoadCancellation> m_cancellation;
    QString m_errorText;
};
