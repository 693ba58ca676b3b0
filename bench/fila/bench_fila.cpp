// The console against the plain Firebird client, side by side in one process
// on a private server: the same statements run through the data layer (ours)
// and through the OO API written out by hand (raw), alternating round by
// round, medians of the rounds. Prints a Markdown table.
//
//   bench_fila [--rounds N]
//
// Databases: 5,000 tickets today; 50,000 today; 50,000 today and 1,000,000
// over earlier days (kept in bench-cache/ beside the build, rebuilt when the
// schema changes).
#include "AppPaths.h"
#include "CheckDBGrid.h"
#include "Controls.h"
#include "DataSet.h"
#include "Database.h"
#include "FbClient.h"
#include "IniFile.h"
#include "MoxArquivos.h"
#include "PPrincipal.h"
#include "Prompts.h"
#include "QueueLists.h"
#include "Statement.h"
#include "TestServer.h"
#include "WallClock.h"

#include <firebird/Interface.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <limits>
#include <malloc.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Firebird;
using Clock = std::chrono::steady_clock;

namespace {

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

qint64 heapInUse()
{
    const struct mallinfo2 mi = mallinfo2();
    return qint64(mi.uordblks + mi.hblkhd);
}

qint64 residentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// ---------------------------------------------------------------------------
// The yardstick: the Firebird OO API as its documentation shows it, rows kept
// as the output messages the server sent.

class Raw {
public:
    Raw(const QString& conn, const QString& password)
    {
        IXpbBuilder* dpb = util->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st, isc_dpb_password, password.toUtf8().constData());
        check();
        IProvider* prov = master->getDispatcher();
        att = prov->attachDatabase(&st, conn.toUtf8().constData(), dpb->getBufferLength(&st),
                                   dpb->getBuffer(&st));
        prov->release();
        dpb->dispose();
        check();
        startTransaction();
    }
    ~Raw()
    {
        releaseSelect();
        if (upd)
            upd->free(&st);
        if (tr)
            tr->commit(&st);
        att->detach(&st);
        status->dispose();
    }

    void startTransaction()
    {
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version,
                                            isc_tpb_nowait};
        tr = att->startTransaction(&st, sizeof tpb, tpb);
        check();
    }

    // A statement without parameters, committed; its text goes to the
    // server as it is, so PSQL variables keep their colons.
    void execute(const QByteArray& sql)
    {
        att->execute(&st, tr, 0, sql.constData(), 3, nullptr, nullptr, nullptr, nullptr);
        check();
        tr->commitRetaining(&st);
        check();
    }

    // The select with one timestamp parameter (the day), or none.
    void prepare(const QByteArray& sql)
    {
        releaseSelect();
        stmt = att->prepare(&st, tr, 0, sql.constData(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        check();
        in = stmt->getInputMetadata(&st);
        out = stmt->getOutputMetadata(&st);
        check();
        inBuf.assign(in->getMessageLength(&st), 0);
        outBuf.assign(out->getMessageLength(&st), 0);
        check();
    }

    void close()
    {
        if (rs) {
            rs->close(&st);
            check();
            rs = nullptr;
        }
        rows.clear();
        rows.shrink_to_fit();
    }

    void open(const QDate& day)
    {
        close();
        if (in->getCount(&st) > 0) {
            ISC_TIMESTAMP ts;
            ts.timestamp_date =
                util->encodeDate(unsigned(day.year()), unsigned(day.month()), unsigned(day.day()));
            ts.timestamp_time = 0;
            std::memcpy(&inBuf[in->getOffset(&st, 0)], &ts, sizeof ts);
            short notNull = 0;
            std::memcpy(&inBuf[in->getNullOffset(&st, 0)], &notNull, sizeof notNull);
        }
        rs = stmt->openCursor(&st, tr, in, inBuf.data(), out, 0);
        check();
    }

    // Up to `count` rows (all with -1) into `rows`.
    int fetch(int count)
    {
        int got = 0;
        while ((count < 0 || got < count) && rs->fetchNext(&st, outBuf.data()) == IStatus::RESULT_OK) {
            rows.emplace_back(outBuf.begin(), outBuf.end());
            ++got;
        }
        check();
        return got;
    }

    // The last ticket read: the console calls from the top of the same
    // list, and two desks never call one ticket.
    qint32 lastIndice()
    {
        qint32 v = 0;
        if (!rows.empty())
            std::memcpy(&v, &rows.back()[out->getOffset(&st, 0)], sizeof v);
        return v;
    }

    // The call: status, time and desk of one ticket, then commit.
    void call(qint32 indice)
    {
        if (!upd) {
            upd = att->prepare(&st, tr, 0,
                               "update GUICHELISTA set STATUS = '1', DATAUSER2 = ?, NR_GUICHE_CHAMOU = '1' "
                               "where INDICE = ?",
                               3, 0);
            check();
            updIn = upd->getInputMetadata(&st);
            updBuf.assign(updIn->getMessageLength(&st), 0);
            check();
        }
        const QDateTime now = QDateTime::currentDateTime();
        ISC_TIMESTAMP ts;
        ts.timestamp_date = util->encodeDate(unsigned(now.date().year()), unsigned(now.date().month()),
                                             unsigned(now.date().day()));
        ts.timestamp_time = util->encodeTime(unsigned(now.time().hour()), unsigned(now.time().minute()),
                                             unsigned(now.time().second()), 0);
        std::memcpy(&updBuf[updIn->getOffset(&st, 0)], &ts, sizeof ts);
        std::memcpy(&updBuf[updIn->getOffset(&st, 1)], &indice, sizeof indice);
        upd->execute(&st, tr, updIn, updBuf.data(), nullptr, nullptr);
        check();
        tr->commitRetaining(&st);
        check();
    }

    std::vector<std::vector<unsigned char>> rows;

private:
    void releaseSelect()
    {
        if (rs)
            rs->close(&st);
        rs = nullptr;
        if (in)
            in->release();
        if (out)
            out->release();
        if (stmt)
            stmt->free(&st);
        in = out = nullptr;
        stmt = nullptr;
    }
    void check()
    {
        if (status->getState() & IStatus::STATE_ERRORS) {
            char text[1024];
            util->formatStatus(text, sizeof text, status);
            status->init();
            throw std::runtime_error(text);
        }
    }

    IMaster* master = fbclient::master();
    IUtil* util = master->getUtilInterface();
    IStatus* status = master->getStatus();
    CheckStatusWrapper st{status};
    IAttachment* att = nullptr;
    ITransaction* tr = nullptr;
    IStatement* stmt = nullptr;
    IMessageMetadata* in = nullptr;
    IMessageMetadata* out = nullptr;
    IResultSet* rs = nullptr;
    std::vector<unsigned char> inBuf, outBuf;
    IStatement* upd = nullptr;
    IMessageMetadata* updIn = nullptr;
    std::vector<unsigned char> updBuf;
};

// ---------------------------------------------------------------------------
// The call panel: a listener on a thread of its own that notes when each
// connection has been closed by the station, every byte read.

class PanelListener {
public:
    PanelListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(m_fd, 16) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            throw std::runtime_error("listener");
        m_port = ntohs(a.sin_port);
        m_thread = std::thread([this] { run(); });
    }
    ~PanelListener()
    {
        m_stop = true;
        m_thread.join();
        ::close(m_fd);
    }
    quint16 port() const { return m_port; }

    // When the next message was complete; false after `timeoutMs`.
    bool next(Clock::time_point* at, int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        if (!m_cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return !m_done.empty(); }))
            return false;
        *at = m_done.front();
        m_done.pop_front();
        return true;
    }
    bool poll(Clock::time_point* at) { return next(at, 0); }

private:
    void run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            char buf[256];
            while (::read(c, buf, sizeof buf) > 0) {
            }
            const auto at = Clock::now();
            ::close(c);
            std::lock_guard lock(m_mutex);
            m_done.push_back(at);
            m_cv.notify_all();
        }
    }

    int m_fd = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<Clock::time_point> m_done;
};

void sendRaw(quint16 port, const QByteArray& message)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::send(fd, message.constData(), size_t(message.size()), 0) != message.size())
        throw std::runtime_error("panel connection");
    ::close(fd);
}

// ---------------------------------------------------------------------------
// The window as the program builds it, on a folder of its own.

class QuietPrompts final : public Prompts {
public:
    QStringList log;
    void errorBox(const QString& text) override { log << text; }
    void messageBox(const QString& text) override { log << text; }
    QString askKey() override { return {}; }
};
QuietPrompts g_prompts;

struct Station {
    QTemporaryDir exe, current;
    std::unique_ptr<TMOXPrincipal> window;
    std::unique_ptr<TMoxDados> dados;

    // `chamador`: further lines of section "chamador".
    Station(const QString& conn, const QString& password, quint16 panelPort,
            const QString& chamador = QString())
    {
        QFile cfg(exe.filePath(QStringLiteral("config.ini")));
        if (!cfg.open(QIODevice::WriteOnly))
            throw std::runtime_error("config.ini");
        cfg.write(QStringLiteral(
                      "[sgbd]\nusuario=SYSDBA\nsenha=%1\nfatura=%2\n[chamador]\nporta=%3\nip=127.0.0.1\n")
                      .arg(password, conn)
                      .arg(panelPort)
                      .toLatin1() +
                  chamador.toLatin1());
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
        if (!QTest::qWaitForWindowActive(window.get()) || !window->activated())
            throw std::runtime_error("the window did not come up");
        settle();
    }
    ~Station()
    {
        window.reset();
        MOXPrincipal = nullptr;
        dados.reset();
        MoxDados = nullptr;
    }
    static void settle(int ms = 30)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    // Rows a grid of the window's size shows, the last one partly.
    int screenRows() const
    {
        TCheckDBGrid* g = window->Grid;
        return g->viewport()->height() / std::max(1, g->verticalHeader()->defaultSectionSize()) + 1;
    }
};

// ---------------------------------------------------------------------------

struct Line {
    QString what, db;
    double ours, raw, ratio;
    QString unit;
    bool target = false; // raw holds the bound the time must keep, not a yardstick's time
};
std::vector<Line> g_lines;

void report(const QString& what, const QString& db, double ours, double raw, const QString& unit = "ms",
            double ratio = -1)
{
    if (ratio < 0)
        ratio = raw > 0 ? ours / raw : 0.0;
    g_lines.push_back({what, db, ours, raw, ratio, unit});
    std::fprintf(stderr, "  %-42s %-12s ours %10.2f  raw %10.2f  %s  ratio %.2f\n", qPrintable(what),
                 qPrintable(db), ours, raw, qPrintable(unit), ratio);
}

// A time that has a target of its own instead of a yardstick.
void reportAgainst(const QString& what, const QString& db, double ours, double target)
{
    g_lines.push_back({what, db, ours, target, 0, QStringLiteral("ms"), true});
    std::fprintf(stderr, "  %-42s %-12s ours %10.2f  target %8.0f  ms  %s\n", qPrintable(what),
                 qPrintable(db), ours, target, ours <= target ? "within" : "OVER");
}

// Times of rounds in which ours and raw ran next to each other: the medians
// of each, and the median of the rounds' ratios, which the load of the
// machine at the time changes least.
void report(const QString& what, const QString& db, const std::vector<double>& ours,
            const std::vector<double>& raw)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(ours.size(), raw.size()); ++i)
        if (raw[i] > 0)
            ratios.push_back(ours[i] / raw[i]);
    report(what, db, median(ours), median(raw), QStringLiteral("ms"), median(ratios));
}

struct Bench {
    TestServer& server;
    int rounds;
    int screen = 30;
    IniFile config;

    // One connection for our lists, kept across rounds as the console's is.
    std::unique_ptr<Database> db;
    std::unique_ptr<Transaction> tr;

    ~Bench() { disconnect(); }

    void disconnect()
    {
        if (db)
            db->Close(); // commits through the transaction, which goes after it
        tr.reset();
        db.reset();
    }

    void connect(const QString& conn)
    {
        disconnect();
        db = std::make_unique<Database>();
        tr = std::make_unique<Transaction>(db.get());
        db->DatabaseName = conn;
        db->setParam(1, QStringLiteral("password=") + server.password());
        db->DefaultTransaction = tr.get();
    }

    // Ours and raw, one after the other, the first of them changing every
    // round; each leaves its list open as it was.
    template <class Ours, class RawSide>
    static void turnAbout(int round, std::vector<double>& oursTimes, Ours ours, std::vector<double>& rawTimes,
                          RawSide raw)
    {
        auto timed = [](std::vector<double>& out, auto&& fn) {
            const auto t = Clock::now();
            fn();
            out.push_back(ms(Clock::now() - t));
        };
        if (round % 2 == 0) {
            timed(oursTimes, ours);
            timed(rawTimes, raw);
        } else {
            timed(rawTimes, raw);
            timed(oursTimes, ours);
        }
    }

    std::unique_ptr<QueueLists> dayLists()
    {
        auto lists = std::make_unique<QueueLists>();
        lists->bind(db.get(), tr.get());
        lists->rebuildDayConditions(config, QStringLiteral("0"), QDate::currentDate());
        lists->GUICHE->fetchMore(screen - 1);
        return lists;
    }

    QByteArray selectText(DataSet* ds)
    {
        QStringList names;
        return Statement::translate(ds->SelectSQL.join(u'\n'), &names).toLatin1();
    }

    void lists(const QString& name, const QString& conn)
    {
        connect(conn);
        Raw raw(conn, server.password());
        const QByteArray sql = selectText(dayLists()->GUICHE);
        const QDate today = QDate::currentDate();
        std::vector<double> oOpen, rOpen, oRefresh, rRefresh, oAll, rAll;
        qint64 rowsAll = 0;
        double oBytes = 0, rBytes = 0, oScreenHeap = 0;
        std::unique_ptr<QueueLists> lists;
        for (int r = 0; r < rounds; ++r) {
            // Open and first screen: the statement prepared, run, a screen read.
            // Both drop the statement of the round before.
            turnAbout(
                r, oOpen,
                [&] {
                    lists.reset();
                    lists = dayLists();
                },
                rOpen,
                [&] {
                    raw.prepare(sql);
                    raw.open(today);
                    raw.fetch(screen);
                });
            // Refresh: the same statement run again.
            turnAbout(
                r, oRefresh,
                [&] {
                    QueueLists::refresh(lists->GUICHE);
                    lists->GUICHE->fetchMore(screen - 1);
                },
                rRefresh,
                [&] {
                    raw.open(today);
                    raw.fetch(screen);
                });
            // Full read, and what the rows then take.
            qint64 oHeap = 0, rHeap = 0;
            turnAbout(
                r, oAll,
                [&] {
                    lists->GUICHE->Close();
                    const qint64 base = heapInUse();
                    lists->GUICHE->Open();
                    lists->GUICHE->fetchMore(screen - 1);
                    oScreenHeap = double(heapInUse() - base) / 1024.0;
                    while (!lists->GUICHE->allFetched())
                        lists->GUICHE->fetchMore(1000);
                    oHeap = heapInUse() - base;
                },
                rAll,
                [&] {
                    raw.close();
                    const qint64 base = heapInUse();
                    raw.open(today);
                    raw.fetch(-1);
                    rHeap = heapInUse() - base;
                });
            rowsAll = lists->GUICHE->fetchedCount();
            oBytes = double(oHeap) / double(std::max<qint64>(1, rowsAll));
            rBytes = double(rHeap) / double(std::max<qint64>(1, qint64(raw.rows.size())));
            // Neither keeps the whole list into the next round.
            lists->GUICHE->Close();
            raw.close();
        }
        report(QStringLiteral("open + first screen (%1 rows)").arg(screen), name, oOpen, rOpen);
        report(QStringLiteral("refresh"), name, oRefresh, rRefresh);
        report(QStringLiteral("full read (%1 rows)").arg(rowsAll), name, oAll, rAll);
        report(QStringLiteral("bytes per row, all read"), name, oBytes, rBytes, QStringLiteral("B"));
        report(QStringLiteral("heap of the open list, first screen"), name, oScreenHeap, 0,
               QStringLiteral("KiB"));
    }

    // Start-up: the waiting list's first condition (queue type 1, no day),
    // prepared and run as the window does when it is first shown.
    std::vector<double> startupRounds(const QString& conn)
    {
        connect(conn);
        std::vector<double> out;
        for (int r = 0; r < rounds; ++r) {
            QueueLists lists;
            lists.bind(db.get(), tr.get());
            const auto t = Clock::now();
            QueueLists::refresh(lists.GUICHE);
            lists.GUICHE->fetchMore(screen - 1);
            out.push_back(ms(Clock::now() - t));
        }
        disconnect(); // no statement of ours holds the index
        return out;
    }

    void startup(const QString& name, const QString& conn)
    {
        const double with = median(startupRounds(conn));
        server.exec(conn, "alter index GUICHELISTA_STATUS inactive");
        const double without = median(startupRounds(conn));
        server.exec(conn, "alter index GUICHELISTA_STATUS active");
        report(QStringLiteral("start-up, first screen: with / without GUICHELISTA_STATUS"), name, with,
               without);
    }

    // A call through the window against one by hand, turn about.
    void calls(const QString& name, const QString& conn)
    {
        PanelListener panel;
        Station station(conn, server.password(), panel.port());
        TMOXPrincipal* w = station.window.get();
        DataSet* guiche = w->GUICHE;
        Raw raw(conn, server.password());
        const QByteArray sql = selectText(guiche);
        const QDate today = QDate::currentDate();
        raw.prepare(sql);
        raw.open(today);
        raw.fetch(screen);

        std::vector<double> oPanel, rPanel, oCommit, rCommit, oList, rList;
        // Ours: the Call button. The commit comes right before the list is
        // closed to be read anew; the list is back when its grid has read
        // its rows.
        auto ours = [&] {
            Clock::time_point committed{}, refreshed{}, panelAt{};
            bool reopened = false;
            auto c1 = QObject::connect(guiche, &DataSet::closed, [&] {
                if (committed == Clock::time_point{})
                    committed = Clock::now();
            });
            auto c2 = QObject::connect(guiche, &DataSet::opened, [&] {
                reopened = true;
                refreshed = Clock::now();
            });
            auto mark = [&] {
                if (reopened)
                    refreshed = Clock::now();
            };
            auto c3 = QObject::connect(guiche, &DataSet::currentChanged, mark);
            auto c4 = QObject::connect(guiche, &DataSet::rowsFetched, mark);
            const auto t0 = Clock::now();
            w->Chamada->click();
            bool gotPanel = false;
            QElapsedTimer limit;
            limit.start();
            while (limit.elapsed() < 10000 && !(gotPanel && reopened)) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                if (!gotPanel)
                    gotPanel = panel.poll(&panelAt);
            }
            Station::settle();
            for (auto c : {c1, c2, c3, c4})
                QObject::disconnect(c);
            if (!gotPanel || !reopened)
                throw std::runtime_error("the call through the window did not complete: " +
                                         g_prompts.log.join(u'\n').toStdString());
            oPanel.push_back(ms(panelAt - t0));
            oCommit.push_back(ms(committed - t0));
            oList.push_back(ms(refreshed - t0));
        };
        // Raw: connect, send, close, update, commit, read the list anew.
        auto plain = [&] {
            const qint32 indice = raw.lastIndice();
            const auto r0 = Clock::now();
            sendRaw(panel.port(), QByteArrayLiteral("01000001CON"));
            raw.call(indice);
            const auto rCommitted = Clock::now();
            raw.open(today);
            raw.fetch(screen);
            const auto rRefreshed = Clock::now();
            Clock::time_point rPanelAt;
            if (!panel.next(&rPanelAt, 5000))
                throw std::runtime_error("the raw message did not arrive");
            rPanel.push_back(ms(rPanelAt - r0));
            rCommit.push_back(ms(rCommitted - r0));
            rList.push_back(ms(rRefreshed - r0));
            // The window reads its list anew on the change notice of that
            // call; that is over before the next press is timed.
            Station::settle(1100);
        };
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                ours();
                plain();
            } else {
                plain();
                ours();
            }
        }
        report(QStringLiteral("press -> last byte at the panel"), name, oPanel, rPanel);
        report(QStringLiteral("press -> committed"), name, oCommit, rCommit);
        report(QStringLiteral("press -> list refreshed"), name, oList, rList);
    }

    // Another station issues a ticket; from the return of its commit to the
    // moment this console's waiting list holds it, with nothing done at this
    // console: through the change notice, and, with the trigger inactive, by
    // polling every second. Each round starts at a different moment, spread
    // over the polling period and never within the second after the last
    // refresh (the console refreshes at most once a second: that wait is
    // the notice's, of course, when changes come faster). Each ticket is
    // issued, for the order, before every other ticket of the day, so it is
    // on the first screen.
    void propagation(const QString& name, const QString& conn)
    {
        PanelListener panel;
        std::minstd_rand spacing(20261221);
        const QDateTime today = QDate::currentDate().startOfDay();
        for (const bool notice : {true, false}) {
            if (!notice)
                server.exec(conn, "alter trigger GUICHELISTA_AVISO inactive");
            std::vector<double> times;
            {
                Station station(conn, server.password(), panel.port(),
                                notice ? QString() : QStringLiteral("atualizacao=1\n"));
                const std::unique_ptr<SqlSession> other = server.session(conn);
                DataSet* guiche = station.window->GUICHE;
                const int senhaColumn = guiche->FieldByName(QStringLiteral("SENHA"))->resultColumn();
                auto holds = [&](int senha) {
                    const int shown = guiche->Active() ? std::min(guiche->fetchedCount(), 8) : 0;
                    for (int row = 0; row < shown; ++row)
                        if (guiche->valueAt(row, senhaColumn).toInt() == senha)
                            return true;
                    return false;
                };
                for (int r = 0; r < rounds; ++r) {
                    Station::settle(1100 + int(spacing() % 1000));
                    const int senha = (notice ? 90000 : 91000) + r;
                    other->exec(
                        "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1) "
                        "values (?, ?, 1, ?, 'N', ?)",
                        {senha, today, senha, today.addSecs(-1 - senha)});
                    const auto committed = Clock::now();
                    QElapsedTimer limit;
                    limit.start();
                    while (!holds(senha) && limit.elapsed() < 10000)
                        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
                    if (!holds(senha))
                        throw std::runtime_error("another station's ticket never showed: " +
                                                 g_prompts.log.join(u'\n').toStdString());
                    times.push_back(ms(Clock::now() - committed));
                }
            }
            if (!notice)
                server.exec(conn, "alter trigger GUICHELISTA_AVISO active");
            const double worst = *std::max_element(times.begin(), times.end());
            reportAgainst(
                notice ? QStringLiteral("another station's ticket on the list: change notice (worst %1 ms)")
                             .arg(worst, 0, 'f', 0)
                       : QStringLiteral("the same, polling every 1 s, trigger inactive (worst %1 ms)")
                             .arg(worst, 0, 'f', 0),
                name, median(times), notice ? 2000 : 1000 + 1000);
        }
    }
};

// ---------------------------------------------------------------------------
// Databases.

void addQueueTypes(TestServer& s, const QString& conn)
{
    s.exec(conn, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
    s.exec(conn, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (2, 'EXAMES', 'EXA', 2)");
}

QString dayDatabase(TestServer& s, const QString& name, int tickets)
{
    const QString conn = s.newDatabase(name);
    addQueueTypes(s, conn);
    s.insertTodaysTickets(conn, tickets);
    return conn;
}

// 1,000,000 called tickets over the 200 days before today, half of each
// queue type, made by the server; kept in `cacheDir` for the next run.
QString historyDatabase(TestServer& s, const QString& cacheDir)
{
    const QByteArray schema = TestServer::schemaScript().toUtf8();
    const QString cached =
        QStringLiteral("%1/history-%2.fdb")
            .arg(cacheDir, QString::fromLatin1(
                               QCryptographicHash::hash(schema, QCryptographicHash::Md5).toHex().left(12)));
    const QString path = s.dir() + QStringLiteral("/db/bench_fila-history.fdb");
    QDir().mkpath(QFileInfo(path).path());
    QString conn = s.connectionString(path);
    if (QFile::exists(cached)) {
        QFile::remove(path);
        if (!QFile::copy(cached, path))
            throw std::runtime_error("cannot copy the cached database");
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        std::fprintf(stderr, "history database from %s\n", qPrintable(cached));
    } else {
        std::fprintf(stderr, "building the history database (1,000,000 tickets)...\n");
        const auto t = Clock::now();
        conn = s.newDatabase(QStringLiteral("history"));
        addQueueTypes(s, conn);
        s.exec(conn, "alter trigger GUICHELISTA_AVISO inactive");
        {
            Raw raw(conn, s.password());
            for (int first = 1; first <= 200; first += 20)
                raw.execute(
                    QStringLiteral(
                        "execute block as declare d integer = %1; declare n integer; declare dia timestamp; "
                        "begin while (:d < %2) do begin "
                        "dia = dateadd(-:d day to cast(current_date as timestamp)); n = 1; "
                        "while (:n <= 5000) do begin "
                        "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, "
                        "DATAUSER1, DATAUSER2, NR_GUICHE_CHAMOU) values (:n, :dia, 1 + mod(:n, 2), :n, "
                        "iif(mod(:n, 10) = 0, '2', '1'), 'N', dateadd(:n second to :dia), "
                        "dateadd(:n + 60 second to :dia), '1'); n = :n + 1; end d = :d + 1; end end")
                        .arg(first)
                        .arg(first + 20)
                        .toLatin1());
        }
        s.exec(conn, "alter trigger GUICHELISTA_AVISO active");
        std::fprintf(stderr, "built in %.1f s\n", ms(Clock::now() - t) / 1000);
        QDir().mkpath(cacheDir);
        QFile::remove(cached + QStringLiteral(".new"));
        if (QFile::copy(path, cached + QStringLiteral(".new")))
            QFile::rename(cached + QStringLiteral(".new"), cached);
    }
    s.exec(conn, "delete from GUICHELISTA where DATA >= current_date");
    s.insertTodaysTickets(conn, 50000);
    return conn;
}

void printTable(int rounds)
{
    std::printf(
        "Medians of %d rounds, ours and raw turn about; for times the ratio is the median of the rounds' "
        "ours / raw. Where a time has a target instead of a yardstick, the raw column holds the target.\n\n",
        rounds);
    std::printf("| measure | database | ours | raw | ratio |\n|---|---|---:|---:|---:|\n");
    for (const Line& l : g_lines) {
        if (l.target) {
            std::printf("| %s | %s | %.2f %s | target %.0f %s | %s |\n", qPrintable(l.what), qPrintable(l.db),
                        l.ours, qPrintable(l.unit), l.raw, qPrintable(l.unit),
                        l.ours <= l.raw ? "within" : "OVER");
            continue;
        }
        const QString ratio = l.raw > 0 ? QString::number(l.ratio, 'f', 2) : QStringLiteral("–");
        const QString raw =
            l.raw > 0 ? QStringLiteral("%1 %2").arg(l.raw, 0, 'f', 2).arg(l.unit) : QStringLiteral("–");
        std::printf("| %s | %s | %.2f %s | %s | %s |\n", qPrintable(l.what), qPrintable(l.db), l.ours,
                    qPrintable(l.unit), qPrintable(raw), qPrintable(ratio));
    }
}

// The console's own process: the window on `conn` with its first screen,
// then with the whole list read. Prints both resident sizes in KiB.
int residentChild(const QString& conn, const QString& password)
{
    PanelListener panel;
    Station s(conn, password, panel.port());
    const qint64 first = residentKiB();
    s.window->GUICHE->MoveTo(std::numeric_limits<int>::max());
    Station::settle();
    std::printf("%lld %lld %d\n", first, residentKiB(), s.window->GUICHE->fetchedCount());
    return 0;
}

void resident(TestServer& server, const std::vector<std::pair<QString, QString>>& databases)
{
    double base = 0;
    for (const auto& [name, conn] : databases) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--resident"), conn, server.password()});
        if (!p.waitForFinished(120000) || p.exitCode() != 0)
            throw std::runtime_error("the window's own process failed: " +
                                     p.readAllStandardError().toStdString());
        const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
        const double first = v.value(0).toDouble() / 1024, all = v.value(1).toDouble() / 1024;
        if (base == 0)
            base = first;
        report(QStringLiteral("resident, window with first screen (raw: same at 5k)"), name, first, base,
               QStringLiteral("MiB"));
        report(QStringLiteral("resident, window with all %1 rows (raw: first screen)")
                   .arg(QString::fromLatin1(v.value(2))),
               name, all, first, QStringLiteral("MiB"));
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 9;
    const QStringList args = app.arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--rounds"));
    if (at >= 0 && at + 1 < args.size())
        rounds = std::max(7, args[at + 1].toInt()); // a median of fewer says little
    // --part lists|memory|calls|propagation|startup: only that part (for working on it).
    const qsizetype partAt = args.indexOf(QStringLiteral("--part"));
    const QString part = partAt >= 0 && partAt + 1 < args.size() ? args[partAt + 1] : QString();
    auto runs = [&part](const char* name) { return part.isEmpty() || part == QLatin1String(name); };
    setPrompts(&g_prompts);
    if (args.size() == 4 && args[1] == u"--resident")
        return residentChild(args[2], args[3]);

    try {
        const QString binDir = QCoreApplication::applicationDirPath();
        const QString serverDir = binDir + QStringLiteral("/../bench-server");
        auto server = TestServer::startPrivate(serverDir);
        QTemporaryDir cfgDir;
        Bench bench{*server, rounds, 30, IniFile(cfgDir.path(), QStringLiteral("config.ini")), {}, {}};

        std::fprintf(stderr, "building the databases...\n");
        const std::vector<std::pair<QString, QString>> databases{
            {QStringLiteral("5k today"), dayDatabase(*server, QStringLiteral("t5k"), 5000)},
            {QStringLiteral("50k today"), dayDatabase(*server, QStringLiteral("t50k"), 50000)},
            {QStringLiteral("50k + 1M"),
             historyDatabase(*server, binDir + QStringLiteral("/../bench-cache"))},
        };
        {
            PanelListener panel;
            Station s(databases[0].second, server->password(), panel.port());
            bench.screen = s.screenRows();
        }
        for (const auto& [name, conn] : databases)
            if (runs("lists"))
                bench.lists(name, conn);
        if (runs("memory"))
            resident(*server, databases);
        for (const auto& [name, conn] : databases)
            if (runs("calls"))
                bench.calls(name, conn);
        for (const auto& [name, conn] : databases)
            if (runs("propagation"))
                bench.propagation(name, conn);
        bench.disconnect();
        if (runs("startup"))
            bench.startup(databases[2].first, databases[2].second);
        printTable(rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_fila: %s\n", e.what());
        return 1;
    }
    setPrompts(nullptr);
    return 0;
}
