#pragma once

#include "models/appsettings.h"

#include <QCoro/QCoroTask>
#include <QObject>

class StorageService;

// The current settings. Publishes first and saves after, so a control the
// reader moves answers at once; a failed save reaches the caller.
class SettingsNotifier : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AppSettings settings READ settings NOTIFY settingsChanged)

public:
    explicit SettingsNotifier(StorageService &storage, QObject *parent = nullptr);

    [[nodiscard]] const AppSettings &settings() const { return m_settings; }
    // Set when the stored settings could not be read at start; the defaults
    // are in force then.
    [[nodiscard]] const QString &loadError() const { return m_loadError; }

    // Takes the settings from storage again, after something other than
    // this notifier changed them (an import, a reset), so that the next
    // change saves those and not the ones held before. Tells watchers only
    // when the settings differ. When the stored settings cannot be read,
    // the defaults are in force, as at start, and loadError() says why.
    void reload();

    QCoro::Task<void> setFontSize(double size);
    QCoro::Task<void> setDarkMode(bool enabled);
    QCoro::Task<void> setJustifyText(bool justify);
    QCoro::Task<void> setApiKey(std::optional<QString> key);

Q_SIGNALS:
    void settingsChanged();

private:
    QCoro::Task<void> publishAndSave(AppSettings settings);
    [[nodiscard]] AppSettings readStored();

    StorageService &m_storage;
    AppSettings m_settings;
    QString m_loadError;
};
