#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "state/settingsnotifier.h"
#include "storage/credentialstore.h"
#include "storage/keynotkepterror.h"
#include "storage/storageservice.h"

#include "util/syncwait.h"

#include <QCoroTask>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// A credential store that refuses on request, as a locked keyring whose
// unlock prompt the reader cancelled does, and counts what it is asked.
class RefusingCredentialStore : public CredentialStore
{
public:
    bool refuseRead = false;
    bool refuseWrite = false;
    bool refuseRemove = false;
    bool persistent = true;
    std::optional<QString> secret;
    int writes = 0;
    int removes = 0;

    QCoro::Task<std::optional<QString>> read() override
    {
        if (refuseRead)
            throw Failure(u"The keyring is locked"_s);
        std::optional<QString> copy = secret; // not the member: see CONTRIBUTING.md, Coroutines
        co_return copy;
    }
    QCoro::Task<void> write(const QString &value) override
    {
        ++writes;
        if (refuseWrite)
            throw Failure(u"The unlock prompt was dismissed"_s);
        secret = value;
        co_return;
    }
    QCoro::Task<void> remove() override
    {
        ++removes;
        if (refuseRemove)
            throw Failure(u"Access denied"_s);
        secret.reset();
        co_return;
    }
    [[nodiscard]] bool isPersistent() const override { return persistent; }
};

// The message of the KeyNotKeptError a task fails with; nothing when it
// succeeds. Any other failure fails the test.
std::optional<QString> notKept(QCoro::Task<void> task)
{
    try {
        syncWait(std::move(task));
    } catch (const KeyNotKeptError &error) {
        return error.message();
    }
    return std::nullopt;
}

} // namespace

// The credential store cannot keep the library shut, and a key it does not
// keep is said to be gone after a restart, never reported as saved.
class TestKeyStoreFailures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void keyNotKeptIsSaid_data()
    {
        QTest::addColumn<bool>("refuseRead");
        QTest::addColumn<bool>("refuseWrite");
        QTest::addColumn<bool>("persistent");
        QTest::addColumn<QString>("problemAtStart");
        QTest::addColumn<QString>("notKeptMessage"); // empty: the key is kept
        const QString refused = KeyNotKeptError::textFor(u"The unlock prompt was dismissed"_s);
        QTest::newRow("read refused, write taken")
            << true << false << true << u"The keyring is locked"_s << QString();
        QTest::newRow("read refused, write refused")
            << true << true << true << u"The keyring is locked"_s << refused;
        QTest::newRow("write refused") << false << true << true << QString() << refused;
        QTest::newRow("no system store")
            << false << false << false << QString() << KeyNotKeptError::noKeychainText();
        QTest::newRow("store works") << false << false << true << QString() << QString();
    }
    void keyNotKeptIsSaid()
    {
        QFETCH(bool, refuseRead);
        QFETCH(bool, refuseWrite);
        QFETCH(bool, persistent);
        QFETCH(QString, problemAtStart);
        QFETCH(QString, notKeptMessage);

        QTemporaryDir dir;
        auto keys = std::make_shared<RefusingCredentialStore>();
        keys->secret = u"sk-unreadable"_s;
        keys->refuseRead = refuseRead;
        keys->refuseWrite = refuseWrite;
        keys->persistent = persistent;
        {
            StorageService earlier(dir.path(), std::make_shared<RefusingCredentialStore>());
            syncWait(earlier.init());
            syncWait(earlier.saveBook(
                Book{u"b"_s, u"Emma"_s, u"Jane Austen"_s, u"Text"_s, BookSource::file, {}, {}}));
        }

        auto storage = std::make_unique<StorageService>(dir.path(), keys);
        if (refuseRead)
            QTest::ignoreMessage(QtWarningMsg, "Could not read the API key: The keyring is locked");
        syncWait(storage->init());
        QCOMPARE(storage->keyStoreProblem(), problemAtStart);
        QCOMPARE(storage->isApiKeyPersistent(), problemAtStart.isEmpty() && persistent);
        AppState state(std::move(storage));
        QCOMPARE(state.books().books().size(), 1);
        SettingsNotifier &settings = state.settings();
        QCOMPARE(settings.settings().apiKey,
                 refuseRead ? std::nullopt : std::optional<QString>(u"sk-unreadable"_s));

        // A settings change while no key is known leaves the stored item alone.
        if (refuseRead) {
            syncWait(settings.setDarkMode(false));
            QCOMPARE(keys->removes, 0);
        }

        const int writesBefore = keys->writes;
        QCOMPARE(notKept(settings.setApiKey(u"sk-new"_s)),
                 notKeptMessage.isEmpty() ? std::nullopt : std::optional(notKeptMessage));
        QCOMPARE(keys->writes, writesBefore + 1);
        // In use for this run either way.
        QCOMPARE(settings.settings().apiKey, std::optional<QString>(u"sk-new"_s));
        QCOMPARE(state.storage().getSettings().apiKey, std::optional<QString>(u"sk-new"_s));
        const bool kept = notKeptMessage.isEmpty();
        QCOMPARE(state.storage().isApiKeyPersistent(), kept);
        QCOMPARE(keys->secret, std::optional<QString>(refuseWrite ? u"sk-unreadable"_s : u"sk-new"_s));

        // A kept key is not written again for another setting; one not kept
        // is offered again, and taken once the store takes it.
        keys->refuseWrite = false;
        QCOMPARE(notKept(settings.setFontSize(22)),
                 persistent ? std::nullopt : std::optional(notKeptMessage));
        QCOMPARE(keys->writes, writesBefore + (kept ? 1 : 2));
        QCOMPARE(keys->secret, std::optional<QString>(u"sk-new"_s));
        QCOMPARE(state.storage().isApiKeyPersistent(), persistent);
        QCOMPARE(state.storage().keyStoreProblem(), QString());
    }

    // A store that refuses to remove the key: the reset still empties the
    // library and forgets the key in memory, and says the key stays.
    void resetWithARefusingStore()
    {
        QTemporaryDir dir;
        auto keys = std::make_shared<RefusingCredentialStore>();
        keys->secret = u"sk-old"_s;
        keys->refuseRemove = true;
        StorageService storage(dir.path(), keys);
        syncWait(storage.init());
        syncWait(
            storage.saveBook(Book{u"b"_s, u"Emma"_s, u"Jane Austen"_s, u"Text"_s, BookSource::file, {}, {}}));
        try {
            syncWait(storage.clearAllData());
            QFAIL("the reset did not say the key stays");
        } catch (const Failure &failure) {
            QVERIFY2(failure.message().contains(u"Access denied"_s), qPrintable(failure.message()));
        }
        QVERIFY(storage.getAllBooks().isEmpty());
        QVERIFY(!storage.getSettings().apiKey);
        QVERIFY(!storage.isApiKeyPersistent());
    }
};

QTEST_GUILESS_MAIN(TestKeyStoreFailures)
#include "tst_keystorefailures.moc"
