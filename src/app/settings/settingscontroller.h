#pragma once

#include "shell/screencontroller.h"

#include <QByteArray>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <optional>

class AppState;
class FileRefused;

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
    Q_PROPERTY(QString keyStoreWarning READ keyStoreWarning NOTIFY keyStoreWarningChanged)
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY settingsChanged)
    Q_PROPERTY(double fontSize READ fontSize NOTIFY settingsChanged)
    Q_PROPERTY(bool justifyText READ justifyText NOTIFY settingsChanged)
    Q_PROPERTY(QString versionText READ versionText CONSTANT)
    // The family the export text is shown in.
    Q_PROPERTY(QString monospaceFamily READ monospaceFamily CONSTANT)
    // The export document while its dialog is open: its start, and its
    // size as saved ("5.9 MB"), saying so when the start is not the whole.
    Q_PROPERTY(QString exportPreview READ exportPreview NOTIFY exportChanged)
    Q_PROPERTY(QString exportSummary READ exportSummary NOTIFY exportChanged)

public:
    explicit SettingsController(QObject *parent = nullptr);

    [[nodiscard]] const QString &initialApiKey() const { return m_initialApiKey; }
    [[nodiscard]] const QString &keyStoreWarning() const { return m_keyStoreWarning; }
    [[nodiscard]] bool darkMode() const;
    [[nodiscard]] double fontSize() const;
    [[nodiscard]] bool justifyText() const;
    [[nodiscard]] const QString &versionText() const { return m_versionText; }
    [[nodiscard]] static QString monospaceFamily();
    [[nodiscard]] QString exportPreview() const;
    [[nodiscard]] QString exportSummary() const;

    // Stores the field's text trimmed, or removes the key when nothing is
    // left, and says so at once without waiting for the save; a key that
    // cannot be kept is then said instead.
    Q_INVOKABLE void saveApiKey(const QString &fieldText);
    Q_INVOKABLE void setDarkMode(bool dark);
    Q_INVOKABLE void setFontSize(double size);
    Q_INVOKABLE void setJustifyText(bool justify);

    // Builds the export document, holds it and says exportReady.
    Q_INVOKABLE void exportAllData();
    // The whole held document onto the clipboard, or into a file the
    // reader chooses; each says how it went.
    Q_INVOKABLE void copyExport();
    Q_INVOKABLE void saveExport();
    // The dialog has closed: the document is let go.
    Q_INVOKABLE void releaseExport();
    // Asks for a JSON file and merges it into storage; the
    // settings in force are then the imported ones.
    Q_INVOKABLE void importData();
    // After the reader said yes: erases everything stored,
    // leaves no book open, and puts the default settings in force.
    Q_INVOKABLE void resetAllData();

    // "Version 0.1.0 (1)": the version and the build number of this build.
    [[nodiscard]] static QString versionLine();
    // The text of an import file; throws Failure when the bytes are not
    // UTF-8, so no character of a backup is silently replaced.
    [[nodiscard]] static QString decodeImportFile(const QByteArray &bytes);
    // Why a chosen file was not read as an export, naming it.
    [[nodiscard]] static QString importRefusal(const QString &fileName, const FileRefused &refused);

    // What came of one data action.
    struct Outcome
    {
        enum Kind { Cancelled, Done, Failed } kind = Cancelled;
        QString text = {};        // the error text when failed; a saved file's whole path
        QByteArray document = {}; // the export document as UTF-8, when done
    };

Q_SIGNALS:
    void settingsChanged();
    void keyStoreWarningChanged();
    void exportChanged();
    // The export document is held, ready to show.
    void exportReady();
    // Storage has replaced the settings (a reset, an import): the key field
    // is to show `key`, the stored key or "".
    void apiKeyReloaded(const QString &key);

protected:
    void attach() override;

private:
    void notice(const QString &text);
    void setKeyStoreWarning(const QString &warning);
    // After storage replaced the settings.
    void showReloadedSettings();

    AppState *m_state = nullptr;
    QString m_initialApiKey;
    QString m_keyStoreWarning;
    QString m_versionText;
    // The one copy of the export document the screen holds, as UTF-8,
    // while its dialog is open.
    QByteArray m_export;
};
