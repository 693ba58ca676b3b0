#include "base/ProcessGuard.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace processguard {
namespace {

int g_fd = -1;

sigset_t stopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    // A login that ends or a terminal closed: the program ends on its own
    // road here too, not killed outright with its files left behind.
    sigaddset(&set, SIGHUP);
    return set;
}

// One pending stop signal, or 0.
int readOne()
{
    signalfd_siginfo info{};
    for (;;) {
        const ssize_t n = read(g_fd, &info, sizeof info);
        if (n == ssize_t(sizeof info))
            return int(info.ssi_signo);
        if (n < 0 && errno == EINTR)
            continue;
        return 0;
    }
}

} // namespace

void forbidCoreDumps()
{
    const rlimit none{0, 0};
    setrlimit(RLIMIT_CORE, &none);
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void holdStopSignals()
{
    if (g_fd >= 0)
        return;
    const sigset_t set = stopSignals();
    // Without a descriptor to read them from, held signals would never end
    // the program: they are then left as they were.
    g_fd = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (g_fd >= 0)
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void releaseStopSignals()
{
    const sigset_t set = stopSignals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

int waitForStop(int ms)
{
    if (g_fd < 0)
        return 0;
    pollfd p{g_fd, POLLIN, 0};
    int r;
    do
        r = poll(&p, 1, ms);
    while (r < 0 && errno == EINTR);
    return r > 0 ? readOne() : 0;
}

StopSignals::StopSignals(QObject* parent) : QObject(parent)
{
    holdStopSignals();
    if (g_fd < 0 || pipe2(m_wake, O_CLOEXEC) != 0)
        return;
    m_thread = std::thread([this] { watch(); });
}

StopSignals::~StopSignals()
{
    if (m_thread.joinable()) {
        const char bye = 0;
        while (write(m_wake[1], &bye, 1) < 0 && errno == EINTR) {
        }
        m_thread.join();
    }
    for (int fd : m_wake)
        if (fd >= 0)
            close(fd);
}

void StopSignals::setDeadline(int ms, int deadlineExitCode)
{
    m_deadlineExitCode = deadlineExitCode;
    m_deadline = ms;
}

void StopSignals::watch()
{
    // Until the object goes: a stop is announced, and from the first one the
    // deadline runs.
    using Clock = std::chrono::steady_clock;
    std::optional<Clock::time_point> end;
    for (;;) {
        int timeout = -1;
        if (end)
            timeout = int(std::max<Clock::rep>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(*end - Clock::now()).count()));
        pollfd p[2] = {{g_fd, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        const int r = poll(p, 2, timeout);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == 0)
            _exit(m_deadlineExitCode.load());
        if (r < 0 || (p[1].revents & (POLLIN | POLLHUP)))
            return;
        while (const int sig = readOne()) {
            m_received = sig;
            QMetaObject::invokeMethod(
                this, [this, sig] { emit stopRequested(sig); }, Qt::QueuedConnection);
            if (!end && m_deadline.load() >= 0)
                end = Clock::now() + std::chrono::milliseconds(m_deadline.load());
        }
    }
}

} // namespace processguard
