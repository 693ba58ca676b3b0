#include "ProcessGuard.h"

#include <QSocketNotifier>

#include <cerrno>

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

StopSignals::StopSignals(QObject* parent) : QObject(parent), m_notifier(nullptr)
{
    holdStopSignals();
    if (g_fd < 0)
        return;
    m_notifier = new QSocketNotifier(g_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        while (const int sig = readOne()) {
            m_received = sig;
            emit stopRequested(sig);
        }
    });
}

} // namespace processguard
