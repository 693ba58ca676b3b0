#include "base/HiddenInput.h"

#include <csignal>
#include <iostream>
#include <string>

#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings while echo is off, for a signal that ends the
// program at the prompt: the shell would be left typing blind.
termios g_savedTerm{};
volatile sig_atomic_t g_termSaved = 0;

extern "C" void restoreTerminalAndDie(int sig)
{
    if (g_termSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerm);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

} // namespace

void restoreTerminal()
{
    if (g_termSaved)
        tcsetattr(STDIN_FILENO, TCSANOW, &g_savedTerm);
}

QString askHidden(const QString& prompt)
{
    std::cerr << prompt.toStdString() << std::flush;
    termios old{};
    const bool haveTerm = tcgetattr(STDIN_FILENO, &old) == 0;
    if (haveTerm) {
        g_savedTerm = old;
        g_termSaved = 1;
        struct sigaction sa {};
        sa.sa_handler = restoreTerminalAndDie;
        sigemptyset(&sa.sa_mask);
        for (int sig : {SIGINT, SIGTERM, SIGQUIT, SIGHUP})
            sigaction(sig, &sa, nullptr);
        termios quiet = old;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (haveTerm) {
        tcsetattr(STDIN_FILENO, TCSANOW, &old);
        g_termSaved = 0;
    }
    std::cerr << '\n';
    return QString::fromStdString(line);
}

bool readInputLine(QString* line)
{
    std::string raw;
    if (!std::getline(std::cin, raw))
        return false;
    if (!raw.empty() && raw.back() == '\r')
        raw.pop_back();
    *line = QString::fromStdString(raw);
    return true;
}
