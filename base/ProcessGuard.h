#pragma once

// What every program of the installation that holds a secret (the database
// password, the installation key) does about the operating system's signals
// and core files.
//
// The database client library installs handlers of its own for SIGINT and
// SIGTERM at its first connection; they shut its connections down behind the
// program's back and leave the program running, or crash in the client's
// shutdown. So the stop signals are held back in every thread from the very
// start of main() and read from a descriptor instead: a program ends on them
// by its own road, committing and detaching as on a normal end.
// The call panel display, which holds no secret, reads its stop signals the
// same way; a program it starts must take them back (releaseStopSignals).

#include <QObject>

#include <atomic>
#include <thread>

namespace processguard {

// No core file and no debugger attaching as the same user: a dump of the
// process would hold the password in clear.
void forbidCoreDumps();

// First thing in main(), before any thread exists (threads made later take the
// calling thread's mask): SIGINT, SIGTERM and SIGHUP are held back from every
// handler and wait to be read. Idempotent.
void holdStopSignals();

// For a child process, between fork and exec (async-signal-safe): the held
// mask would otherwise pass to the program started, which then could not be
// stopped.
void releaseStopSignals();

// Without an event loop: waits up to `ms` milliseconds (0: only looks) for a
// held stop signal; returns its number, or 0 when none came.
int waitForStop(int ms);

// The held stop signals, read by a thread of their own and announced on the
// event loop of the thread that makes the object.
//
// A program whose thread is held up in a blocking call (a database server
// that does not answer holds a connection attempt for minutes) cannot take
// the announcement; with a deadline, a stop that has not seen the object
// destroyed within it ends the process at once with `deadlineExitCode`.
// Nothing uncommitted survives that: the server rolls back what the
// connection left open.
class StopSignals : public QObject {
    Q_OBJECT
public:
    explicit StopSignals(QObject* parent = nullptr);
    // Ends the watching thread; from here on a stop no longer forces the end.
    ~StopSignals() override;

    void setDeadline(int ms, int deadlineExitCode = 0);

    // A stop signal came (its number), 0 while none did.
    int received() const { return m_received.load(); }

signals:
    // Once per signal that comes.
    void stopRequested(int signal);

private:
    void watch();

    std::atomic<int> m_received{0};
    std::atomic<int> m_deadline{-1};
    std::atomic<int> m_deadlineExitCode{0};
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
};

} // namespace processguard
