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
// in the console no client call runs on the window's thread: every call of
// the data layer is handed to one thread of its own, one piece of work at a
// time in the order asked, so the order of every effect stays what it would
// be on one thread. The window waits for the piece it asked for in a local
// event loop: it paints, its clock ticks and it can be moved, and input is
// held for a moment, then refused while the wait lasts. Work with no answer
// within a bound is given up by abandoning the attachment it waits on, which
// frees the thread.
//
// Until start() (the command-line programs never call it), work runs on the
// thread that asks for it, as a plain call.
namespace dbwork {

// How long a piece of work may wait on the server before it is given up.
constexpr int BoundMs = 5000;
// How long a wait lasts before the window says so and refuses input.
constexpr int SlowMs = 300;

void start();
// Waits for the work asked so far and ends the thread.
void stop();
// Waits up to `ms` for the work asked so far; what still runs then is given
// up (its attachment abandoned). For the end of the program.
void settle(int ms);
// On the database thread: the piece of work running was asked while another
// waited on a server that then proved silent; it should not wait on that
// server all over again.
bool behindSilence();
// On the database thread: the piece of work running has been given up (its
// server did not answer within the bound).
bool givenUp();

// Runs `f` on the database thread and waits for it; its error is thrown here.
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

// The window's thread waits for database work right now.
bool waiting();
// Work is queued or running, waited for or not.
bool busy();
// Runs `f` now when the window's thread is not waiting, else on `context`'s
// event loop as soon as the wait is over: for what arrives during a wait
// (a network event, a timer) and would start database work of its own in
// the middle of another's.
void whenIdle(QObject* context, std::function<void()> f);

// How a stalled piece of work is given up: each attachment registers a way
// to abandon itself, called from a thread that is neither the worker nor the
// window's; `hard` false first asks the server to cancel, true closes the
// connection.
void registerAbort(const void* key, std::function<void(bool hard)> abort);
void unregisterAbort(const void* key);

// Tells the window when a wait has lasted SlowMs (true) and when it ends.
class Monitor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
signals:
    void slowChanged(bool slow);
};
Monitor* monitor();

} // namespace dbwork
