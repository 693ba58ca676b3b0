#pragma once

#include <QObject>

#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

// The thread that talks to the database server.
//
// A server that stops answering (frozen, rebooting, a cable pulled) holds
// every client call for as long as the network lets it: seconds, minutes. So
// in the console no client call runs on the window's thread: every piece of
// database work is handed to one thread of its own, one piece at a time in
// the order asked, so the order of every effect stays what it would be on one
// thread. The window never waits for it: it asks (request(), or a sequence's
// co_await, see Task.h) and goes on; the reply comes back through its event
// loop. Work with no answer within a bound is given up by abandoning the
// attachment it waits on, which frees the thread.
//
// Until start() (the command-line programs never call it), work runs on the
// thread that asks for it, as a plain call.
namespace dbwork {

// How long a piece of work may wait on the server before it is given up.
constexpr int BoundMs = 5000;
// How long the window's request may be under way before the window says so
// and disables what would conflict with it; a faster answer changes nothing
// visible.
constexpr int SlowMs = 300;

void start();
bool started();
// The calling thread is the database thread.
bool onWorker();
// Waits for the work asked so far and ends the thread.
void stop();
// Waits up to `ms` for the work asked so far; what still runs then is given
// up (its attachment abandoned). For the end of the program.
// Gives whether nothing is left.
bool settle(int ms);
// On the database thread: the piece of work running was asked while another
// waited on a server that then proved silent; it should not wait on that
// server all over again.
bool behindSilence();
// On the database thread: the piece of work running has been given up (its
// server did not answer within the bound).
bool givenUp();

// Runs `f` on the database thread and waits for it, blocking the calling
// thread; its error is thrown here. For the data layer's own calls (which
// run in place on the database thread), the command-line programs and
// tests; the window asks with request() instead.
void run(const std::function<void()>& f, int boundMs = BoundMs);

template <class F> auto call(F&& f) -> decltype(f())
{
    using R = decltype(f());
    if constexpr (std::is_void_v<R>) {
        run([&] { f(); });
    } else {
        std::optional<R> result;
        run([&] { result.emplace(f()); });
        return std::move(*result);
    }
}

// Queues `f` without waiting for it; `done` runs on `context`'s thread
// afterwards, with the error `f` threw (null when none). Not run at all when
// `context` is gone by then.
void post(std::function<void()> f, QObject* context, std::function<void(std::exception_ptr)> done);

// Work is queued or running.
bool busy();

// Queues `f` with no reply: what only lets go of handles, in its turn
// behind the work asked before it. Without the database thread, a plain call.
void later(std::function<void()> f);

// The window's request: `f` on the database thread; `done` afterwards on
// the window's thread with the error `f` threw (null when none), always,
// even when whoever asked is gone (the reply then has nothing to do). While
// a request is under way past SlowMs the monitor says so.
void request(std::function<void()> f, std::function<void(std::exception_ptr)> done);
// The window's requests asked and not yet answered.
int pendingRequests();

// How a stalled piece of work is given up: each attachment registers a way
// to abandon itself, called from a thread that is neither the worker nor the
// window's; `hard` false first asks the server to cancel, true closes the
// connection.
void registerAbort(const void* key, std::function<void(bool hard)> abort);
void unregisterAbort(const void* key);

// Tells the window when its oldest request has been under way for SlowMs
// (true), and when none is left (false).
class Monitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void slowChanged(bool slow);
};
Monitor* monitor();

} // namespace dbwork
