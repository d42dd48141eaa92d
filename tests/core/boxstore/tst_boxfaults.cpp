/*
 * Checks that a box keeps its committed entries when disk operations fail or a compaction is
 * interrupted. Each test opens a Box over a FaultyFileSystem. Its before hook sees every file
 * operation by kind, name and size, and either marks it as failing, with a count of bytes that
 * still reach the file, or snapshots the directory. The hook's log is compared with expected
 * operation sequences. Each test then reopens the directory with the default file system through
 * openPlain and checks both the contents and any console message printed while opening.
 */
#include "boxstore/box.h"

#include "boxtestsupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace boxtest;

using Model = QMap<QString, QString>;

// Writes that fail, and compactions stopped at every step.
class TestBoxFaults : public QObject
{
    Q_OBJECT

private:
    // Holds one subdirectory per test case or loop iteration, so no run sees another run's files.
    QTemporaryDir m_tmp;
    int m_counter = 0;

    // Each call returns a new path d1, d2 and so on, which is passed to Box::open without being
    // created first.
    QString freshDir() { return m_tmp.filePath(u"d%1"_s.arg(++m_counter)); }

    // Collects every live entry into a sorted map, so that a box and a model compare with a single
    // QCOMPARE whatever order entries() yields.
    static Model contents(const Box &box)
    {
        Model model;
        for (const auto &[key, value] : box.entries())
            model.insert(key, value);
        return model;
    }

    // The result of a reopening: the box, and whatever it printed while opening, such as a
    // recovery or restoring notice.
    struct Opened
    {
        std::unique_ptr<Box> box;
        QString console;
    };
    // Opens with the default file system while ConsoleCapture is alive, so console holds only what
    // Box::open printed.
    static Opened openPlain(const QString &dir)
    {
        ConsoleCapture capture;
        auto box = Box::open(u"books"_s, dir);
        return {std::move(box), capture.text()};
    }

    // A box of 10 large values with 40 obsolete frames (below the
    // threshold), so that a compaction copies through several buffers.
    static Model fillForCompaction(Box &box)
    {
        // Five rounds over the same ten keys. Round 0 writes the live set, and rounds 1 to 4 each
        // make the previous ten frames obsolete. Each value repeats a 10-character seed 1500 to
        // 4200 times, and the seed's ✓ takes three UTF-8 bytes, so a value is 18000 to 50400
        // bytes. The live set is about 342000 bytes, more than five 64000-byte copies.
        Model model;
        for (int round = 0; round < 5; ++round) {
            for (int i = 0; i < 10; ++i) {
                const QString key = u"key%1"_s.arg(i);
                const QString value = u"round %1 ✓ "_s.arg(round).repeated(1500 + 300 * i);
                // Waiting on each put keeps the file and the model in step, one frame at a time.
                syncWait(box.put(key, value));
                model.insert(key, value);
            }
        }
        return model;
    }

private Q_SLOTS:
    // Each row runs the script once per starting write. written sets how many bytes of the failing
    // frame are appended before the failure. truncateFails also refuses the shortening of the file
    // that would remove those bytes.
    void failedWriteLosesNothing_data()
    {
        QTest::addColumn<QString>("written");    // how much of the failing frame reaches the file
        QTest::addColumn<int>("failingWrites");  // consecutive failing writes; -1: all from there on
        QTest::addColumn<bool>("truncateFails"); // while writes fail
        QTest::newRow("transient, nothing written") << u"none"_s << 1 << false;
        QTest::newRow("transient, half written") << u"half"_s << 1 << false;
        QTest::newRow("transient, all but one byte") << u"allButOne"_s << 1 << false;
        QTest::newRow("persistent, half written") << u"half"_s << -1 << true;
        QTest::newRow("two failures, then healed") << u"half"_s << 2 << true;
    }
    void failedWriteLosesNothing()
    {
        QFETCH(QString, written);
        QFETCH(int, failingWrites);
        QFETCH(bool, truncateFails);

        // Seven operations: puts over existing keys, removes of present keys, and a value of about
        // 7 KB of two-byte characters. The remove of c writes nothing when c's earlier put failed.
        const QList<std::pair<QString, std::optional<QString>>> script{
            {u"c"_s, u"3"_s},       {u"a"_s, u"one"_s},
            {u"b"_s, std::nullopt}, {u"d"_s, u"ünïcödé "_s.repeated(600)},
            {u"a"_s, u"again"_s},   {u"c"_s, std::nullopt},
            {u"e"_s, u"5"_s},
        };
        // failAt is the index, counted from 0, of the first failing write among the operations
        // that touch the file. Seven values cover every position, because a run with no earlier
        // failure makes seven writes.
        for (int failAt = 0; failAt < script.size(); ++failAt) {
            const QString dir = freshDir();
            // The seed entries a and b go through a box without faults, which is then closed, so
            // each faulty run starts from a committed file.
            Model model{{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}};
            {
                auto box = Box::open(u"books"_s, dir);
                syncWait(box->put(u"a"_s, u"1"_s));
                syncWait(box->put(u"b"_s, u"2"_s));
            }
            auto fs = std::make_shared<FaultyFileSystem>();
            auto box = Box::open(u"books"_s, dir, fs);
            // The disk fails from the failAt-th write on, for failingWrites writes.
            bool diskFails = false;
            // The hook reads diskFails by reference, so the loop switches the fault on and off for
            // each operation. Every append gets the same partial length, which only matters while
            // fail is set.
            fs->before = [&](FaultyFileSystem::Operation &op) {
                if (op.kind == u"append"_s) {
                    op.fail = diskFails;
                    op.partial = written == u"half"_s        ? op.size / 2
                                 : written == u"allButOne"_s ? op.size - 1
                                                             : 0;
                } else if (op.kind == u"truncate"_s) {
                    op.fail = diskFails && truncateFails;
                }
            };

            int writes = 0;
            int deleted = 0;
            int failures = 0;
            for (const auto &[key, value] : script) {
                // A remove of a key the model lacks is not a write. It must succeed and is not
                // counted, even while diskFails is set.
                const bool writing = value || model.contains(key);
                // writes counts the earlier writes, so this operation is write number writes. For
                // example, failAt 2 with failingWrites 2 fails writes 2 and 3 and lets write 4
                // through.
                diskFails = writes >= failAt && (failingWrites < 0 || writes < failAt + failingWrites);
                const bool shouldFail = writing && diskFails;
                writes += writing;
                const std::optional<QString> error =
                    failure(value ? box->put(key, *value) : box->remove(key));
                QCOMPARE(bool(error), shouldFail);
                if (error) {
                    // The write itself, or shortening the file from an earlier one.
                    QVERIFY2(error->startsWith(u"Injected failure: "_s), qPrintable(*error));
                    ++failures;
                } else {
                    // Overwriting or removing a present key leaves one obsolete frame, which
                    // deletedEntries must count. A failed write must add none.
                    deleted += model.contains(key) ? 1 : 0;
                    if (value)
                        model.insert(key, *value);
                    else
                        model.remove(key);
                }
                // Reads see the box as if the failed write never happened.
                QCOMPARE(contents(*box), model);
                QCOMPARE(box->deletedEntries(), deleted);
            }
            // Holds for every failAt, because the write with index failAt always occurs in the
            // script.
            QVERIFY(failures >= 1);
            box.reset();

            const Opened reopened = openPlain(dir);
            QCOMPARE(contents(*reopened.box), model);
            // A tail is left only while the disk refused to shorten the file.
            const bool healedBeforeAWrite = failingWrites >= 0 && failAt + failingWrites < writes;
            // Rows that let truncation succeed expect the torn bytes to be gone by the time the
            // box is reopened. With written "none", no byte of the frame reached the file at all.
            const bool tailLeft = truncateFails && written != u"none"_s && !healedBeforeAWrite;
            QCOMPARE(reopened.console, tailLeft ? u"Recovering corrupted box.\n"_s : QString());
            // Logs one summary per data row, from the run whose very first write fails.
            if (failAt == 0)
                qInfo("%s: %d of %d writes failed, %lld entries kept", QTest::currentDataTag(), failures,
                      int(script.size()), qint64(model.size()));
        }
    }

    void failedWriteIsCutOffBeforeTheNextWrite()
    {
        const QString dir = freshDir();
        auto fs = std::make_shared<FaultyFileSystem>();
        auto box = Box::open(u"books"_s, dir, fs);
        syncWait(box->put(u"a"_s, u"1"_s));
        // The file as committed after a's put. Its size is the length the next write must cut the
        // file back to.
        const QByteArray committed = readFile(box->path());
        fs->before = [](FaultyFileSystem::Operation &op) {
            // Both the append and the truncate that would undo it fail, so half of b's frame stays
            // at the end of the file.
            op.fail = op.kind == u"append"_s || op.kind == u"truncate"_s;
            op.partial = op.size / 2;
        };
        QVERIFY(failure(box->put(u"b"_s, u"lost"_s)));
        QVERIFY(readFile(box->path()).size() > committed.size()); // the torn frame is still there
        fs->before = {};
        fs->log.clear();
        // With the faults off and the log emptied, the log holds only c's put: a truncate to the
        // committed size, then one append of c's 17-byte frame.
        syncWait(box->put(u"c"_s, u"3"_s));
        QCOMPARE(fs->log, QStringList({u"truncate books.leafbox %1"_s.arg(committed.size()),
                                       u"append books.leafbox 17"_s}));
        // The torn half of b's frame is gone, and b never comes back.
        QCOMPARE(readFile(box->path()), committed + textFrame(u"c"_s, u"3"_s));
    }

    void clearFailureChangesNothing()
    {
        const QString dir = freshDir();
        auto fs = std::make_shared<FaultyFileSystem>();
        auto box = Box::open(u"books"_s, dir, fs);
        syncWait(box->put(u"a"_s, u"1"_s));
        // clear is expected to shorten the file. When that truncate is refused, the error names
        // the operation and file, and a stays in place.
        fs->before = [](FaultyFileSystem::Operation &op) { op.fail = op.kind == u"truncate"_s; };
        QCOMPARE(failure(box->clear()), u"Injected failure: truncate books.leafbox"_s);
        QCOMPARE(box->keys(), QStringList({u"a"_s}));
    }

    // The compaction file reaches the device before it replaces the box
    // file, and the rename reaches it after.
    void compactionForcesItsFileBeforeTheRename()
    {
        const QString dir = freshDir();
        auto fs = std::make_shared<FaultyFileSystem>();
        auto box = Box::open(u"books"_s, dir, fs);
        fillForCompaction(*box);
        // Clearing the log after filling leaves only the compaction's operations.
        fs->log.clear();
        syncWait(box->compact());
        const qint64 size = QFileInfo(box->path()).size();
        QStringList log = fs->log;
        qInfo() << log;
        // The fixed ends of the log are taken off in order. The compaction file is opened first,
        // and its sync, the rename and the directory sync are the last three entries. Each entry
        // reads "kind name size".
        QCOMPARE(log.takeFirst(), u"open books.leafboxc 0"_s);
        QCOMPARE(log.takeLast(), u"syncDirectory %1 0"_s.arg(QFileInfo(dir).fileName()));
        QCOMPARE(log.takeLast(), u"rename books.leafboxc 0"_s);
        QCOMPARE(log.takeLast(), u"sync books.leafboxc %1"_s.arg(size));
        // What remains must be appends of at most 64000 bytes into the compaction file. They must
        // add up to the box file's size after the rename, so nothing but the copied frames went
        // into it.
        qint64 copied = 0;
        for (const QString &entry : log) {
            QVERIFY2(entry.startsWith(u"append books.leafboxc "_s), qPrintable(entry));
            // section(' ', 2) is the third space-separated field, the byte count.
            const qint64 n = entry.section(u' ', 2).toLongLong();
            QVERIFY(n <= 64000);
            copied += n;
        }
        QCOMPARE(copied, size);
        // With about 342000 bytes to copy this means at least six appends; the assertion sets the
        // floor at three.
        QVERIFY(log.size() >= 3); // several buffers' worth
    }

    // A copy of the files taken before every file operation of a
    // compaction, and after it, opens with every live entry.
    void crashAtEveryCompactionStep()
    {
        const QString dir = freshDir();
        auto fs = std::make_shared<FaultyFileSystem>();
        auto box = Box::open(u"books"_s, dir, fs);
        const Model model = fillForCompaction(*box);
        const qint64 before = QFileInfo(box->path()).size();

        QList<std::pair<QString, QMap<QString, QByteArray>>> states;
        // Each snapshot is taken before its operation runs and is labelled with the operation's
        // kind and file name. Each state is therefore the directory as a crash just before that
        // step would leave it.
        fs->before = [&](FaultyFileSystem::Operation &op) {
            states.append({op.kind + u' ' + op.name, snapshot(dir)});
        };
        syncWait(box->compact());
        fs->before = {};
        states.append({u"after"_s, snapshot(dir)});
        const qint64 after = QFileInfo(box->path()).size();
        // The 40 obsolete frames are gone, so the compacted file is smaller.
        QVERIFY(after < before);

        // The one state a rename that is not atomic could leave: only the
        // finished compaction file.
        auto lastBeforeRename = std::find_if(states.begin(), states.end(), [](const auto &state) {
            return state.first.startsWith(u"rename"_s);
        });
        QVERIFY(lastBeforeRename != states.end());
        // The state taken just before the rename holds the finished compaction file, whose size
        // must equal the compacted box file. Dropping the box file from a copy of it builds the
        // extra state.
        QMap<QString, QByteArray> onlyCompacted = lastBeforeRename->second;
        QCOMPARE(onlyCompacted.value(u"books.leafboxc"_s).size(), after);
        onlyCompacted.remove(u"books.leafbox"_s);
        states.append({u"box file gone, compaction file whole"_s, onlyCompacted});

        int withCompactionFile = 0;
        // Each state is restored into its own directory and opened with the default file system,
        // and every one must yield the full model.
        for (const auto &[step, files] : std::as_const(states)) {
            const QString copy = freshDir();
            restore(copy, files);
            withCompactionFile += files.contains(u"books.leafboxc"_s);
            const Opened opened = openPlain(copy);
            QVERIFY2(contents(*opened.box) == model, qPrintable(step));
            // A state without the box file must print the restoring notice. A compaction file
            // beside an existing box file is removed without a message.
            const bool restored = !files.contains(u"books.leafbox"_s);
            QCOMPARE(opened.console, restored ? u"Restoring compacted file.\n"_s : QString());
            // The compaction file never survives an opening, whether it was restored or dropped.
            QVERIFY(!QFile::exists(copy + u"/books.leafboxc"_s));
            // A box file of the original size is kept as it was. Every other case ends with the
            // compacted size, including the built state, whose missing box file reads as size 0.
            QCOMPARE(QFileInfo(opened.box->path()).size(),
                     files.value(u"books.leafbox"_s).size() == before ? before : after);
        }
        qInfo("%lld states reopened, %d with a compaction file beside or instead of the box file",
              qint64(states.size()), withCompactionFile);

        // The next write goes to the new file.
        syncWait(box->put(u"new"_s, u"after compaction"_s));
        // The file grows by exactly one frame past the compacted size, so the write went to the
        // renamed file.
        QCOMPARE(readFile(box->path()).size(), after + textFrame(u"new"_s, u"after compaction"_s).size());
        box.reset();
        const Opened reopened = openPlain(dir);
        Model expected = model;
        expected.insert(u"new"_s, u"after compaction"_s);
        QCOMPARE(contents(*reopened.box), expected);
        // The compacted frames plus one new key leave no obsolete frames after reopening.
        QCOMPARE(reopened.box->deletedEntries(), 0);
    }

    // A compaction that fails at any step leaves a working box.
    void compactionFailingAtEveryStep()
    {
        int steps = 0;
        // Each iteration fails the operation with index failAt in a fresh compaction. The loop
        // ends at the first compaction in which nothing was failed, meaning failAt has passed its
        // last operation.
        for (int failAt = 0;; ++failAt) {
            const QString dir = freshDir();
            auto fs = std::make_shared<FaultyFileSystem>();
            auto box = Box::open(u"books"_s, dir, fs);
            Model model = fillForCompaction(*box);
            int op = 0;
            QString failed;
            fs->before = [&](FaultyFileSystem::Operation &operation) {
                // op counts every operation, removes included, but a remove is never failed. A
                // failed write still leaves a third of its bytes in the file.
                if (op++ == failAt && operation.kind != u"remove"_s) {
                    operation.fail = true;
                    operation.partial = operation.size / 3;
                    failed = operation.kind;
                }
            };
            const std::optional<QString> error = failure(box->compact());
            fs->before = {};
            if (!error) {
                QVERIFY(failed.isEmpty());
                break; // every step has been failed once
            }
            ++steps;
            QVERIFY2(error->startsWith(u"Injected failure"_s), qPrintable(*error));
            // Whatever step failed, reads still see every entry.
            QCOMPARE(contents(*box), model);
            // Only a failed flush of the directory comes after the rename.
            QCOMPARE(box->deletedEntries(), failed == u"syncDirectory"_s ? 0 : 40);
            // No compaction file is left beside the box file after any failure.
            QVERIFY(!QFile::exists(box->path() + u'c'));
            // A write after the failure must go through, and the reopened box must hold it without
            // printing any recovery notice.
            syncWait(box->put(u"later"_s, u"write"_s));
            model.insert(u"later"_s, u"write"_s);
            box.reset();
            const Opened reopened = openPlain(dir);
            QCOMPARE(reopened.console, QString());
            QCOMPARE(contents(*reopened.box), model);
        }
        qInfo("compaction failed at each of %d steps", steps);
        // As compactionForcesItsFileBeforeTheRename's log shows, a compaction makes at least five
        // operations that can fail.
        QVERIFY(steps >= 5);
    }

    // The write that sets off a compaction answers for itself: when the
    // compaction fails, the write has still succeeded, is read back and
    // reopened, and the next write over the thresholds compacts after all.
    void compactionFailingAfterAWrite_data()
    {
        QTest::addColumn<bool>("removing");   // else a put sets it off
        QTest::addColumn<QString>("failing"); // the compaction's step that fails
        QTest::newRow("put, compaction file cannot be made") << false << u"open"_s;
        QTest::newRow("put, disk full while copying") << false << u"append"_s;
        QTest::newRow("remove, rename refused") << true << u"rename"_s;
    }
    void compactionFailingAfterAWrite()
    {
        QFETCH(bool, removing);
        QFETCH(QString, failing);
        const QString dir = freshDir();
        auto fs = std::make_shared<FaultyFileSystem>();
        auto box = Box::open(u"books"_s, dir, fs);
        Model model;
        // Ten keys, then 60 overwrites of k3, leave 60 obsolete frames.
        for (int i = 0; i < 10; ++i) {
            syncWait(box->put(u"k%1"_s.arg(i), u"v"_s));
            model.insert(u"k%1"_s.arg(i), u"v"_s);
        }
        for (int i = 0; i < 60; ++i)
            syncWait(box->put(u"k3"_s, u"w%1"_s.arg(i)));
        model.insert(u"k3"_s, u"w59"_s);
        QCOMPARE(box->deletedEntries(), 60); // one more sets off a compaction

        // Only the chosen kind of operation on the compaction file fails. The box file's own
        // appends succeed, so the write that triggers the compaction commits.
        fs->before = [&](FaultyFileSystem::Operation &op) {
            op.fail = op.kind == failing && op.name == u"books.leafboxc"_s;
        };
        // Said once, however many writes try again while the fault lasts.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression(u"Could not compact the box \"books\".*Injected failure"_s));
        QTest::failOnWarning(QRegularExpression(u"Could not compact"_s));
        if (removing) {
            syncWait(box->remove(u"k0"_s));
            model.remove(u"k0"_s);
        } else {
            syncWait(box->put(u"k3"_s, u"final"_s));
            model.insert(u"k3"_s, u"final"_s);
        }
        QVERIFY2(box->compactionError().startsWith(u"Injected failure"_s),
                 qPrintable(box->compactionError()));
        QCOMPARE(contents(*box), model);
        // The triggering write's obsolete frame is counted, making 61: k3's previous frame for the
        // put, or k0's frame for the remove.
        QCOMPARE(box->deletedEntries(), 61);
        syncWait(box->put(u"during"_s, u"the fault"_s));
        model.insert(u"during"_s, u"the fault"_s);
        // A new key adds no obsolete frame, so the count stays at 61 while compaction keeps
        // failing.
        QCOMPARE(box->deletedEntries(), 61);

        // What is on disk now opens with every write.
        const QString copy = freshDir();
        // The directory is copied while the box is still open, and the copied lock file is removed
        // before the copy is opened.
        restore(copy, snapshot(dir));
        QFile::remove(copy + u"/books.lock"_s);
        QCOMPARE(contents(*openPlain(copy).box), model);

        fs->before = {};
        syncWait(box->put(u"after"_s, u"the fault"_s));
        model.insert(u"after"_s, u"the fault"_s);
        QCOMPARE(box->compactionError(), QString());
        // The first write after the fault compacts, so the error clears and exactly one frame per
        // live key remains.
        QCOMPARE(box->deletedEntries(), 0);
        QCOMPARE(frameEnds(readFile(box->path())).size(), model.size());
        box.reset();
        const Opened reopened = openPlain(dir);
        QCOMPARE(contents(*reopened.box), model);
        QCOMPARE(reopened.console, QString());
    }

    void automaticCompactionThenAppend()
    {
        const QString dir = freshDir();
        auto box = Box::open(u"books"_s, dir);
        for (int i = 0; i < 10; ++i)
            syncWait(box->put(u"k%1"_s.arg(i), u"v"_s));
        // The 61 overwrites reach the count that starts a compaction, and it runs inside the put,
        // so deletedEntries is already 0 afterwards.
        for (int i = 0; i < 61; ++i)
            syncWait(box->put(u"k3"_s, u"w%1"_s.arg(i)));
        QCOMPARE(box->deletedEntries(), 0);
        const QByteArray compacted = readFile(box->path());
        // One frame per key, k0 to k9, with k3 holding w60.
        QCOMPARE(frameEnds(compacted).size(), 10);
        syncWait(box->remove(u"k0"_s));
        // The remove is appended to the compacted file as a frame with no value.
        QCOMPARE(readFile(box->path()), compacted + textFrame(u"k0"_s, std::nullopt));
        box.reset();
        const Opened reopened = openPlain(dir);
        QCOMPARE(reopened.box->size(), 9);
        QCOMPARE(reopened.box->get(u"k3"_s), std::optional<QString>(u"w60"_s));
        // k0's put frame, made obsolete by the removal, is counted when the box is reopened.
        QCOMPARE(reopened.box->deletedEntries(), 1);
    }
};

QTEST_GUILESS_MAIN(TestBoxFaults)
#include "tst_boxfaults.moc"
