#pragma once

#include "shell/screencontroller.h"

#include <QByteArray>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppState;

// The settings screen's state and actions: the API key, the theme and the
// reading font size, which go through the settings notifier and are saved
// at once; export, import and reset of all data; the version shown in About.
class SettingsController : public ScreenController
{
    Q_OBJECT
    QML_ELEMENT
    // The stored key when the screen opened, or empty; the key field starts
    // with it and does not follow later changes.
    Q_PROPERTY(QString initialApiKey READ initialApiKey CONSTANT)
    // Why a key entered now will not outlive this run; empty when the
    // system's credential store keeps it.
    Q_PROPERTY(QString keyStoreWarning READ keyStoreWarning CONSTANT)
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY settingsChanged)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY settingsChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    // The family the export text is shown in.
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)

public:
    explicit SettingsController(QObject *parent = nullptr);

    [[nodiscard]] const QString &initialApiKey() const { return m_initialApiKey; }
    [[nodiscard]] const QString &keyStoreWarning() const { return m_keyStoreWarning; }
    [[nodiscard]] bool darkMode() const;
    [[nodiscard]] double fontSize() const;
    [[nodiscard]] const QString &versionText() const { return m_versionText; }
    [[nodiscard]] static QString monospaceFamily();

    // Stores the field's text trimmed, or removes the key when nothing is
    // left, and says so at once without waiting for the save.
    Q_INVOKABLE void saveApiKey(const QString &fieldText);
    Q_INVOKABLE void setDarkMode(bool dark);
    Q_INVOKABLE void setFontSize(double size);

    // `_exportAllData`: exportReady carries the text when it is done.
    Q_INVOKABLE void exportAllData();
    // `_importData`: asks for a JSON file and merges it into storage.
    Q_INVOKABLE void importData();
    // `_resetAllData` after the reader said yes: erases everything stored
    // and leaves no book open.
    Q_INVOKABLE void resetAllData();
    Q_INVOKABLE static void copyToClipboard(const QString &text);

    // "Version 0.1.0 (1)": the version and the build number of this build.
    [[nodiscard]] static QString versionLine();
    // The text of an import file; throws Failure when the bytes are not
    // UTF-8, so no character of a backup is silently replaced.
    [[nodiscard]] static QString decodeImportFile(const QByteArray &bytes);

    // What came of one data action.
    struct Outcome
    {
        enum Kind { Cancelled, Done, Failed } kind = Cancelled;
        QString text; // the export text when done, the error text when failed
    };

Q_SIGNALS:
    void settingsChanged();
    void exportReady(const QString &text);

protected:
    void attach() override;

private:
    void notice(const QString &text);

    AppState *m_state = nullptr;
    QString m_initialApiKey;
    QString m_keyStoreWarning;
    QString m_versionText;
};
