#include "settingscontroller.h"

#include "parsing/offthread.h"
#include "settings/exportfile.h"
#include "shell/filepicker.h"
#include "shell/noticecenter.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "storage/keynotkepterror.h"
#include "storage/storageservice.h"
#include "util/boundedfile.h"
#include "util/failure.h"

#include <QClipboard>
#include <QCoroTask>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringDecoder>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

using Outcome = SettingsController::Outcome;

// Each action runs to its end whatever happens to the screen and never
// throws: every failure becomes an outcome.
QCoro::Task<Outcome> exportAll(StorageService &storage)
{
    try {
        // Awaited into a local first: see CONTRIBUTING.md, Coroutines.
        QString text = co_await storage.exportAllData();
        // Held as UTF-8 from here on, and the UTF-16 text let go at once.
        // The conversion reserves three bytes a character; the document is
        // cut to its own size, or that reserve would stay with it.
        QByteArray document = text.toUtf8();
        document.squeeze();
        text = QString();
        exportfile::returnFreedMemory();
        co_return Outcome{Outcome::Done, {}, std::move(document)};
    } catch (const std::exception &error) {
        co_return Outcome{Outcome::Failed, failureText(error)};
    }
}

// Kept out of the coroutines below: see CONTRIBUTING.md, Coroutines.
QStringList importExtensions()
{
    return {u"json"_s};
}

[[noreturn]] void failUnreadable()
{
    throw Failure(u"Could not read file"_s);
}

// An export holds every book of a library; a thousand novels make a few
// hundred megabytes. The cap keeps a device or an endless file from
// filling memory, as it does for books.
constexpr qint64 kMaxImportBytes = qint64(1) << 30;

// The chosen file's bytes: those the picker holds, or the file's own,
// read on a thread of its own and only if it is a regular file of a
// sensible size.
QCoro::Task<QByteArray> importBytes(PickedFile file)
{
    if (file.bytes) {
        QByteArray held = *file.bytes;
        co_return held;
    }
    if (file.path.isEmpty())
        failUnreadable();
    OffThread<QByteArray> reading([path = file.path] {
        try {
            return readRegularFile(path, kMaxImportBytes);
        } catch (const FileRefused &refused) {
            throw Failure(SettingsController::importRefusal(QFileInfo(path).fileName(), refused));
        }
    });
    QByteArray bytes = co_await reading;
    co_return bytes;
}

QCoro::Task<Outcome> importFromFile(FilePicker &picker, AppState &state, QObject *near)
{
    try {
        const QList<PickedFile> files = co_await picker.pickFile(importExtensions(), near);
        if (files.isEmpty())
            co_return Outcome{Outcome::Cancelled, {}};
        QCoro::Task<QByteArray> reading = importBytes(files.first());
        const QByteArray bytes = co_await reading;
        co_await state.storage().importData(SettingsController::decodeImportFile(bytes));
        // The imported settings are in force from now on; the ones held
        // before would be written back over them at the next change.
        state.settings().reload();
        state.books().refresh();
        co_return Outcome{Outcome::Done, {}};
    } catch (const std::exception &error) {
        co_return Outcome{Outcome::Failed, failureText(error)};
    }
}

QCoro::Task<Outcome> resetAll(AppState &state)
{
    try {
        co_await state.storage().clearAllData();
        // The defaults, with no key: what was held before would otherwise
        // be written back, the key included, at the next change.
        state.settings().reload();
        state.books().refresh();
        state.setCurrentBook(std::nullopt);
        state.readingLog().clear();
        state.setPageLayout({});
        co_return Outcome{Outcome::Done, {}};
    } catch (const std::exception &error) {
        co_return Outcome{Outcome::Failed, failureText(error)};
    }
}

QStringList exportExtensions()
{
    return {u"json"_s};
}

QCoro::Task<Outcome> saveToFile(FilePicker &picker, QByteArray document, QObject *near)
{
    try {
        const QString path =
            co_await picker.chooseSaveFile(exportfile::suggestedFileName(), exportExtensions(), near);
        if (path.isEmpty())
            co_return Outcome{Outcome::Cancelled, {}};
        exportfile::write(document, path);
        co_return Outcome{Outcome::Done, QDir::toNativeSeparators(path)};
    } catch (const std::exception &error) {
        co_return Outcome{Outcome::Failed, failureText(error)};
    }
}

// Done with no text, or failed with the words to show: a key that cannot be
// kept is said as it is, any other failure in its text form.
QCoro::Task<Outcome> saveKey(QCoro::Task<void> save)
{
    try {
        co_await save;
        co_return Outcome{Outcome::Done, {}};
    } catch (const KeyNotKeptError &error) {
        co_return Outcome{Outcome::Failed, error.message()};
    } catch (const std::exception &error) {
        co_return Outcome{Outcome::Failed, failureText(error)};
    }
}

// A settings change is published before it is saved, so the screen already
// shows it; a save that fails leaves it in force for this run.
void saveInBackground(QCoro::Task<void> &&task)
{
    [](QCoro::Task<void> save) -> QCoro::Task<void> {
        try {
            co_await save;
        } catch (...) {
        }
    }(std::move(task));
}

} // namespace

SettingsController::SettingsController(QObject *parent) : ScreenController(parent)
{}

void SettingsController::attach()
{
    m_state = &services().state();
    SettingsNotifier &settings = m_state->settings();
    m_initialApiKey = settings.settings().apiKey.value_or(QString());
    if (!m_state->storage().isApiKeyPersistent())
        m_keyStoreWarning = UiServices::keyNotKeptText();
    m_versionText = versionLine();
    connect(&settings, &SettingsNotifier::settingsChanged, this, &SettingsController::settingsChanged);
}

bool SettingsController::darkMode() const
{
    return m_state ? m_state->settings().settings().darkMode : AppSettings().darkMode;
}

bool SettingsController::justifyText() const
{
    return m_state ? m_state->settings().settings().justifyText : AppSettings().justifyText;
}

double SettingsController::fontSize() const
{
    return m_state ? m_state->settings().settings().fontSize : AppSettings().fontSize;
}

QString SettingsController::monospaceFamily()
{
    return QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
}

QString SettingsController::versionLine()
{
    return u"Version "_s + QStringLiteral(AMBLELEAF_VERSION) + u" ("_s +
           QStringLiteral(AMBLELEAF_BUILD_NUMBER) + u")"_s;
}

QString SettingsController::importRefusal(const QString &fileName, const FileRefused &refused)
{
    switch (refused.reason()) {
    case FileRefused::Reason::NotRegular:
        return u"\""_s + fileName + u"\" is not a regular file"_s;
    case FileRefused::Reason::TooLarge:
        return u"\""_s + fileName + u"\" is too large to be an Ambleleaf export"_s;
    case FileRefused::Reason::Unreadable:
    case FileRefused::Reason::Stopped:
        break;
    }
    return u"Could not read file"_s;
}

QString SettingsController::decodeImportFile(const QByteArray &bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        throw Failure(u"The file is not valid UTF-8 text"_s);
    return text;
}

void SettingsController::notice(const QString &text)
{
    NoticeCenter::of(this).show(text);
}

void SettingsController::setKeyStoreWarning(const QString &warning)
{
    if (m_keyStoreWarning == warning)
        return;
    m_keyStoreWarning = warning;
    Q_EMIT keyStoreWarningChanged();
}

void SettingsController::saveApiKey(const QString &fieldText)
{
    if (!isReady())
        return;
    const QString key = fieldText.trimmed();
    QCoro::Task<void> save =
        m_state->settings().setApiKey(key.isEmpty() ? std::nullopt : std::optional<QString>(key));
    notice(u"API key saved"_s);
    whileOpen(saveKey(std::move(save)), [this](const Outcome &outcome) {
        if (outcome.kind == Outcome::Failed) {
            notice(outcome.text);
            setKeyStoreWarning(outcome.text);
        } else if (m_state->storage().isApiKeyPersistent()) {
            setKeyStoreWarning({});
        }
    });
}

void SettingsController::setDarkMode(bool dark)
{
    if (isReady())
        saveInBackground(m_state->settings().setDarkMode(dark));
}

void SettingsController::setJustifyText(bool justify)
{
    if (isReady())
        saveInBackground(m_state->settings().setJustifyText(justify));
}

void SettingsController::setFontSize(double size)
{
    if (isReady())
        saveInBackground(m_state->settings().setFontSize(size));
}

void SettingsController::exportAllData()
{
    if (!isReady())
        return;
    whileOpen(exportAll(m_state->storage()), [this](const Outcome &outcome) {
        if (outcome.kind == Outcome::Done) {
            m_export = outcome.document;
            Q_EMIT exportChanged();
            Q_EMIT exportReady();
        } else {
            notice(u"Export failed: "_s + outcome.text);
        }
    });
}

QString SettingsController::exportPreview() const
{
    return exportfile::preview(m_export);
}

QString SettingsController::exportSummary() const
{
    const QString size = exportfile::sizeText(m_export.size());
    if (!exportfile::isLongerThanPreview(m_export))
        return size;
    return size + u" \u2014 the start is shown; Copy and Save take it all"_s;
}

void SettingsController::copyExport()
{
    if (m_export.isEmpty())
        return;
    // Shares the held bytes; the clipboard makes no copy of its own.
    QGuiApplication::clipboard()->setMimeData(exportfile::clipboardData(m_export));
    notice(u"Copied to clipboard"_s);
}

void SettingsController::saveExport()
{
    if (!isReady() || m_export.isEmpty())
        return;
    whileOpen(saveToFile(services().filePicker(), m_export, this), [this](const Outcome &outcome) {
        if (outcome.kind == Outcome::Done)
            notice(u"Saved to "_s + outcome.text);
        else if (outcome.kind == Outcome::Failed)
            notice(u"Save failed: "_s + outcome.text);
    });
}

void SettingsController::releaseExport()
{
    if (m_export.isNull())
        return;
    m_export = QByteArray();
    exportfile::returnFreedMemory();
    Q_EMIT exportChanged();
}

void SettingsController::showReloadedSettings()
{
    Q_EMIT apiKeyReloaded(m_state->settings().settings().apiKey.value_or(QString()));
}

void SettingsController::importData()
{
    if (!isReady())
        return;
    whileOpen(importFromFile(services().filePicker(), *m_state, this), [this](const Outcome &outcome) {
        if (outcome.kind == Outcome::Done) {
            showReloadedSettings();
            notice(u"Data imported successfully"_s);
        } else if (outcome.kind == Outcome::Failed) {
            notice(u"Import failed: "_s + outcome.text);
        }
    });
}

void SettingsController::resetAllData()
{
    if (!isReady())
        return;
    whileOpen(resetAll(*m_state), [this](const Outcome &outcome) {
        if (outcome.kind == Outcome::Done) {
            showReloadedSettings();
            notice(u"All data has been reset"_s);
        } else {
            notice(u"Reset failed: "_s + outcome.text);
        }
    });
}
