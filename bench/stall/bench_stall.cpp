// How long the console's window stops answering while its server is slow or
// gone: a 50 ms timer on the window's thread, and the longest time between
// two of its ticks past the 50 ms, while a real console on a private server
// meets each case. The baseline is the same console left alone for the same
// time in the same run. Prints a Markdown table: median and range over the
// rounds.
//
//   bench_stall [--rounds N] [--seconds S]
//
// S (default 20) is how long the server stays frozen, the port silent, the
// server away after a kill.
#include "base/AppPaths.h"
#include "data/MoxArquivos.h"
#include "data/QueueLists.h"
#include "data/fb/DataSet.h"
#include "data/fb/DbWorker.h"
#include "data/fb/EventListener.h"
#include "tests/support/RecordingPrompts.h"
#include "tests/support/SilentPort.h"
#include "tests/support/TestServer.h"
#include "ui/Controls.h"
#include "ui/PPrincipal.h"
#include "ui/Prompts.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPushButton>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Collects the console's messages in place of dialogs; the frozen case empties its errors and then
// polls them to learn when the operator was told.
RecordingPrompts g_prompts;

// The longest gap between two ticks of a 50 ms timer, past the 50 ms.
class LoopProbe {
public:
    // The timeout handler keeps a pointer to this object, so a probe has to stay where it was
    // built.
    LoopProbe()
    {
        // Qt's default coarse timer may itself be late by a few per cent of the interval, which
        // would be counted as a stall.
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(50);
        // restart() returns the time since the last tick and begins the next gap in one step.
        // Ticks 1250 ms apart record 1200; an early tick gives a negative number, which the
        // starting 0 absorbs.
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this] { m_longest = std::max(m_longest, m_since.restart() - 50); });
        m_since.start();
        m_timer.start();
    }
    // Counts the gap still open as well, since a loop that has just been blocked has not yet
    // delivered its late tick. Read 830 ms after the last tick, it gives at least 780.
    qint64 longest() const { return std::max(m_longest, m_since.elapsed() - 50); }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    qint64 m_longest = 0;
};

// Waits on the event loop until `done` or `ms`; how long it took, or -1.
qint64 waitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer t;
    t.start();
    // The condition is tested before the clock, so one that already holds returns at once. qWait
    // keeps events running between tests, so the console goes on working and probes go on ticking;
    // the 20 ms step limits the precision.
    while (!done()) {
        if (t.elapsed() > ms)
            return -1;
        QTest::qWait(20);
    }
    return t.elapsed();
}

struct Station {
    QTemporaryDir exe, current;
    std::unique_ptr<TMOXPrincipal> window;
    std::unique_ptr<TMoxDados> dados;

    Station(const QString& conn, const QString& password, quint16 panelPort)
    {
        QFile cfg(exe.filePath(QStringLiteral("config.ini")));
        if (!cfg.open(QIODevice::WriteOnly))
            throw std::runtime_error("config.ini");
        cfg.write(
            QStringLiteral("[sgbd]\nusuario=SYSDBA\nsenha=%1\nfatura=%2\n[chamador]\nporta=%3\nip=127.0.0.1\n"
                           "guiche=5\n")
                .arg(password, conn)
                .arg(panelPort)
                .toLatin1());
        cfg.close();
        QDir().mkpath(current.filePath(QStringLiteral("figuras")));
        QImage banner(40, 6, QImage::Format_RGB32);
        banner.fill(Qt::darkBlue);
        banner.save(current.filePath(QStringLiteral("figuras/BarraPrincipal.bmp")), "BMP");
        paths::setExecutableFolder(exe.path());
        paths::setCurrentFolder(current.path());
        window = std::make_unique<TMOXPrincipal>();
        MOXPrincipal = window.get();
        dados = std::make_unique<TMoxDados>();
        MoxDados = dados.get();
        window->bindData(dados.get());
        window->show();
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get()))
            std::fprintf(stderr, "bench_stall: the window did not become active\n");
        // The first lists are read after the window is up; a case measured
        // before they are in would measure the start-up with it.
        if (waitFor([this] { return window->activated(); }, 30000) < 0)
            std::fprintf(stderr, "bench_stall: the window's first lists did not come\n");
    }
    ~Station()
    {
        window.reset();
        MOXPrincipal = nullptr;
        dados.reset();
        MoxDados = nullptr;
    }
};

struct Figures {
    std::map<QString, std::vector<double>> values; // by row
    void add(const QString& row, double v) { values[row].push_back(v); }
};

// Takes a copy, so sorting leaves the stored rounds in order. Values 120, 95 and 210 give "120 ms
// (95–210)"; with an even count the upper of the two middle values is taken.
QString median(std::vector<double> v, const QString& unit)
{
    if (v.empty())
        return QStringLiteral("–");
    std::sort(v.begin(), v.end());
    const double m = v[v.size() / 2];
    // A single -1 from a timed-out wait replaces the whole figure, since a median over the
    // remaining rounds would hide the failure.
    if (std::any_of(v.begin(), v.end(), [](double x) { return x < 0; }))
        return QStringLiteral("not reached in some rounds");
    return QStringLiteral("%1 %2 (%3–%4)")
        .arg(m, 0, 'f', 0)
        .arg(unit)
        .arg(v.front(), 0, 'f', 0)
        .arg(v.back(), 0, 'f', 0);
}

} // namespace

int main(int argc, char** argv)
{
    // Must precede QApplication, which reads the variable when it is built. A platform chosen by
    // the caller is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    auto option = [&args](const char* name, int fallback) {
        const qsizetype at = args.indexOf(QString::fromLatin1(name));
        // A missing option, or one with no value after it, gives the fallback. Text that is not a
        // number converts to 0 and is raised to 1, as are 0 and negatives.
        return at >= 0 && at + 1 < args.size() ? std::max(1, args[at + 1].toInt()) : fallback;
    };
    const int rounds = option("--rounds", 3);
    const int seconds = option("--seconds", 20);
    setPrompts(&g_prompts);
    Figures f;
    try {
        const QString binDir = QCoreApplication::applicationDirPath();
        auto server = TestServer::startPrivate(binDir + QStringLiteral("/../bench-stall-server"));
        QTcpServer panel;
        // Port 0 lets the system pick a free port, which each Station then writes to its
        // configuration.
        panel.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&panel, &QTcpServer::newConnection, [&panel] {
            while (QTcpSocket* s = panel.nextPendingConnection())
                QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        });
        const QString conn = server->newDatabase(QStringLiteral("stall"));
        server->exec(conn,
                     "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
        server->insertTodaysTickets(conn, 50000);

        for (int round = 0; round < rounds; ++round) {
            std::fprintf(stderr, "round %d of %d\n", round + 1, rounds);
            {
                // Alone: the baseline.
                Station s(conn, server->password(), panel.serverPort());
                LoopProbe probe;
                QTest::qWait(seconds * 1000);
                f.add(QStringLiteral("alone (baseline)"), double(probe.longest()));

                // The list of 50,000 tickets read anew, as a resize does.
                LoopProbe list;
                // The width goes up and down by 10 in turn, so each step is a real resize.
                for (int i = 0; i < 5; ++i) {
                    s.window->resize(s.window->width() + (i % 2 ? -10 : 10), s.window->height());
                    QTest::qWait(200);
                }
                f.add(QStringLiteral("50,000 tickets today, read anew five times"), double(list.longest()));

                // Frozen while the operator calls.
                const qint64 pid = server->pid();
                // An error left from earlier would end the wait below at once.
                g_prompts.errors.clear();
                LoopProbe frozen;
                QElapsedTimer since;
                since.start();
                ::kill(pid_t(pid), SIGSTOP);
                // The click is queued so that it runs inside waitFor's event loop, with the server
                // already stopped for half a second; any blocking in it shows up as a gap in the
                // frozen probe.
                QTimer::singleShot(500, s.window.get(), [&s] { s.window->Chamada->click(); });
                const qint64 told =
                    waitFor([] { return !g_prompts.errors.isEmpty(); }, seconds * 1000 + 10000);
                // Measured from the freeze, so it includes the 500 ms before the click.
                f.add(QStringLiteral("server frozen: its report after"),
                      told < 0 ? -1 : double(since.elapsed()));
                // Holds the freeze to its full length: a report after 6 s of 20 leaves 14 s to
                // wait, and one later than 20 s adds nothing.
                QTest::qWait(int(std::max<qint64>(0, seconds * 1000 - since.elapsed())));
                ::kill(pid_t(pid), SIGCONT);
                since.restart();
                const qint64 back = waitFor(
                    [&s] { return s.window->statusText().isEmpty() && s.window->listener()->armed(); },
                    30000);
                f.add(QStringLiteral("server frozen: back after its return"), double(back));
                // One more second keeps work that follows the recovery within the frozen probe's
                // reach.
                QTest::qWait(1000);
                f.add(QStringLiteral("server frozen, Chamar pressed"), double(frozen.longest()));

                // Killed and started again. Starting the server is the
                // harness's own work on this thread, left out of the figure.
                qint64 killedStall = 0;
                {
                    LoopProbe killed;
                    ::kill(pid_t(server->pid()), SIGKILL);
                    QTest::qWait(seconds * 1000);
                    // Read before the server is started, because that call blocks this thread and
                    // would count as a stall.
                    killedStall = killed.longest();
                }
                server->start();
                {
                    // A fresh probe covers the recovery; the larger of the two is kept, so 340 ms
                    // while away and 90 ms afterwards report 340.
                    LoopProbe back;
                    since.restart();
                    const qint64 again = waitFor(
                        [&s] { return s.window->listener()->armed() && s.window->GUICHE->Active(); }, 30000);
                    f.add(QStringLiteral("server killed: back after its return"), double(again));
                    QTest::qWait(1000);
                    killedStall = std::max(killedStall, back.longest());
                }
                f.add(QStringLiteral("server killed and started again"), double(killedStall));
            }
            {
                // A port that answers nothing, from the start.
                SilentPort silent;
                // Built before the Station to catch stalls in its constructor. The port is
                // declared earlier still, so it outlives the window.
                LoopProbe probe;
                Station s(QStringLiteral("127.0.0.1/%1:/srv/fila/fila.fdb").arg(silent.port()),
                          server->password(), panel.serverPort());
                QTest::qWait(seconds * 1000);
                f.add(QStringLiteral("port silent (start-up included)"), double(probe.longest()));
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_stall: %s\n", e.what());
        return 1;
    }
    const double base = [&] {
        auto v = f.values[QStringLiteral("alone (baseline)")];
        std::sort(v.begin(), v.end());
        // The floor of 1 ms keeps the ratios finite when the baseline shows no stall at all.
        return v.empty() ? 1.0 : std::max(1.0, v[v.size() / 2]);
    }();
    std::printf("\n### The window's loop while the server is slow or gone (%d rounds, %d s each case)\n\n",
                rounds, seconds);
    std::printf("| case | longest stall of the window's loop | against alone |\n|---|---|---|\n");
    // These labels must match those passed to add letter for letter; an unknown one creates an
    // empty row, printed as a dash and 0.0.
    for (const char* row :
         {"alone (baseline)", "50,000 tickets today, read anew five times", "server frozen, Chamar pressed",
          "server killed and started again", "port silent (start-up included)"}) {
        auto v = f.values[QString::fromLatin1(row)];
        std::sort(v.begin(), v.end());
        std::printf("| %s | %s | %.1f× |\n", row, qPrintable(median(v, QStringLiteral("ms"))),
                    v.empty() ? 0.0 : v[v.size() / 2] / base);
    }
    std::printf("\n| the station | median (range) |\n|---|---|\n");
    for (const char* row : {"server frozen: its report after", "server frozen: back after its return",
                            "server killed: back after its return"})
        std::printf("| %s | %s |\n", row,
                    qPrintable(median(f.values[QString::fromLatin1(row)], QStringLiteral("ms"))));
    setPrompts(nullptr);
    return 0;
}
