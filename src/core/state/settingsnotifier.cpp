/*
 * Holds the settings read from storage at construction and publishes each change before saving it.
 * The constructor and reload both go through readStored, which falls back to default settings and
 * records the failure text in m_loadError, and clears that text after a good read.
 */
#include "settingsnotifier.h"

#include "storage/storageservice.h"

SettingsNotifier::SettingsNotifier(StorageService &storage, QObject *parent)
    : QObject(parent), m_storage(storage)
{
    m_settings = readStored();
}

AppSettings SettingsNotifier::readStored()
{
    try {
        AppSettings stored = m_storage.getSettings();
        m_loadError.clear();
        return stored;
    } catch (const Failure &failure) {
        m_loadError = failure.message();
        return {};
    }
}

void SettingsNotifier::reload()
{
    AppSettings stored = readStored();
    // Equal settings emit nothing, so a reload after an import that left the settings unchanged
    // does not disturb watchers.
    if (stored == m_settings)
        return;
    m_settings = std::move(stored);
    Q_EMIT settingsChanged();
}

QCoro::Task<void> SettingsNotifier::publishAndSave(AppSettings settings)
{
    m_settings = settings;
    Q_EMIT settingsChanged();
    // If this save throws, the settings in memory stay changed and the failure reaches whoever
    // awaits the setter.
    co_await m_storage.saveSettings(settings);
}

QCoro::Task<void> SettingsNotifier::setFontSize(double size)
{
    // Bounded like a stored value, so no caller can set a size the reader
    // cannot read at.
    co_await publishAndSave(m_settings.copyWithFontSize(size));
}

QCoro::Task<void> SettingsNotifier::setDarkMode(bool enabled)
{
    AppSettings next = m_settings;
    next.darkMode = enabled;
    co_await publishAndSave(std::move(next));
}

QCoro::Task<void> SettingsNotifier::setJustifyText(bool justify)
{
    co_await publishAndSave(m_settings.copyWithJustifyText(justify));
}

QCoro::Task<void> SettingsNotifier::setApiKey(std::optional<QString> key)
{
    AppSettings next = m_settings;
    next.apiKey = std::move(key);
    co_await publishAndSave(std::move(next));
}
