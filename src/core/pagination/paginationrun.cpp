#include "paginationrun.h"

#include "pagesequence.h"
#include "readingstyle.h"
#include "util/failure.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QMutexLocker>
#include <QThreadPool>

#include <atomic>
#include <optional>

namespace {

// After the first page, pages reach the UI thread at most this often: each
// batch costs it a publication, and the reader does not need them faster.
constexpr qint64 batchIntervalMs = 32;

} // namespace

// What the run and its worker share. The text and layout are the worker's
// to read; the rest is guarded by the mutex, except the cancel flag.
struct PaginationRun::Shared
{
    QString text;
    LayoutConfig layout;
    std::atomic<bool> cancelled{false};

    QMutex mutex;
    PaginationRun *receiver = nullptr; // none once the run is cancelled or gone
    QList<PageBounds> arrived;         // measured, not yet taken by the run
    bool done = false;
    std::optional<QString> failure;
    bool noticePending = false;

    // Hands pages (and the end, if reached) to the run, and wakes it unless
    // a notice is already on its way. Posting under the lock keeps the run
    // from being destroyed half-way through the post.
    void deliver(QList<PageBounds> &batch, bool finished, std::optional<QString> error = std::nullopt)
    {
        const QMutexLocker lock(&mutex);
        arrived.append(batch);
        batch.clear();
        done = finished;
        failure = std::move(error);
        if (receiver && !noticePending) {
            noticePending = true;
            PaginationRun *run = receiver;
            QMetaObject::invokeMethod(
                run, [run] { run->receive(); }, Qt::QueuedConnection);
        }
    }

    void measure(const PaginationRun::Pacer &pacer)
    {
        QList<PageBounds> batch;
        try {
            const ReadingStyle style = ReadingStyle::forLayout(layout);
            PageSequence sequence(text, layout.padding(), style, layout.viewportSize());
            QElapsedTimer sinceDelivery;
            bool delivered = false;
            qsizetype measured = 0;
            while (!sequence.atEnd()) {
                if (pacer) {
                    // Whatever is measured reaches the run before the
                    // worker may be held.
                    if (!batch.isEmpty())
                        deliver(batch, false);
                    pacer(layout, measured);
                }
                if (cancelled.load(std::memory_order_relaxed))
                    return;
                batch.append(sequence.next());
                ++measured;
                // The first page goes at once: it is the one a reader waits for.
                if (!sequence.atEnd() && (!delivered || sinceDelivery.elapsed() >= batchIntervalMs)) {
                    deliver(batch, false);
                    delivered = true;
                    sinceDelivery.start();
                }
            }
            deliver(batch, true);
        } catch (const Failure &error) {
            deliver(batch, true, error.message());
        } catch (const std::exception &error) {
            deliver(batch, true, QString::fromLocal8Bit(error.what()));
        }
    }
};

PaginationRun::PaginationRun(QString text, LayoutConfig layout, QObject *parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_layout(layout)
{
    m_shared->text = std::move(text);
    m_shared->layout = layout;
    m_shared->receiver = this;
}

PaginationRun::~PaginationRun()
{
    m_shared->cancelled = true;
    const QMutexLocker lock(&m_shared->mutex);
    m_shared->receiver = nullptr;
}

void PaginationRun::start(QThreadPool &pool, Pacer pacer)
{
    if (m_started)
        return;
    m_started = true;
    pool.start([shared = m_shared, pacer = std::move(pacer)] { shared->measure(pacer); });
}

void PaginationRun::cancel()
{
    if (!isRunning())
        return;
    m_shared->cancelled = true;
    {
        const QMutexLocker lock(&m_shared->mutex);
        m_shared->receiver = nullptr;
    }
    end(Outcome::cancelled);
}

void PaginationRun::receive()
{
    QList<PageBounds> batch;
    bool done = false;
    std::optional<QString> failure;
    {
        const QMutexLocker lock(&m_shared->mutex);
        batch.swap(m_shared->arrived);
        done = m_shared->done;
        failure = m_shared->failure;
        m_shared->noticePending = false;
    }
    if (!isRunning())
        return;
    if (!batch.isEmpty()) {
        m_pages.append(batch);
        Q_EMIT pagesArrived();
    }
    if (!done || !isRunning())
        return; // a receiver of the pages may have cancelled the run
    if (failure) {
        m_failure = *failure;
        end(Outcome::failed);
    } else {
        end(Outcome::complete);
    }
}

void PaginationRun::end(Outcome outcome)
{
    m_outcome = outcome;
    Q_EMIT ended();
}
