#include "data/fb/DbWorker.h"

#include "base/ErrorReport.h"
#include "data/fb/DbError.h"
#include "data/fb/Task.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// ThreadSanitizer in GCC 12 loses the order between what the asking thread
// wrote before it queued a piece of work and the work's reads (the queue's
// mutex notwithstanding), and reports every capture of the asker's locals
// as a race. The hand-over is said to it in its own terms.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#define FILA_HANDED_OVER(p) __tsan_release(p)
#define FILA_TAKEN_OVER(p) __tsan_acquire(p)
#else
#define FILA_HANDED_OVER(p) ((void)(p))
#define FILA_TAKEN_OVER(p) ((void)(p))
#endif

namespace dbwork {
namespace {

// How long the worker stays awake for the next piece before it sleeps.
constexpr int kSpinUs = 200;

thread_local bool t_behindSilence = false;
thread_local const std::atomic<bool>* t_givenUp = nullptr;

using Clock = std::chrono::steady_clock;

struct Job {
    std::function<void()> f;
    int boundMs = BoundMs;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::atomic<bool> aborted{false};
    quint64 silences = 0; // of the worker, when it was asked
    std::exception_ptr error;
    // For work nobody waits for: runs on the window's thread afterwards.
    std::function<void(std::exception_ptr)> then;

    bool isDone()
    {
        const std::lock_guard<std::mutex> lock(m);
        return done;
    }
};

class Worker {
public:
    Worker() : m_thread([this] { loop(); }), m_guard([this] { guard(); }) {}
    ~Worker()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_cv.notify_all();
        m_guardCv.notify_all();
        m_thread.join();
        m_guard.join();
    }

    void enqueue(std::shared_ptr<Job> job)
    {
        FILA_HANDED_OVER(job.get());
        ++m_pending;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            job->silences = m_silences;
            m_queue.push_back(std::move(job));
            m_queued.fetch_add(1, std::memory_order_release);
            // A worker still awake takes it without being woken.
            if (!m_sleeping)
                return;
        }
        m_cv.notify_all();
    }

    bool onWorker() const { return std::this_thread::get_id() == m_thread.get_id(); }
    int pending() const { return m_pending.load(); }

private:
    void loop()
    {
        for (;;) {
            std::shared_ptr<Job> job;
            bool wakeGuard = false;
            // The next piece of a sequence is usually asked as soon as the
            // reply to the one before has been read: it is waited for
            // awake a moment before the thread sleeps, sparing both threads
            // the wake-up.
            const auto spinUntil = Clock::now() + std::chrono::microseconds(kSpinUs);
            while (m_queued.load(std::memory_order_acquire) == 0 && Clock::now() < spinUntil)
                std::this_thread::yield();
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_sleeping = true;
                m_cv.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                m_sleeping = false;
                if (m_queue.empty())
                    return;
                job = std::move(m_queue.front());
                m_queue.pop_front();
                m_queued.fetch_sub(1, std::memory_order_relaxed);
                // Asked while another piece waited on a server that then
                // proved silent: it does not wait on it all over again.
                t_behindSilence = job->silences != m_silences;
                m_running = job;
                // The cancel is asked for a second before the bound, so that
                // the connection is closed, when it must be, at the bound.
                m_deadline =
                    Clock::now() + std::chrono::milliseconds(std::max(job->boundMs - 1000, job->boundMs / 2));
                // The guard, already waiting for a deadline, finds this piece
                // when it wakes; only an idle one is woken, so that a run of
                // quick pieces costs no wake-up of another thread each. What
                // the guard waits for is read under the lock it waits with.
                wakeGuard = m_guardIdle || m_deadline < m_guardUntil;
            }
            if (wakeGuard)
                m_guardCv.notify_all();
            std::exception_ptr error;
            t_givenUp = &job->aborted;
            FILA_TAKEN_OVER(job.get());
            try {
                job->f();
            } catch (...) {
                error = std::current_exception();
            }
            // What the work held (handles, statements) is let go of here, on
            // this thread, not wherever the reply's last reference goes.
            try {
                job->f = nullptr;
            } catch (...) {
            }
            t_givenUp = nullptr;
            {
                const std::lock_guard<std::mutex> lock(m_mutex);
                m_running.reset();
            }
            finish(job, error);
            --m_pending;
        }
    }

    static void finish(const std::shared_ptr<Job>& job, std::exception_ptr error)
    {
        if (error && job->aborted.load())
            error = timedOut(error, job->boundMs);
        FILA_HANDED_OVER(job.get());
        {
            const std::lock_guard<std::mutex> lock(job->m);
            job->error = error;
            job->done = true;
        }
        job->cv.notify_all();
        if (!job->then)
            return;
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        QMetaObject::invokeMethod(
            app,
            [job] {
                FILA_TAKEN_OVER(job.get());
                job->then(job->error);
            },
            Qt::QueuedConnection);
    }

    // The error of work given up says so first; what the client said of the
    // broken call follows.
    static std::exception_ptr timedOut(std::exception_ptr error, int boundMs)
    {
        const QString head =
            QStringLiteral("O servidor do banco de dados não respondeu em %1 segundos.").arg(boundMs / 1000);
        try {
            std::rethrow_exception(error);
        } catch (const DbError& e) {
            if (e.timedOut())
                return error;
            QList<long> codes = e.codes();
            codes << DbError::TimedOutCode;
            return std::make_exception_ptr(DbError(head + u'\n' + e.text(), codes));
        } catch (const AppError& e) {
            return std::make_exception_ptr(DbError(head + u'\n' + e.text(), {DbError::TimedOutCode}));
        } catch (...) {
            return std::make_exception_ptr(DbError(head, {DbError::TimedOutCode}));
        }
    }

    void guard();

    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::condition_variable m_guardCv;
    std::deque<std::shared_ptr<Job>> m_queue;
    std::shared_ptr<Job> m_running;
    Clock::time_point m_deadline;
    std::atomic<int> m_pending{0};
    std::atomic<int> m_queued{0};                              // in m_queue, read without the lock
    bool m_sleeping = false;                                   // the worker waits on m_cv
    bool m_guardIdle = false;                                  // the guard waits with no deadline
    Clock::time_point m_guardUntil = Clock::time_point::max(); // or until then
    quint64 m_silences = 0;                                    // pieces of work given up so far
    bool m_stopping = false;
    std::thread m_thread;
    std::thread m_guard;
};

std::mutex g_abortMutex;
std::map<const void*, std::function<void(bool)>> g_aborts;

void abortAll(bool hard = true)
{
    const std::lock_guard<std::mutex> lock(g_abortMutex);
    for (auto& [key, abort] : g_aborts)
        abort(hard);
}

void Worker::guard()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        if (m_stopping && !m_running)
            return;
        if (!m_running) {
            m_guardIdle = true;
            m_guardCv.wait(lock);
            m_guardIdle = false;
            continue;
        }
        const std::shared_ptr<Job> job = m_running;
        // Given up already and still blocked: the cancel is sent again every
        // second, for a call that was not yet waiting on the server when the
        // first one came.
        const auto until = job->aborted.load() ? Clock::now() + std::chrono::seconds(1) : m_deadline;
        m_guardUntil = until;
        const bool moved = m_guardCv.wait_until(lock, until, [&] { return m_running != job || m_stopping; });
        m_guardUntil = Clock::time_point::max();
        if (moved)
            continue;
        // First the server is asked to cancel, which a busy server does and
        // the connection stays sound; only a call still blocked a second
        // later has its connection closed under it, for a server that does
        // not answer at all.
        const bool first = !job->aborted.exchange(true);
        if (first)
            ++m_silences;
        lock.unlock();
        abortAll(!first);
        lock.lock();
    }
}

std::unique_ptr<Worker> g_worker;

// The window's requests under way, and since when there have been some
// without a pause. The timer is not started and stopped for every request:
// it runs while requests come, and when it fires it looks at how long they
// have been under way, and starts again for what is left of SlowMs.
int g_requests = 0;
bool g_slow = false;
QTimer* g_slowTimer = nullptr;
QElapsedTimer g_busySince;

void checkSlow()
{
    if (g_requests == 0 || g_slow)
        return;
    const qint64 left = SlowMs - g_busySince.elapsed();
    if (left > 0) {
        g_slowTimer->start(int(left));
        return;
    }
    g_slow = true;
    emit monitor()->slowChanged(true);
}

void requestBegins()
{
    if (g_requests++ > 0)
        return;
    g_busySince.start();
    if (!g_slowTimer) {
        g_slowTimer = new QTimer(monitor());
        g_slowTimer->setSingleShot(true);
        QObject::connect(g_slowTimer, &QTimer::timeout, monitor(), checkSlow);
    }
    if (!g_slowTimer->isActive())
        g_slowTimer->start(SlowMs);
}

void requestEnds()
{
    if (--g_requests > 0)
        return;
    if (g_slow) {
        g_slow = false;
        emit monitor()->slowChanged(false);
    }
}

} // namespace

void start()
{
    if (!g_worker)
        g_worker = std::make_unique<Worker>();
}

bool started()
{
    return g_worker != nullptr;
}

bool onWorker()
{
    return g_worker && g_worker->onWorker();
}

namespace {
// Until the application installs its own: the process's error report.
std::function<void(std::exception_ptr)> g_unhandled = [](std::exception_ptr e) {
    guarded([&] { std::rethrow_exception(e); });
};
} // namespace

void setUnhandled(std::function<void(std::exception_ptr)> hook)
{
    g_unhandled = std::move(hook);
}

void unhandled(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const Superseded&) {
        return; // overtaken: nothing to say
    } catch (...) {
    }
    if (g_unhandled)
        g_unhandled(error);
}

void stop()
{
    g_worker.reset();
}

bool settle(int ms)
{
    if (!g_worker)
        return true;
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (g_worker->pending() > 0 && Clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (g_worker->pending() == 0)
        return true;
    abortAll();
    return false;
}

bool behindSilence()
{
    return t_behindSilence;
}

bool givenUp()
{
    return t_givenUp && t_givenUp->load();
}

void run(const std::function<void()>& f, int boundMs)
{
    if (!g_worker || g_worker->onWorker()) {
        f();
        return;
    }
    auto job = std::make_shared<Job>();
    job->f = f;
    job->boundMs = boundMs;
    g_worker->enqueue(job);
    {
        std::unique_lock<std::mutex> lock(job->m);
        job->cv.wait(lock, [&] { return job->done; });
    }
    FILA_TAKEN_OVER(job.get());
    if (job->error)
        std::rethrow_exception(job->error);
}

namespace {
// Without the database thread, work is a plain call; its error is handed on.
std::exception_ptr runHere(const std::function<void()>& f)
{
    try {
        f();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}
} // namespace

void post(std::function<void()> f, QObject* context, std::function<void(std::exception_ptr)> done)
{
    if (!g_worker) {
        const std::exception_ptr error = runHere(f);
        QPointer<QObject> alive(context);
        QTimer::singleShot(0, context, [alive, done, error] {
            if (alive)
                done(error);
        });
        return;
    }
    auto job = std::make_shared<Job>();
    job->f = std::move(f);
    QPointer<QObject> alive(context);
    job->then = [alive, done = std::move(done)](std::exception_ptr error) {
        if (alive)
            done(error);
    };
    g_worker->enqueue(std::move(job));
}

void later(std::function<void()> f)
{
    if (!g_worker || g_worker->onWorker()) {
        try {
            f();
        } catch (...) {
        }
        return;
    }
    auto job = std::make_shared<Job>();
    job->f = std::move(f);
    g_worker->enqueue(std::move(job));
}

void request(std::function<void()> f, std::function<void(std::exception_ptr)> done)
{
    if (!g_worker) {
        done(runHere(f));
        return;
    }
    requestBegins();
    auto job = std::make_shared<Job>();
    job->f = std::move(f);
    job->then = [done = std::move(done)](std::exception_ptr error) {
        requestEnds();
        done(error);
    };
    g_worker->enqueue(std::move(job));
}

int pendingRequests()
{
    return g_requests;
}

bool busy()
{
    return g_worker && g_worker->pending() > 0;
}

void registerAbort(const void* key, std::function<void(bool)> abort)
{
    const std::lock_guard<std::mutex> lock(g_abortMutex);
    g_aborts[key] = std::move(abort);
}

void unregisterAbort(const void* key)
{
    const std::lock_guard<std::mutex> lock(g_abortMutex);
    g_aborts.erase(key);
}

Monitor* monitor()
{
    static Monitor* m = new Monitor;
    return m;
}

} // namespace dbwork
