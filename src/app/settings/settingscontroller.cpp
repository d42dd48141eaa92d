#include "settingscontroller.h"

#include "shell/filepicker.h"
#include "shell/noticecenter.h"
#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "state/readinglognotifier.h"
#include "state/settingsnotifier.h"
#include "storage/storageservice.h"
#include "util/failure.h"

#include <QClipboard>
#include <QCoroTask>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QStringDecoder>

#include <exception>

using namespace Qt::StringLiterals;

namespace {

using Outcome = SettingsController::Outcome;

QString errorText(const std::exception &error)
{
    if (const auto *failure = dynamic_cast<const Failure *>(&error))
        return failure->text();
    return u"Exception: "_s + QString::fromUtf8(error.what());
}

// Each action runs to its end whatever happens to the screen and never
// throws: every failure becomes an outcome.
QCoro::Task<Outcome> exportAll(StorageService &storage)
{
    try {
        // Awaited into a local first: GCC 12 destroys the awaited value too
        // early when the co_await sits inside the returned aggregate.
        QString text = co_await storage.exportAllData();
        co_return Outcome{Outcome::Done, std::move(text)};
    } catch (const std::exception &error) {
        co_return Outcome{Outcome::Failed, errorText(error)};
    }
}

// Kept out of the coroutines below: GCC 12 cannot put these literals in a
// coroutine frame.
QStringList importExtensions()
{
    return {u"json"_s};
}

[[noreturn]] void failUnreadable()
{
    throw Failure(u"Could not read file"_s);
}

QCoro::Task<Outcome> importFromFile(FilePicker &picker, AppState &state, QObject *near)
{
    try {
        const QList<PickedFile> files = co_await picker.pickFile(importExtensions(), near);
        if (files.isEmpty())
            co_return Outcome{Outcome::Cancelled, {}};
        const std::optional<QByteArray> &bytes = files.first().bytes;
        if (!bytes)
            failUnreadable();
        co_await state.storage().importData(SettingsController::decodeImportFile(*bytes));
        state.books().refresh();
        co_return Outcome{Outcome::Done, {}};
    } catch (const std::exception &error) {
        co_return Outcome{Outcome::Failed, errorText(error)};
    }
}

QCoro::Task<Outcome> resetAll(AppState &state)
{
    try {
        co_await state.storage().clearAllData();
        state.books().refresh();
        state.setCurrentBook(std::nullopt);
        state.readingLog().clear();
        state.setPageLayout({});
        co_return Outcome{Outcome::Done, {}};
    } catch (const std::exception &error) {
        co_return Outcome{Outcome::Failed, errorText(error)};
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

SettingsController::SettingsController(QObject *parent) : ScreenController(parent) {}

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
    return u"Version "_s + QStringLiteral(AMBLELEAF_VERSION) + u" ("_s + QStringLiteral(AMBLELEAF_BUILD_NUMBER)
           + u")"_s;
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

void SettingsController::saveApiKey(const QString &fieldText)
{
    if (!isReady())
        return;
    const QString key = fieldText.trimmed();
    saveInBackground(m_state->settings().setApiKey(key.isEmpty() ? std::nullopt : std::optional<QString>(key)));
    notice(u"API key saved"_s);
}

void SettingsController::setDarkMode(bool dark)
{
    if (isReady())
        saveInBackground(m_state->settings().setDarkMode(dark));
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
        if (outcome.kind == Outcome::Done)
            Q_EMIT exportReady(outcome.text);
        else
            notice(u"Export failed: "_s + outcome.text);
    });
}

void SettingsController::importData()
{
    if (!isReady())
        return;
    whileOpen(importFromFile(services().filePicker(), *m_state, this), [this](const Outcome &outcome) {
        if (outcome.kind == Outcome::Done)
            notice(u"Data imported successfully"_s);
        else if (outcome.kind == Outcome::Failed)
            notice(u"Import failed: "_s + outcome.text);
    });
}

void SettingsController::resetAllData()
{
    if (!isReady())
        return;
    whileOpen(resetAll(*m_state), [this](const Outcome &outcome) {
        if (outcome.kind == Outcome::Done)
            notice(u"All data has been reset"_s);
        else
            notice(u"Reset failed: "_s + outcome.text);
    });
}

void SettingsController::copyToClipboard(const QString &text)
{
    QGuiApplication::clipboard()->setText(text);
}
