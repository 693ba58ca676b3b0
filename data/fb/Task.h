#pragma once

#include "data/fb/DbWorker.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QPointer>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

// Sequences of database work written in the order they happen.
//
// A handler that needs the database is a coroutine returning Task: each
// `co_await dbwork::async(context, work)` hands `work` to the database thread
// and returns to the event loop; the rest of the handler runs when the reply
// comes. So the window never waits, and the points where other events may
// run between two steps are exactly the visible co_awaits. No nested event
// loop is involved.
//
// A Task starts at once when it is called and runs up to its first
// suspension. Awaited, it hands its result (or its error) to the awaiting
// coroutine; left alone, it finishes by itself, and an error nobody awaited
// goes to the hook the application installs (unhandled()).
namespace dbwork {

// Thrown into a sequence whose step has been overtaken: a newer request made
// its reply worthless (the list was read anew meanwhile), or the object the
// reply was for is gone. The sequence ends without a word.
struct Superseded {};

// Where an error of a sequence nobody awaited goes: the application's
// hook; until one is installed, the process's error report.
void setUnhandled(std::function<void(std::exception_ptr)> hook);
void unhandled(std::exception_ptr error);

template <class T = void> class [[nodiscard]] Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;
    bool detached = false;
    bool done = false;

    std::suspend_never initial_suspend() noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class Promise> struct FinalAwaiter {
    bool await_ready() const noexcept { return false; }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<Promise> h) noexcept
    {
        Promise& p = h.promise();
        p.done = true;
        if (p.continuation)
            return p.continuation;
        if (p.detached) {
            std::exception_ptr error = std::move(p.error);
            h.destroy();
            if (error)
                unhandled(error);
        }
        return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

template <class T> struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    FinalAwaiter<Promise> final_suspend() noexcept { return {}; }
    template <class U> void return_value(U&& v) { value.emplace(std::forward<U>(v)); }
    T take()
    {
        if (error)
            std::rethrow_exception(error);
        return std::move(*value);
    }
};

template <> struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    FinalAwaiter<Promise> final_suspend() noexcept { return {}; }
    void return_void() {}
    void take()
    {
        if (error)
            std::rethrow_exception(error);
    }
};

} // namespace detail

template <class T> class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    Task() = default;
    explicit Task(Handle h) : m_h(h) {}
    Task(Task&& o) noexcept : m_h(std::exchange(o.m_h, {})) {}
    Task& operator=(Task&& o) noexcept
    {
        if (this != &o) {
            release();
            m_h = std::exchange(o.m_h, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { release(); }

    bool done() const { return !m_h || m_h.promise().done; }

    // The result of a finished task; its error is thrown here.
    T result()
    {
        if constexpr (std::is_void_v<T>)
            m_h.promise().take();
        else
            return m_h.promise().take();
    }

    bool await_ready() const noexcept { return done(); }
    void await_suspend(std::coroutine_handle<> awaiting) noexcept { m_h.promise().continuation = awaiting; }
    T await_resume() { return result(); }

private:
    void release()
    {
        if (!m_h)
            return;
        // A task still running finishes by itself and lets go of its frame.
        if (m_h.promise().done)
            m_h.destroy();
        else
            m_h.promise().detached = true;
        m_h = {};
    }
    Handle m_h;
};

namespace detail {
template <class T> Task<T> Promise<T>::get_return_object()
{
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object()
{
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
} // namespace detail

// Starts `task` and lets it run by itself: a handler's sequence.
template <class T> void detach(Task<T>&& task)
{
    Task<T> dropped(std::move(task)); // a task still running goes on without it
}

// What a finished Task holds, for code that cannot await (the command-line
// programs, tests): a task still running is waited for in a local event
// loop. The window never uses it.
template <class T> T sync(Task<T>&& task)
{
    if (!task.done()) {
        QEventLoop loop;
        auto watch = [](Task<T>& t, QEventLoop* l) -> Task<> {
            try {
                co_await t;
            } catch (...) {
            }
            l->quit();
        };
        Task<> watcher = watch(task, &loop);
        if (!watcher.done())
            loop.exec();
    }
    return task.result();
}

// The reply of one piece of work done on the database thread.
template <class R> class Reply {
public:
    Reply(QObject* context, std::function<R()> work) : m_context(context), m_work(std::move(work)) {}

    bool await_ready()
    {
        // Without the database thread (the command-line programs), or on it,
        // the work is a plain call.
        if (!dbwork::started() || dbwork::onWorker()) {
            try {
                if constexpr (std::is_void_v<R>)
                    m_work();
                else
                    m_value.emplace(m_work());
            } catch (...) {
                m_error = std::current_exception();
            }
            return true;
        }
        return false;
    }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto state = std::make_shared<State>();
        QPointer<QObject> context(m_context);
        dbwork::request(
            [work = std::move(m_work), state] {
                if constexpr (std::is_void_v<R>)
                    work();
                else
                    state->value.emplace(work());
            },
            [this, h, state, context](std::exception_ptr error) {
                // The object the reply is for is gone: the sequence ends
                // quietly, without touching it.
                if (!context)
                    m_error = std::make_exception_ptr(Superseded());
                else
                    m_error = error;
                m_value = std::move(state->value);
                h.resume();
            });
    }
    R await_resume()
    {
        if (m_error)
            std::rethrow_exception(m_error);
        if constexpr (!std::is_void_v<R>)
            return std::move(*m_value);
    }

private:
    struct Empty {};
    using Value = std::conditional_t<std::is_void_v<R>, Empty, R>;
    struct State {
        std::optional<Value> value;
    };
    QObject* m_context;
    std::function<R()> m_work;
    std::optional<Value> m_value;
    std::exception_ptr m_error;
};

// `co_await dbwork::signal(context, sender, &Sender::signal)`: the sequence
// goes on when `sender` next emits `signal`. When the sender or `context`
// (whom the sequence is for) goes first, it ends quietly, from the event
// loop, once they are gone.
template <class Sender, class Signal> class SignalWait {
public:
    SignalWait(QObject* context, Sender* sender, Signal signal)
        : m_context(context), m_sender(sender), m_signal(signal)
    {
    }
    bool await_ready() const { return !m_sender || !m_context; }
    void await_suspend(std::coroutine_handle<> h)
    {
        auto links = std::make_shared<std::vector<QMetaObject::Connection>>();
        auto once = std::make_shared<bool>(false);
        auto cut = [links] {
            for (const auto& c : *links)
                QObject::disconnect(c);
        };
        links->push_back(QObject::connect(m_sender, m_signal, m_context, [h, cut, once] {
            if (std::exchange(*once, true))
                return;
            cut();
            h.resume();
        }));
        auto gone = [this, h, cut, once] {
            if (std::exchange(*once, true))
                return;
            cut();
            m_superseded = true;
            QMetaObject::invokeMethod(
                qApp, [h] { h.resume(); }, Qt::QueuedConnection);
        };
        links->push_back(QObject::connect(m_sender, &QObject::destroyed, qApp, gone));
        links->push_back(QObject::connect(m_context, &QObject::destroyed, qApp, gone));
    }
    void await_resume() const
    {
        if (m_superseded || !m_sender)
            throw Superseded();
    }

private:
    QObject* m_context;
    Sender* m_sender;
    Signal m_signal;
    bool m_superseded = false;
};
template <class Sender, class Signal>
SignalWait<Sender, Signal> signal(QObject* context, Sender* sender, Signal s)
{
    return SignalWait<Sender, Signal>(context, sender, s);
}

// `co_await dbwork::async(context, [..] { ...; })`: runs the work on the
// database thread; the reply resumes the sequence on the window's thread.
template <class F> auto async(QObject* context, F&& work)
{
    using R = std::invoke_result_t<F>;
    return Reply<R>(context, std::function<R()>(std::forward<F>(work)));
}

} // namespace dbwork
