#include "storage/keychaincredentialstore.h"

#include "util/syncwait.h"

#include <QCoroTask>
#include <QTest>

using namespace Qt::StringLiterals;

// Runs against a real Secret Service (see with-keyring.sh), or with no
// session bus at all for the store-less path.
class TestKeychainCredentialStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void storesReadsAndDeletesForReal()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the private keyring session");
        const QString account = u"test-"_s + QString::number(QCoreApplication::applicationPid());
        KeychainCredentialStore store(u"Ambleleaf"_s, account);
        QCOMPARE(syncWait(store.read()), std::nullopt);
        syncWait(store.write(u"sk-ant-secret-1"_s));
        QVERIFY(store.isPersistent());

        // A second store object reads what the first wrote: it is in the
        // keyring, not in memory.
        KeychainCredentialStore other(u"Ambleleaf"_s, account);
        QCOMPARE(syncWait(other.read()), std::optional<QString>(u"sk-ant-secret-1"_s));
        syncWait(other.write(u"sk-ant-secret-2"_s));
        QCOMPARE(syncWait(store.read()), std::optional<QString>(u"sk-ant-secret-2"_s));

        syncWait(store.remove());
        QCOMPARE(syncWait(other.read()), std::nullopt);
        // Removing what is not there is not an error.
        syncWait(store.remove());
        QVERIFY(store.isPersistent());
    }

    void fallsBackToMemoryWithoutAStore()
    {
        if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("runs without a session bus");
        KeychainCredentialStore store(u"Ambleleaf"_s, u"no-store"_s);
        QCOMPARE(syncWait(store.read()), std::nullopt);
        QVERIFY(!store.isPersistent());
        syncWait(store.write(u"sk-ant-memory"_s));
        // Reading must not consume the secret.
        QCOMPARE(syncWait(store.read()), std::optional<QString>(u"sk-ant-memory"_s));
        QCOMPARE(syncWait(store.read()), std::optional<QString>(u"sk-ant-memory"_s));
        syncWait(store.remove());
        QCOMPARE(syncWait(store.read()), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestKeychainCredentialStore)
#include "tst_keychaincredentialstore.moc"
