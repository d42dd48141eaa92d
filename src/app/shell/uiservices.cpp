/*
 * Holds the services of one QML engine as the engine's direct child, found again by of() through
 * the engine that made a QML object. The two take methods hand out their result on the first call
 * only, each guarded by its own flag. Highlights live in a hash for this run, and the static text
 * builders compose the notices that takeStartupNotice joins.
 */
#include "uiservices.h"

#include "reader/readersession.h"
#include "shell/filepicker.h"
#include "state/appstate.h"
#include "state/settingsnotifier.h"
#include "storage/keynotkepterror.h"
#include "storage/storageservice.h"

#include <QQmlEngine>
#include <QQmlNetworkAccessManagerFactory>

UiServices::UiServices(AppState &state, std::shared_ptr<FilePicker> picker,
                       std::unique_ptr<QQmlNetworkAccessManagerFactory> networkFactory, QQmlEngine &engine)
    : QObject(&engine), m_state(state), m_picker(std::move(picker)),
      m_networkFactory(std::move(networkFactory))
{
    // The engine gets only the raw pointer; ownership stays with m_networkFactory.
    engine.setNetworkAccessManagerFactory(m_networkFactory.get());
}

std::optional<QString> UiServices::takeBookToReopen()
{
    if (m_bookToReopenTaken)
        return std::nullopt;
    // The flag is set before the session is read, so later calls return none even when the first
    // call found no open book.
    m_bookToReopenTaken = true;
    return ReaderSession(m_state.storage().directory()).openBookId();
}

std::optional<UiServices::KeptHighlight> UiServices::keptHighlight(const QString &bookId) const
{
    const auto found = m_highlights.constFind(bookId);
    if (found == m_highlights.constEnd())
        return std::nullopt;
    return *found;
}

void UiServices::keepHighlight(const QString &bookId, std::optional<KeptHighlight> highlight)
{
    // An empty highlight removes the entry; one for a book already kept replaces it.
    if (highlight)
        m_highlights.insert(bookId, std::move(*highlight));
    else
        m_highlights.remove(bookId);
}

QString UiServices::keyNotKeptText()
{
    return KeyNotKeptError::noKeychainText();
}

QString UiServices::keyNotReadText(const QString &problem)
{
    return QStringLiteral("Your API key could not be read from the system keychain (%1): an API key you "
                          "enter may be kept only until Ambleleaf closes, and is never written to disk.")
        .arg(problem);
}

QString UiServices::setAsideText(const SetAsideTail &tail)
{
    QString what;
    // Box names other than the three matched fall through to the page-layout message; only books
    // and reading_logs reach the shared text that mentions Recover.
    if (tail.boxName == u"books")
        what = QStringLiteral("your library (books)");
    else if (tail.boxName == u"reading_logs")
        what = QStringLiteral("your reading places and discussions");
    else if (tail.boxName == u"settings")
        // A salvage recovers books and reading logs; settings are set again
        // in a moment.
        return QStringLiteral(
                   "Part of your settings was damaged on disk; the settings saved before it are in use. "
                   "The damaged part (%1 bytes) was kept in %2.")
            .arg(tail.bytes)
            .arg(tail.path);
    else
        // Page boundaries are computed again as books are opened.
        return QStringLiteral(
                   "Saved page layouts were damaged and are computed again; the damaged part (%1 bytes) "
                   "was kept in %2.")
            .arg(tail.bytes)
            .arg(tail.path);
    return QStringLiteral(
               "Part of %1 was damaged on disk and could not be read; everything else is in place. "
               "Nothing was deleted: the damaged part (%2 bytes) was moved to %3. \"Recover\" in the "
               "library brings back what it still holds.")
        .arg(what)
        .arg(tail.bytes)
        .arg(tail.path);
}

QString UiServices::takeStartupNotice()
{
    if (m_startupNoticeTaken)
        return {};
    m_startupNoticeTaken = true;
    QStringList notices;
    // Notices come in this order: one per set-aside tail, then a settings load error, then at most
    // one key warning, in which a read problem wins over the key not being kept.
    for (const SetAsideTail &tail : m_state.storage().setAsideTails())
        notices.append(setAsideText(tail));
    if (const QString &error = m_state.settings().loadError(); !error.isEmpty())
        notices.append(QStringLiteral("Your settings could not be read, so the defaults are in use: ") +
                       error);
    const StorageService &storage = m_state.storage();
    if (const QString &problem = storage.keyStoreProblem(); !problem.isEmpty())
        notices.append(keyNotReadText(problem));
    else if (!storage.isApiKeyPersistent())
        notices.append(keyNotKeptText());
    // Empty when nothing applies, as after the first call.
    return notices.join(u'\n');
}

UiServices::~UiServices() = default;

UiServices &UiServices::of(const QQmlEngine *engine)
{
    // Only direct children are searched. A null engine, as for an object that QML did not create,
    // also ends in qFatal.
    UiServices *services =
        engine ? engine->findChild<UiServices *>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    if (!services)
        qFatal("A screen was created by a QML engine that setUpEngine() has not prepared.");
    return *services;
}

UiServices &UiServices::of(const QObject *qmlObject)
{
    return of(qmlEngine(qmlObject));
}
