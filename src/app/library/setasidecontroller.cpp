/*
 * Finds the set-aside files of damaged records in the storage directory and salvages them on a
 * detached thread, while a 50 ms timer on the UI thread polls the shared Job for progress and
 * completion. refresh only counts files and records; recover also salvages, and once the thread
 * finishes, poll reports the counts and hands the recovered books and logs to saveRecovered, which
 * stores those the library lacks. Only one job runs at a time: both starts return while m_job is
 * set.
 */
#include "setasidecontroller.h"

#include "shell/uiservices.h"
#include "state/appstate.h"
#include "state/booksnotifier.h"
#include "storage/setasidefiles.h"
#include "storage/storageservice.h"
#include "util/failure.h"

#include <QDesktopServices>
#include <QSet>
#include <QUrl>

#include <atomic>
#include <mutex>
#include <thread>

using namespace Qt::StringLiterals;

// Work on the reading thread: it fills this in and marks it finished, and
// the controller, if still there, picks it up. Shared, so that either can
// go first.
struct SetAsideController::Job
{
    // find only lists the files; salvage also reads records out of them.
    enum class Kind { find, salvage };
    Kind kind = Kind::find;
    std::atomic<qint64> done{0};
    std::atomic<qint64> total{0};
    std::atomic<bool> finished{false};
    // Written by the thread before `finished`, read after it.
    QList<SetAsideFiles::File> files;
    // Filled only by a salvage job; poll passes its address to saveRecovered, and the shared
    // pointer captured by the finishing callback keeps it alive meanwhile.
    SetAsideFiles::Recovered recovered;
};

namespace {

QString partlySaved(int books, int logs, int files, const QString &why)
{
    return SetAsideController::outcomeFor(books, logs, files) + u" The rest could not be saved: "_s + why;
}

// Saves what the library lacks; never throws, it says what happened.
QCoro::Task<QString> saveRecovered(AppState *state, SetAsideFiles::Recovered *found, int files)
{
    StorageService &storage = state->storage();
    int books = 0;
    int logs = 0;
    try {
        // What the library holds now is newer than what was set aside.
        QSet<QString> bookIds;
        for (const Book &book : storage.getLibraryBooks())
            bookIds.insert(book.id);
        QSet<QString> logIds;
        for (const ReadingLog &log : storage.getAllReadingLogs())
            logIds.insert(log.id());
        // A found book whose id the library already has is skipped, so nothing stored is
        // overwritten.
        for (const Book &book : found->books) {
            if (bookIds.contains(book.id))
                continue;
            co_await storage.saveBook(book);
            ++books;
        }
        for (const ReadingLog &log : found->logs) {
            if (logIds.contains(log.id()))
                continue;
            co_await storage.saveReadingLog(log);
            ++logs;
        }
    } catch (const Failure &failure) {
        // The library is refreshed even after a failure, since some books may already be saved.
        state->books().refresh();
        QString message = partlySaved(books, logs, files, failure.message());
        co_return message;
    }
    state->books().refresh();
    QString message = SetAsideController::outcomeFor(books, logs, files);
    co_return message;
}

} // namespace

SetAsideController::SetAsideController(QObject *parent) : ScreenController(parent)
{
    m_poll.setInterval(50);
    connect(&m_poll, &QTimer::timeout, this, &SetAsideController::poll);
}

SetAsideController::~SetAsideController() = default;

void SetAsideController::attach()
{
    m_state = &services().state();
    m_directory = m_state->storage().directory();
    refresh();
}

QString SetAsideController::title() const
{
    return u"Damaged data set aside"_s;
}

QString SetAsideController::textFor(int records)
{
    if (records == 1)
        return u"1 record could not be read and was set aside; everything else is in your library."_s;
    return u"%1 records could not be read and were set aside; everything else is in your library."_s.arg(
        records);
}

QString SetAsideController::outcomeFor(int books, int logs, int files)
{
    const QString kept = files == 1 ? u"The set-aside file is kept."_s : u"The set-aside files are kept."_s;
    if (books == 0 && logs == 0)
        return u"Nothing more could be recovered. "_s + kept;
    // outcomeFor(2, 1, 1) gives "Recovered 2 books and 1 reading log. The set-aside file is kept."
    QStringList parts;
    if (books > 0)
        parts.append(books == 1 ? u"1 book"_s : u"%1 books"_s.arg(books));
    if (logs > 0)
        parts.append(logs == 1 ? u"1 reading log"_s : u"%1 reading logs"_s.arg(logs));
    return u"Recovered "_s + parts.join(u" and "_s) + u". "_s + kept;
}

QString SetAsideController::progressText() const
{
    // m_progress 0.45 shows "Recovering… 45%"; int() truncates.
    return u"Recovering\u2026 %1%"_s.arg(int(m_progress * 100));
}

void SetAsideController::refresh()
{
    // No second job while one runs, and nothing without a storage directory.
    if (m_job || m_directory.isEmpty())
        return;
    auto job = std::make_shared<Job>();
    m_job = job;
    // Detached: the thread holds its own share of the job, so the controller may be gone when it
    // ends.
    std::thread([job, directory = m_directory] {
        job->files = SetAsideFiles::find(directory);
        job->finished.store(true);
    }).detach();
    m_poll.start();
    Q_EMIT changed();
}

void SetAsideController::recover()
{
    if (m_recovering || m_files == 0)
        return;
    if (m_job) {
        // Still counting: the recovery starts once that is done.
        return;
    }
    m_recovering = true;
    m_progress = 0;
    m_outcome.clear();
    Q_EMIT changed();
    Q_EMIT progressChanged();
    auto job = std::make_shared<Job>();
    job->kind = Job::Kind::salvage;
    m_job = job;
    std::thread([job, directory = m_directory] {
        // Finds the files again, so the salvage works on what is on disk when it starts.
        const QList<SetAsideFiles::File> files = SetAsideFiles::find(directory);
        job->files = files;
        // The atomics let poll on the UI thread read done and total while this thread writes them.
        job->recovered = SetAsideFiles::salvage(files, [&job](qint64 done, qint64 total) {
            job->total.store(total);
            job->done.store(done);
        });
        job->finished.store(true);
    }).detach();
    m_poll.start();
}

void SetAsideController::showFile() const
{
    if (!m_directory.isEmpty())
        QDesktopServices::openUrl(QUrl::fromLocalFile(m_directory));
}

void SetAsideController::poll()
{
    const std::shared_ptr<Job> job = m_job;
    if (!job) {
        m_poll.stop();
        return;
    }
    if (job->kind == Job::Kind::salvage) {
        const qint64 total = job->total.load();
        // The scan is most of the work; saving takes the last share.
        const double progress = total > 0 ? 0.9 * double(job->done.load()) / double(total) : 0.0;
        // Scanning 30 of 60 gives 0.9 × 0.5 = 0.45; only a rise is published, so the bar never
        // steps back.
        if (progress > m_progress) {
            m_progress = progress;
            Q_EMIT progressChanged();
        }
    }
    // finished is stored last on the thread, so once it reads true, files and recovered are
    // complete.
    if (!job->finished.load())
        return;
    m_poll.stop();
    // Cleared before anything else, which lets refresh start a new job.
    m_job.reset();
    Q_EMIT changed();
    int records = 0;
    for (const SetAsideFiles::File &file : job->files)
        records += file.records;
    // Both kinds update the counts the screen shows.
    found(int(job->files.size()), records);
    if (job->kind == Job::Kind::find)
        return;
    // The recovered records outlive the save through the job.
    QCoro::Task<QString> saving = saveRecovered(m_state, &job->recovered, int(job->files.size()));
    whileOpen(std::move(saving), [this, job](const QString &outcome) { recovered(outcome); });
}

void SetAsideController::found(int files, int records)
{
    // Unchanged counts emit nothing.
    if (files == m_files && records == m_records)
        return;
    m_files = files;
    m_records = records;
    Q_EMIT changed();
}

void SetAsideController::recovered(const QString &outcome)
{
    m_recovering = false;
    // Progress shows full once the save is done, whatever it saved.
    m_progress = 1;
    m_outcome = outcome;
    Q_EMIT progressChanged();
    Q_EMIT changed();
}
