// The console against the plain Firebird client, side by side in one process
// on a private server: the same statements run through the data layer (ours)
// and through the OO API written out by hand (raw), alternating round by
// round, medians of the rounds. Prints a Markdown table.
//
//   bench_fila [--rounds N]
//
// Databases: stress days, every ticket still waiting (5,000, 50,000 and
// 500,000 today; 50,000 today and 1,000,000 over earlier days, kept in
// bench-cache/ beside the build and rebuilt when the schema changes), and
// real days' ends (5,000 and 50,000 today, all but 100 called).
//
// The scale part runs 1 to 120 offscreen stations in processes of their own,
// following one server while a desk calls: the server's CPU time per call
// (from /proc), when the median and the last station show the call, and a
// burst of 60 desks pressing Call on one ticket.
#include "base/AppPaths.h"
#include "base/IniFile.h"
#include "data/MoxArquivos.h"
#include "data/QueueLists.h"
#include "data/fb/DataSet.h"
#include "data/fb/Database.h"
#include "data/fb/FbClient.h"
#include "data/fb/Statement.h"
#include "data/fb/WallClock.h"
#include "panel/CallWorkflow.h"
#include "tests/support/RecordingPrompts.h"
#include "tests/support/TestServer.h"
#include "ui/Controls.h"
#include "ui/PPrincipal.h"
#include "ui/Prompts.h"
#include "widgets/CheckDBGrid.h"

#include <firebird/Interface.h>

#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QProcess>
#include <QSocketNotifier>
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
#include <map>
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

// The value below which a share `q` of `v` lies, between neighbours.
double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const double at = q * double(v.size() - 1);
    const size_t below = size_t(at);
    const double part = at - double(below);
    return below + 1 < v.size() ? v[below] * (1 - part) + v[below + 1] * part : v[below];
}

double median(std::vector<double> v)
{
    return quantile(std::move(v), 0.5);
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
        if (recIn)
            recIn->release();
        if (rec)
            rec->free(&st);
        if (updIn)
            updIn->release();
        if (updOut)
            updOut->release();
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
        layout();
    }

    void close()
    {
        if (rs) {
            rs->close(&st);
            check();
            rs = nullptr;
        }
        bytes.clear();
        bytes.shrink_to_fit();
        starts.clear();
        starts.shrink_to_fit();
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

    // Up to `count` rows (all with -1) into `rows`, each packed as a plain
    // client that keeps many rows would: the nulls as bits, the values of
    // fixed size as sent, then the text columns' own bytes, no padding.
    int fetch(int count)
    {
        int got = 0;
        while ((count < 0 || got < count) && rs->fetchNext(&st, outBuf.data()) == IStatus::RESULT_OK) {
            pack();
            ++got;
        }
        check();
        return got;
    }
    size_t rowCount() const { return starts.size(); }

    // The last ticket read: the console calls from the top of the same
    // list, and two desks never call one ticket.
    qint32 lastIndice() { return starts.empty() ? 0 : firstInteger(starts.back()); }

    // The call: status, time and desk of one ticket, provided it is still
    // waiting as read, as the console claims it (prepared once, in the
    // held transaction); committed unless `commitNow` is false (a claim,
    // held until commit()). False when the ticket was not as read.
    bool call(qint32 indice, bool commitNow = true)
    {
        if (!upd) {
            upd = att->prepare(&st, tr, 0,
                               "update GUICHELISTA set STATUS = '1', DATAUSER2 = ?, NR_GUICHE_CHAMOU = '1' "
                               "where INDICE = ? and STATUS is not distinct from ? and (STATUS is null or "
                               "STATUS = '3') returning INDICE",
                               3, 0);
            check();
            updIn = upd->getInputMetadata(&st);
            updOut = upd->getOutputMetadata(&st);
            updBuf.assign(updIn->getMessageLength(&st), 0);
            updOutBuf.assign(updOut->getMessageLength(&st), 0);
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
        const short isNull = -1; // the status as read: waiting
        std::memcpy(&updBuf[updIn->getNullOffset(&st, 2)], &isNull, sizeof isNull);
        upd->execute(&st, tr, updIn, updBuf.data(), updOut, updOutBuf.data());
        check();
        const bool claimed = *reinterpret_cast<const short*>(&updOutBuf[updOut->getNullOffset(&st, 0)]) == 0;
        if (claimed)
            recordPending = indice;
        if (commitNow)
            commit();
        return claimed;
    }
    // As the console does, the call's row of the call table goes in just
    // before the commit that records the call, where the database has it.
    void commit()
    {
        if (recordPending != 0)
            record(recordPending);
        recordPending = 0;
        tr->commitRetaining(&st);
        check();
    }
    void record(qint32 indice)
    {
        if (!recTried) {
            recTried = true;
            // The station's values that do not change from call to call are
            // written as they are; the server's work is the same.
            rec = att->prepare(&st, tr, 0,
                               "insert into REGISTRO_CHAMADA (INDICE_SENHA, DATA, TIPO_FILA, SENHA, EMITIDA, "
                               "ACAO, STATUS, GUICHE, SELECAO, USUARIO_SO, ESTACAO) values (?, ?, 1, ?, ?, "
                               "'C', NULL, 7, '1', 'bench', 'bench')",
                               3, 0);
            if (st.getState() & IStatus::STATE_ERRORS) {
                st.init(); // a database without the table: nothing to record
                rec = nullptr;
                return;
            }
            recIn = rec->getInputMetadata(&st);
            recBuf.assign(recIn->getMessageLength(&st), 0);
            check();
        }
        if (!rec)
            return;
        const QDateTime now = QDateTime::currentDateTime();
        ISC_TIMESTAMP ts;
        ts.timestamp_date = util->encodeDate(unsigned(now.date().year()), unsigned(now.date().month()),
                                             unsigned(now.date().day()));
        ts.timestamp_time = util->encodeTime(unsigned(now.time().hour()), unsigned(now.time().minute()),
                                             unsigned(now.time().second()), 0);
        std::memcpy(&recBuf[recIn->getOffset(&st, 0)], &indice, sizeof indice);
        std::memcpy(&recBuf[recIn->getOffset(&st, 1)], &ts, sizeof ts);
        std::memcpy(&recBuf[recIn->getOffset(&st, 2)], &indice, sizeof indice);
        std::memcpy(&recBuf[recIn->getOffset(&st, 3)], &ts, sizeof ts);
        rec->execute(&st, tr, recIn, recBuf.data(), nullptr, nullptr);
        check();
    }

private:
    struct Col {
        unsigned type, length, offset, nullOffset;
    };
    std::vector<Col> cols;

    void layout()
    {
        cols.clear();
        for (unsigned i = 0; i < out->getCount(&st); ++i)
            cols.push_back({out->getType(&st, i) & ~1u, out->getLength(&st, i), out->getOffset(&st, i),
                            out->getNullOffset(&st, i)});
        check();
    }
    // Appended to one buffer of all the rows read, each at its offset.
    void pack()
    {
        const size_t bits = (cols.size() + 7) / 8;
        size_t size = bits;
        for (const Col& c : cols) {
            const bool isNull = *reinterpret_cast<const short*>(&outBuf[c.nullOffset]) != 0;
            if (isNull)
                continue;
            if (c.type == SQL_VARYING)
                size += 2 + *reinterpret_cast<const unsigned short*>(&outBuf[c.offset]);
            else
                size += c.length;
        }
        const size_t start = bytes.size();
        starts.push_back(start);
        bytes.resize(start + size, 0);
        unsigned char* row = bytes.data() + start;
        size_t at = bits;
        for (size_t i = 0; i < cols.size(); ++i) {
            const Col& c = cols[i];
            if (*reinterpret_cast<const short*>(&outBuf[c.nullOffset]) != 0) {
                row[i / 8] |= (1u << (i % 8));
                continue;
            }
            const size_t n = c.type == SQL_VARYING
                                 ? 2 + *reinterpret_cast<const unsigned short*>(&outBuf[c.offset])
                                 : c.length;
            std::memcpy(&row[at], &outBuf[c.offset], n);
            at += n;
        }
    }
    // INDICE, the first column, never null.
    qint32 firstInteger(size_t start) const
    {
        qint32 v = 0;
        std::memcpy(&v, &bytes[start + (cols.size() + 7) / 8], sizeof v);
        return v;
    }
    std::vector<unsigned char> bytes;
    std::vector<size_t> starts;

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
    IStatement* rec = nullptr;
    IMessageMetadata* recIn = nullptr;
    std::vector<unsigned char> recBuf;
    bool recTried = false;
    qint32 recordPending = 0;
    IMessageMetadata* updIn = nullptr;
    IMessageMetadata* updOut = nullptr;
    std::vector<unsigned char> updBuf, updOutBuf;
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
    // As the console does, the message counts as delivered once the panel
    // has read it to its end and closed its side.
    ::shutdown(fd, SHUT_WR);
    char buf[64];
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
}

// ---------------------------------------------------------------------------
// The window as the program builds it, on a folder of its own.

RecordingPrompts g_prompts;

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
        // The first activation's lists are read after the window is up.
        if (!QTest::qWaitForWindowActive(window.get()) ||
            !QTest::qWaitFor([this] { return window->activated() && window->settled(); }, 60000))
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

enum class Kind { Ratio, Target, Growth };

struct Line {
    QString what, db;
    double ours, raw, ratio;
    QString unit;
    Kind kind = Kind::Ratio;
    double q1 = -1, q3 = -1; // interquartile range of the rounds' ratios, when there are rounds
};
std::vector<Line> g_lines;

void report(const QString& what, const QString& db, double ours, double raw, const QString& unit = "ms")
{
    const double ratio = raw > 0 ? ours / raw : 0.0;
    g_lines.push_back({what, db, ours, raw, ratio, unit});
    std::fprintf(stderr, "  %-46s %-16s ours %10.2f  raw %10.2f  %s  ratio %.2f\n", qPrintable(what),
                 qPrintable(db), ours, raw, qPrintable(unit), ratio);
}

// A time that has a target of its own instead of a yardstick.
void reportAgainst(const QString& what, const QString& db, double ours, double target)
{
    g_lines.push_back({what, db, ours, target, 0, QStringLiteral("ms"), Kind::Target});
    std::fprintf(stderr, "  %-46s %-16s ours %10.2f  target %8.0f  ms  %s\n", qPrintable(what),
                 qPrintable(db), ours, target, ours <= target ? "within" : "OVER");
}

// How much a size grew from `from`: no yardstick, no ratio.
void reportGrowth(const QString& what, const QString& db, double to, double from, const QString& unit)
{
    g_lines.push_back({what, db, to, from, to - from, unit, Kind::Growth});
    std::fprintf(stderr, "  %-46s %-16s %10.2f -> %10.2f %s (+%.2f)\n", qPrintable(what), qPrintable(db),
                 from, to, qPrintable(unit), to - from);
}

// Times of rounds in which ours and raw ran next to each other: the medians
// of each, and the median of the rounds' ratios, which the load of the
// machine at the time changes least, with their interquartile range.
void report(const QString& what, const QString& db, const std::vector<double>& ours,
            const std::vector<double>& raw)
{
    std::vector<double> ratios;
    for (size_t i = 0; i < std::min(ours.size(), raw.size()); ++i)
        if (raw[i] > 0)
            ratios.push_back(ours[i] / raw[i]);
    Line l{what, db, median(ours), median(raw), median(ratios), QStringLiteral("ms")};
    l.q1 = quantile(ratios, 0.25);
    l.q3 = quantile(ratios, 0.75);
    g_lines.push_back(l);
    std::fprintf(stderr, "  %-46s %-16s ours %10.2f  raw %10.2f  ms  ratio %.2f (%.2f-%.2f)\n",
                 qPrintable(what), qPrintable(db), l.ours, l.raw, l.ratio, l.q1, l.q3);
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

    // The day's lists with the waiting list open on its first screen.
    std::unique_ptr<QueueLists> dayLists()
    {
        auto lists = std::make_unique<QueueLists>();
        lists->bind(db.get(), tr.get());
        dbwork::sync(lists->rebuildDayConditions(config, QStringLiteral("0"), QDate::currentDate()));
        lists->GUICHE->fetchMore(screen - 1);
        return lists;
    }
    // The day's lists with only their conditions; the waiting list, which
    // building them opens, closed again.
    std::unique_ptr<QueueLists> conditionsOnly()
    {
        auto lists = dayLists();
        lists->GUICHE->Close();
        return lists;
    }

    static QByteArray selectText(DataSet* ds)
    {
        QStringList names;
        return Statement::translate(ds->SelectSQL.join(u'\n'), &names).toLatin1();
    }

    // The statement as the list runs it for its first page: the same text,
    // bounded by ROWS to the page's size.
    static QByteArray boundedText(DataSet* ds)
    {
        return selectText(ds) + "\nrows 1 to " + QByteArray::number(std::max(1, ds->PageRows));
    }

    // The list's statement as it was before the lists walked the day in
    // order: a DISTINCT over the inner join, the same conditions.
    static QByteArray beforeText(DataSet* ds)
    {
        QStringList lines = ds->SelectSQL;
        if (!lines[0].startsWith(QStringLiteral("select distinct ")))
            lines[0].replace(QStringLiteral("select "), QStringLiteral("select distinct "));
        lines[2] = QStringLiteral("inner join GUICHE GN on (GN.GUICHE = G.GUICHE)");
        QStringList names;
        return Statement::translate(lines.join(u'\n'), &names).toLatin1();
    }

    // The waiting list of a station that serves by priority against the
    // same station in issue order, on one connection, round by round: the
    // first screen read anew, as every notice has it read. `on` is the
    // settings file with [chamador] prioridade=S.
    void priority(const QString& name, const QString& conn, const IniFile& on)
    {
        connect(conn);
        auto build = [this](const IniFile& config) {
            auto lists = std::make_unique<QueueLists>();
            lists->bind(db.get(), tr.get());
            dbwork::sync(lists->rebuildDayConditions(config, QStringLiteral("0"), QDate::currentDate()));
            return lists;
        };
        auto off = build(config);
        auto ranked = build(on);
        // Both lists show the same day: the first screens differ only in order.
        const int column = ranked->GUICHE->FieldByName(QStringLiteral("PRIORIDADE"))->resultColumn();
        ranked->GUICHE->fetchMore(screen - 1);
        const bool priorityFirst = ranked->GUICHE->valueAt(0, column).toString() == u"S";
        std::vector<double> oOn, oOff;
        for (int r = 0; r < rounds; ++r)
            turnAbout(
                r, oOn,
                [&] {
                    dbwork::sync(QueueLists::refresh(ranked->GUICHE));
                    ranked->GUICHE->fetchMore(screen - 1);
                },
                oOff,
                [&] {
                    dbwork::sync(QueueLists::refresh(off->GUICHE));
                    off->GUICHE->fetchMore(screen - 1);
                });
        report(QStringLiteral("waiting, first screen read anew: priority / issue order%1")
                   .arg(priorityFirst ? QString() : QStringLiteral(" (NO PRIORITY TICKET FIRST)")),
               name, oOn, oOff);
        off.reset();
        ranked.reset();
        disconnect();
    }

    void lists(const QString& name, const QString& conn, bool waiting)
    {
        connect(conn);
        // Raw runs the list's first page as the list does (bounded by ROWS)
        // for the open and the refresh, and the whole statement for the
        // full read.
        Raw raw(conn, server.password());
        Raw whole(conn, server.password());
        Raw before(conn, server.password());
        const auto pick = [waiting](QueueLists* l) { return waiting ? l->GUICHE : l->JACHAMADOS; };
        const QByteArray sql = boundedText(pick(conditionsOnly().get()));
        whole.prepare(selectText(pick(conditionsOnly().get())));
        before.prepare(beforeText(pick(conditionsOnly().get())));
        const QDate today = QDate::currentDate();
        std::vector<double> oOpen, rOpen, oRefresh, rRefresh, oAll, rAll, nowScreen, beforeScreen;
        qint64 rowsAll = 0;
        double oBytes = 0, rBytes = 0, oScreenHeap = 0;
        std::unique_ptr<QueueLists> lists, next;
        for (int r = 0; r < rounds; ++r) {
            // Open and first screen: the statement prepared, run, a screen read.
            // Both drop the statement of the round before. The waiting list
            // is opened by building the conditions, the called one after.
            lists.reset();
            if (!waiting) {
                next = conditionsOnly();
                // The waiting list just closed may still have rows on their
                // way; they are taken in before the called list is timed.
                db->ping();
            }
            turnAbout(
                r, oOpen,
                [&] {
                    if (waiting) {
                        lists = dayLists();
                    } else {
                        lists = std::move(next);
                        dbwork::sync(QueueLists::refresh(lists->JACHAMADOS));
                        lists->JACHAMADOS->fetchMore(screen - 1);
                    }
                },
                rOpen,
                [&] {
                    raw.prepare(sql);
                    raw.open(today);
                    raw.fetch(screen);
                });
            DataSet* list = pick(lists.get());
            // Refresh: the same statement run again.
            turnAbout(
                r, oRefresh,
                [&] {
                    dbwork::sync(QueueLists::refresh(list));
                    list->fetchMore(screen - 1);
                },
                rRefresh,
                [&] {
                    raw.open(today);
                    raw.fetch(screen);
                });
            // The first screen of this statement and of the one before, both
            // through the plain client.
            turnAbout(
                r, nowScreen,
                [&] {
                    whole.open(today);
                    whole.fetch(screen);
                    whole.close();
                },
                beforeScreen,
                [&] {
                    before.open(today);
                    before.fetch(screen);
                    before.close();
                });
            // Full read, and what the rows then take.
            qint64 oHeap = 0, rHeap = 0;
            turnAbout(
                r, oAll,
                [&] {
                    list->Close();
                    const qint64 base = heapInUse();
                    list->Open();
                    list->fetchMore(screen - 1);
                    oScreenHeap = double(heapInUse() - base) / 1024.0;
                    while (!list->allFetched())
                        list->fetchMore(1000);
                    oHeap = heapInUse() - base;
                },
                rAll,
                [&] {
                    whole.close();
                    const qint64 base = heapInUse();
                    whole.open(today);
                    whole.fetch(-1);
                    rHeap = heapInUse() - base;
                });
            rowsAll = list->fetchedCount();
            oBytes = double(oHeap) / double(std::max<qint64>(1, rowsAll));
            rBytes = double(rHeap) / double(std::max<qint64>(1, qint64(whole.rowCount())));
            // Neither keeps the whole list into the next round.
            list->Close();
            raw.close();
            whole.close();
        }
        const QString which = waiting ? QStringLiteral("waiting") : QStringLiteral("called");
        report(QStringLiteral("%1: open + first screen (%2 rows)").arg(which).arg(screen), name, oOpen,
               rOpen);
        report(QStringLiteral("%1: refresh").arg(which), name, oRefresh, rRefresh);
        report(QStringLiteral("%1: first screen, this statement / the one before (both raw)").arg(which),
               name, nowScreen, beforeScreen);
        report(QStringLiteral("%1: full read (%2 rows)").arg(which).arg(rowsAll), name, oAll, rAll);
        if (rowsAll > 0)
            report(QStringLiteral("%1: bytes per row, all read (raw packs its rows too)").arg(which), name,
                   oBytes, rBytes, QStringLiteral("B"));
        if (waiting)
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
            dbwork::sync(lists.shapeFirstLists());
            dbwork::sync(QueueLists::refresh(lists.GUICHE));
            lists.GUICHE->fetchMore(screen - 1);
            out.push_back(ms(Clock::now() - t));
        }
        disconnect(); // no statement of ours holds the index
        return out;
    }

    void startup(const QString& name, const QString& conn)
    {
        // Without its index the list read before the first activation sorts
        // every waiting ticket of its queue type, of any day.
        const double with = median(startupRounds(conn));
        server.exec(conn, "alter index GUICHELISTA_TIPO_SEM_DIA inactive");
        const double without = median(startupRounds(conn));
        server.exec(conn, "alter index GUICHELISTA_TIPO_SEM_DIA active");
        report(QStringLiteral("start-up, first screen: with / without GUICHELISTA_TIPO_SEM_DIA"), name, with,
               without);
    }

    // A call through the window against one by hand, turn about.
    void calls(const QString& name, const QString& conn)
    {
        PanelListener panel;
        Station station(conn, server.password(), panel.port());
        TMOXPrincipal* w = station.window.get();
        DataSet* guiche = w->GUICHE;
        // Its commit has returned when the call's workflow says the call is
        // recorded; the list is read anew after that.
        auto* workflow = w->findChild<CallWorkflow*>();
        if (!workflow)
            throw std::runtime_error("the window has no call workflow");
        Raw raw(conn, server.password());
        const QByteArray sql = boundedText(guiche);
        const QDate today = QDate::currentDate();
        raw.prepare(sql);
        raw.open(today);
        raw.fetch(screen);

        std::vector<double> oPanel, rPanel, oCommit, rCommit, oList, rList;
        // Ours: the Call button. The list is back when its grid has read
        // its rows.
        auto ours = [&] {
            Clock::time_point committed{}, refreshed{}, panelAt{};
            bool reopened = false;
            auto c1 = QObject::connect(workflow, &CallWorkflow::announcedAndRecorded, [&] {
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
            // The press is over once the call is recorded and the list read
            // anew; the next one is not timed while it still runs.
            while (limit.elapsed() < 10000 && !(gotPanel && reopened && w->settled())) {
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
        // Raw, as the console must call when desks share the database: claim
        // (update, not committed), connect, send, close, commit, read the
        // list anew. And, for the figure beside it, announcing first.
        std::vector<double> aPanel;
        auto plain = [&](bool claimFirst) {
            const qint32 indice = raw.lastIndice();
            const auto r0 = Clock::now();
            if (claimFirst)
                raw.call(indice, false);
            sendRaw(panel.port(), QByteArrayLiteral("01000001CON"));
            if (claimFirst)
                raw.commit();
            else
                raw.call(indice);
            const auto rCommitted = Clock::now();
            raw.open(today);
            raw.fetch(screen);
            const auto rRefreshed = Clock::now();
            Clock::time_point rPanelAt;
            if (!panel.next(&rPanelAt, 5000))
                throw std::runtime_error("the raw message did not arrive");
            if (claimFirst) {
                rPanel.push_back(ms(rPanelAt - r0));
                rCommit.push_back(ms(rCommitted - r0));
                rList.push_back(ms(rRefreshed - r0));
            } else {
                aPanel.push_back(ms(rPanelAt - r0));
            }
            // The window reads its list anew on the change notice of that
            // call; that is over before the next press is timed.
            Station::settle(1100);
        };
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                ours();
                plain(true);
            } else {
                plain(true);
                ours();
            }
            plain(false);
        }
        report(QStringLiteral("press -> last byte at the panel (raw claims first)"), name, oPanel, rPanel);
        report(QStringLiteral("press -> last byte at the panel (raw announces first, for comparison)"), name,
               oPanel, aPanel);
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
// The hand-over alone: an empty piece of work asked of the database thread
// and its reply on the window's thread, against the least a queued call
// needs: a thread waiting on a condition variable for a queue of functions,
// the reply posted to the window's event loop.

class PlainHop {
public:
    PlainHop() : m_thread([this] { loop(); }) {}
    ~PlainHop()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_cv.notify_one();
        m_thread.join();
    }
    void post(std::function<void()> f)
    {
        {
            std::lock_guard lock(m_mutex);
            m_queue.push_back(std::move(f));
        }
        m_cv.notify_one();
    }

private:
    void loop()
    {
        for (;;) {
            std::function<void()> f;
            {
                std::unique_lock lock(m_mutex);
                m_cv.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty())
                    return;
                f = std::move(m_queue.front());
                m_queue.pop_front();
            }
            f();
        }
    }
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::deque<std::function<void()>> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

void handover(int rounds)
{
    constexpr int kHops = 2000;
    QObject context;
    PlainHop plain;
    auto oursBatch = [&context]() -> dbwork::Task<> {
        for (int i = 0; i < kHops; ++i) {
            auto hop = dbwork::async(&context, [] {});
            co_await hop;
        }
    };
    auto plainBatch = [&] {
        QEventLoop loop;
        int left = kHops;
        std::function<void()> next;
        next = [&] {
            if (left-- == 0) {
                loop.quit();
                return;
            }
            plain.post([&] { QMetaObject::invokeMethod(&context, next, Qt::QueuedConnection); });
        };
        next();
        loop.exec();
    };
    std::vector<double> ours, raw;
    for (int r = 0; r < rounds; ++r) {
        auto timed = [](std::vector<double>& out, auto&& fn) {
            const auto t = Clock::now();
            fn();
            out.push_back(ms(Clock::now() - t) / kHops);
        };
        auto runOurs = [&] { dbwork::sync(oursBatch()); };
        if (r % 2 == 0) {
            timed(ours, runOurs);
            timed(raw, plainBatch);
        } else {
            timed(raw, plainBatch);
            timed(ours, runOurs);
        }
    }
    report(QStringLiteral("hand-over to the database thread and back (empty work)"), QStringLiteral("-"),
           ours, raw);
}

// ---------------------------------------------------------------------------
// Databases.

void addQueueTypes(TestServer& s, const QString& conn)
{
    s.exec(conn, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
    s.exec(conn, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (2, 'EXAMES', 'EXA', 2)");
}

// A stress day: every ticket of the day still waiting.
QString dayDatabase(TestServer& s, const QString& name, int tickets)
{
    const QString conn = s.newDatabase(name);
    addQueueTypes(s, conn);
    if (tickets <= 100000) {
        s.insertTodaysTickets(conn, tickets);
        return conn;
    }
    s.exec(conn, "alter trigger GUICHELISTA_AVISO inactive");
    {
        Raw raw(conn, s.password());
        raw.execute(QStringLiteral("execute block as declare n integer = 1; declare dia timestamp; begin "
                                   "dia = cast(current_date as timestamp); while (:n <= %1) do begin "
                                   "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, "
                                   "DATAUSER1) values (:n, :dia, 1, :n, 'N', dateadd(:n * 100 millisecond to "
                                   ":dia)); n = :n + 1; end end")
                        .arg(tickets)
                        .toLatin1());
    }
    s.exec(conn, "alter trigger GUICHELISTA_AVISO active");
    return conn;
}

// A real day's end: all but the last `waiting` tickets called, one in ten
// of them not come.
QString dayEndDatabase(TestServer& s, const QString& name, int tickets, int waiting = 100)
{
    const QString conn = dayDatabase(s, name, tickets);
    s.exec(conn, "alter trigger GUICHELISTA_AVISO inactive");
    s.exec(conn,
           "update GUICHELISTA set STATUS = iif(mod(SENHA, 10) = 0, '2', '1'), NR_GUICHE_CHAMOU = '1', "
           "DATAUSER2 = dateadd(60 second to DATAUSER1) where SENHA <= ?",
           {tickets - waiting});
    s.exec(conn, "alter trigger GUICHELISTA_AVISO active");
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
        "ours / raw, with the interquartile range of those ratios in brackets. Where a time has a target "
        "instead of a yardstick, the raw column holds the target; a growth has no yardstick.\n\n",
        rounds);
    std::printf("| measure | database | ours | raw | ratio |\n|---|---|---:|---:|---:|\n");
    for (const Line& l : g_lines) {
        if (l.kind == Kind::Target) {
            std::printf("| %s | %s | %.2f %s | target %.0f %s | %s |\n", qPrintable(l.what), qPrintable(l.db),
                        l.ours, qPrintable(l.unit), l.raw, qPrintable(l.unit),
                        l.ours <= l.raw ? "within" : "OVER");
            continue;
        }
        if (l.kind == Kind::Growth) {
            std::printf("| %s | %s | %.2f %s | from %.2f %s | +%.2f %s |\n", qPrintable(l.what),
                        qPrintable(l.db), l.ours, qPrintable(l.unit), l.raw, qPrintable(l.unit), l.ratio,
                        qPrintable(l.unit));
            continue;
        }
        QString ratio = l.raw > 0 ? QString::number(l.ratio, 'f', 2) : QStringLiteral("–");
        if (l.raw > 0 && l.q1 >= 0)
            ratio += QStringLiteral(" (%1–%2)").arg(l.q1, 0, 'f', 2).arg(l.q3, 0, 'f', 2);
        const QString raw =
            l.raw > 0 ? QStringLiteral("%1 %2").arg(l.raw, 0, 'f', 2).arg(l.unit) : QStringLiteral("–");
        std::printf("| %s | %s | %.2f %s | %s | %s |\n", qPrintable(l.what), qPrintable(l.db), l.ours,
                    qPrintable(l.unit), qPrintable(raw), qPrintable(ratio));
    }
}

// The console's own process: the window on `conn` with its first screen,
// then with the whole list read. Prints both resident sizes in KiB.
qint64 peakResidentKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return 0;
}

// Resident with the first screen, with every row, and at the highest while
// the whole list is read anew as a change notice reads it (the station on
// its last row), the peak counted from the moment before (clear_refs 5).
int residentChild(const QString& conn, const QString& password)
{
    PanelListener panel;
    Station s(conn, password, panel.port());
    malloc_trim(0);
    const qint64 first = residentKiB();
    s.window->GUICHE->MoveTo(std::numeric_limits<int>::max());
    Station::settle();
    malloc_trim(0);
    const qint64 all = residentKiB();
    {
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        if (clear.open(QIODevice::WriteOnly))
            clear.write("5");
    }
    dbwork::sync(QueueLists::reopenFollowing(s.window->GUICHE));
    Station::settle();
    std::printf("%lld %lld %d %lld\n", first, all, s.window->GUICHE->fetchedCount(), peakResidentKiB());
    return 0;
}

void resident(TestServer& server, const std::vector<std::pair<QString, QString>>& databases)
{
    double base = 0;
    for (const auto& [name, conn] : databases) {
        // Three windows, each in a process of its own: the one in the middle
        // by its peak while read anew.
        std::vector<QList<QByteArray>> runs;
        for (int round = 0; round < 3; ++round) {
            QProcess p;
            p.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--resident"), conn, server.password()});
            if (!p.waitForFinished(120000) || p.exitCode() != 0)
                throw std::runtime_error("the window's own process failed: " +
                                         p.readAllStandardError().toStdString());
            runs.push_back(p.readAllStandardOutput().trimmed().split(' '));
        }
        auto peakRatio = [](const QList<QByteArray>& v) {
            const double rows = v.value(1).toDouble() - v.value(0).toDouble();
            return rows > 0 ? (v.value(3).toDouble() - v.value(0).toDouble()) / rows : 0.0;
        };
        std::sort(runs.begin(), runs.end(),
                  [&](const auto& a, const auto& b) { return peakRatio(a) < peakRatio(b); });
        const QList<QByteArray>& v = runs[1];
        const double first = v.value(0).toDouble() / 1024, all = v.value(1).toDouble() / 1024;
        report(
            QStringLiteral("resident at the peak of reading all %1 rows anew / the rows' own (range %2–%3)")
                .arg(QString::fromLatin1(v.value(2)))
                .arg(peakRatio(runs.front()), 0, 'f', 2)
                .arg(peakRatio(runs.back()), 0, 'f', 2),
            name, v.value(3).toDouble() / 1024 - first, all - first, QStringLiteral("MiB"));
        if (base == 0)
            base = first;
        reportGrowth(QStringLiteral("resident, window with first screen (from: the same at 5k)"), name, first,
                     base, QStringLiteral("MiB"));
        reportGrowth(QStringLiteral("resident, window with all %1 rows (from: first screen)")
                         .arg(QString::fromLatin1(v.value(2))),
                     name, all, first, QStringLiteral("MiB"));
    }
}

// ---------------------------------------------------------------------------
// Scale: many stations following one server while a desk calls.

// Stations of one process: each line "seen STATION NS" says when a station's
// shown list had been read anew (its rows on the grid), in steady-clock
// nanoseconds, which every process of the machine shares.
int followChild(const QString& conn, const QString& password, int count, int tab, int first)
{
    PanelListener panel;
    std::vector<std::unique_ptr<Station>> stations;
    for (int i = 0; i < count; ++i) {
        stations.push_back(std::make_unique<Station>(conn, password, panel.port()));
        TMOXPrincipal* w = stations.back()->window.get();
        if (tab != 0)
            w->PageControl1->setCurrentIndex(tab);
        DataSet* shown = tab == 0 ? w->GUICHE : w->JACHAMADOS;
        const int id = first + i;
        QObject::connect(shown, &DataSet::opened, shown, [id, shown] {
            QMetaObject::invokeMethod(
                shown,
                [id] {
                    std::printf("seen %d %lld\n", id,
                                qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                           Clock::now().time_since_epoch())
                                           .count()));
                    std::fflush(stdout);
                },
                Qt::QueuedConnection);
        });
    }
    std::printf("ready\n");
    std::fflush(stdout);
    // "press": every station presses Call on its first ticket at once, and
    // says when each box came up ("box STATION NS"). The end of the input
    // ends the process.
    int pressing = -1;
    g_prompts.shown = [&pressing] {
        if (pressing >= 0)
            std::printf(
                "box %d %lld\n", pressing,
                qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                           .count()));
        std::fflush(stdout);
    };
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, qApp, [&] {
        char line[64];
        const ssize_t n = ::read(STDIN_FILENO, line, sizeof line);
        if (n <= 0) {
            QCoreApplication::quit();
            return;
        }
        for (int i = 0; i < count; ++i) {
            pressing = first + i;
            std::printf(
                "press %d %lld\n", pressing,
                qint64(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
                           .count()));
            stations[size_t(i)]->window->Chamada->click();
        }
        pressing = -1;
    });
    QCoreApplication::exec();
    // Boxes other than the refusals of a burst say why a station did not
    // follow; they go with the parent's output.
    QStringList others;
    for (const QString& text : g_prompts.log)
        if (!text.contains(QStringLiteral("por outra estação")))
            others << text;
    if (!others.isEmpty())
        std::fprintf(stderr, "stations %d-%d showed: %s\n", first, first + count - 1,
                     qPrintable(others.join(QStringLiteral(" | "))));
    return 0;
}

qint64 cpuTicks(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = f.readAll();
    // Fields after the command's closing parenthesis: utime is the 14th of
    // the line, stime the 15th.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

struct Desk {
    Raw raw;
    Desk(const QString& conn, const QString& password) : raw(conn, password) {}
    // Calls ticket `senha` of queue type 1 today, committed.
    void call(int senha)
    {
        raw.execute(
            QStringLiteral("update GUICHELISTA set STATUS = '1', DATAUSER2 = current_timestamp, "
                           "NR_GUICHE_CHAMOU = '9' where DATA = current_date and GUICHE = 1 and SENHA = %1")
                .arg(senha)
                .toLatin1());
    }
};

// `stations` consoles, each in a process of its own as at a reception (and
// because the Firebird 3 client, with several attachments of one process
// attaching and listening for notices at once, was seen to hang in
// queEvents), on tab `tab`; a desk calls the day's tickets from
// `firstSenha` on, one every `intervalMs`.
void scale(TestServer& server, const QString& name, const QString& conn, int stations, int tab,
           int firstSenha, int calls, bool burst = false)
{
    constexpr int kPerProcess = 1;
    constexpr int kIntervalMs = 2000;
    // Stations come up ten at a time, as a reception's are switched on over
    // the morning: sixty windows opening their lists in one instant would
    // measure the start-up, and hold some past the bound of a call.
    constexpr int kWave = 10;
    std::vector<std::unique_ptr<QProcess>> children;
    std::vector<std::vector<qint64>> seen(static_cast<size_t>(stations));
    int ready = 0;
    auto drain = [&] {
        for (auto& p : children) {
            while (p->canReadLine()) {
                const QList<QByteArray> f = p->readLine().trimmed().split(' ');
                if (f.value(0) == "ready")
                    ++ready;
                else if (f.value(0) == "seen" && f.size() == 3)
                    seen[size_t(f[1].toInt())].push_back(f[2].toLongLong());
            }
        }
    };
    auto wait = [&](int msTotal, const std::function<bool()>& done) {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < msTotal && !(done && done())) {
            for (auto& p : children)
                p->waitForReadyRead(2);
            drain();
        }
    };
    for (int first = 0; first < stations; first += kPerProcess) {
        auto p = std::make_unique<QProcess>();
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--follow"), conn, server.password(),
                  QString::number(std::min(kPerProcess, stations - first)), QString::number(tab),
                  QString::number(first)});
        children.push_back(std::move(p));
        if (int(children.size()) % kWave == 0 || first + kPerProcess >= stations) {
            wait(600000, [&] { return ready == int(children.size()); });
            if (ready != int(children.size()))
                throw std::runtime_error("the stations did not come up");
        }
    }
    wait(1500, {});
    // What the stations cost the server with nothing to follow (the
    // watchdog's questions): the part of a call's cost that is not the call's.
    const qint64 idle0 = cpuTicks(server.pid());
    wait(3 * kIntervalMs, {});
    const double idleMs = double(cpuTicks(server.pid()) - idle0) * 1000.0 / double(sysconf(_SC_CLK_TCK)) / 3;
    Desk desk(conn, server.password());
    std::vector<qint64> committed;
    const qint64 cpu0 = cpuTicks(server.pid());
    for (int k = 0; k < calls; ++k) {
        desk.call(firstSenha + k);
        committed.push_back(
            std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count());
        wait(kIntervalMs, {});
    }
    const double cpuMs = double(cpuTicks(server.pid()) - cpu0) * 1000.0 / double(sysconf(_SC_CLK_TCK));
    // Every desk presses Call on the ticket its list shows first, the same
    // for all: one claim holds, the others are refused with a box.
    std::vector<double> toBox;
    if (burst) {
        std::vector<std::pair<int, qint64>> boxes;
        std::map<int, qint64> presses;
        for (auto& p : children)
            p->write("press\n");
        for (auto& p : children)
            p->waitForBytesWritten(1000);
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 5000 && int(boxes.size()) < stations - 1) {
            for (auto& p : children) {
                p->waitForReadyRead(2);
                while (p->canReadLine()) {
                    const QList<QByteArray> f = p->readLine().trimmed().split(' ');
                    if (f.value(0) == "box" && f.size() == 3)
                        boxes.push_back({f[1].toInt(), f[2].toLongLong()});
                    else if (f.value(0) == "press" && f.size() == 3)
                        presses[f[1].toInt()] = f[2].toLongLong();
                }
            }
        }
        // Each desk from its own press: the desks of one process press one
        // after another, as the desks of one installation never share one.
        for (const auto& b : boxes)
            if (presses.count(b.first))
                toBox.push_back(double(b.second - presses[b.first]) / 1e6);
    }
    for (auto& p : children) {
        p->closeWriteChannel();
        if (!p->waitForFinished(20000))
            p->kill();
    }
    std::vector<double> medians, lasts;
    std::vector<int> missed(static_cast<size_t>(stations));
    for (int k = 0; k < calls; ++k) {
        const qint64 from = committed[size_t(k)];
        const qint64 to = k + 1 < calls ? committed[size_t(k) + 1] : std::numeric_limits<qint64>::max();
        std::vector<double> times;
        for (const auto& st : seen) {
            const auto it = std::find_if(st.begin(), st.end(), [&](qint64 t) { return t > from && t < to; });
            times.push_back(it == st.end() ? double(kIntervalMs) : double(*it - from) / 1e6);
            if (it == st.end())
                ++missed[size_t(&st - seen.data())];
        }
        medians.push_back(median(times));
        lasts.push_back(*std::max_element(times.begin(), times.end()));
    }
    // Which stations fell behind, for reading the "last station" lines.
    QStringList behind;
    for (int i = 0; i < stations; ++i)
        if (missed[size_t(i)] > 0)
            behind << QStringLiteral("%1 (%2 of %3 calls)").arg(i).arg(missed[size_t(i)]).arg(calls);
    if (!behind.isEmpty())
        std::fprintf(stderr, "%s: stations that did not show a call within %d ms: %s\n", qPrintable(name),
                     kIntervalMs, qPrintable(behind.join(QStringLiteral(", "))));
    const QString what =
        QStringLiteral("%1 stations on %2").arg(stations).arg(tab == 0 ? "NA FILA" : "JÁ CHAMADOS");
    const bool big = stations >= 120;
    reportAgainst(QStringLiteral("%1: server CPU per call").arg(what), name, cpuMs / calls, big ? 200 : 300);
    std::fprintf(stderr, "  (of which with no call, per %d ms: %.1f ms)\n", kIntervalMs, idleMs);
    // What a call itself costs: the stations' cost with nothing to follow
    // is paid over the same interval whether a desk calls or not.
    reportAgainst(QStringLiteral("%1: server CPU per call, the idle cost taken off").arg(what), name,
                  cpuMs / calls - idleMs,
                  stations >= 300 ? 150
                  : big           ? 200
                                  : 300);
    reportAgainst(QStringLiteral("%1: idle cost, server CPU per second").arg(what), name,
                  idleMs * 1000.0 / kIntervalMs, 30);
    reportAgainst(QStringLiteral("%1: median station shows the call").arg(what), name, median(medians), 300);
    reportAgainst(QStringLiteral("%1: last station shows the call (IQR %2–%3 ms)")
                      .arg(what)
                      .arg(quantile(lasts, 0.25), 0, 'f', 0)
                      .arg(quantile(lasts, 0.75), 0, 'f', 0),
                  name, median(lasts), 300);
    if (burst) {
        reportAgainst(QStringLiteral("%1 desks press at once: %2 refused, median one's box after its press")
                          .arg(stations)
                          .arg(toBox.size()),
                      name, median(toBox), 50);
        reportAgainst(
            QStringLiteral("%1 desks press at once: last refused one's box after its press").arg(stations),
            name, toBox.empty() ? 0 : *std::max_element(toBox.begin(), toBox.end()), 50);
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
    // --part handover|lists|memory|calls|propagation|scale|priority|startup: only that part (for working on
    // it); with scale, --stations N: only that many stations, and --only "waiting today" (called, day's end,
    // burst, 500k today): only that run.
    const qsizetype partAt = args.indexOf(QStringLiteral("--part"));
    const QString part = partAt >= 0 && partAt + 1 < args.size() ? args[partAt + 1] : QString();
    auto runs = [&part](const char* name) { return part.isEmpty() || part == QLatin1String(name); };
    setPrompts(&g_prompts);
    if (args.size() == 4 && args[1] == u"--resident")
        return residentChild(args[2], args[3]);
    if (args.size() == 7 && args[1] == u"--follow")
        return followChild(args[2], args[3], args[4].toInt(), args[5].toInt(), args[6].toInt());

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
        if (runs("handover"))
            handover(rounds);
        // The largest stress day, built once for the parts that read it.
        QString t500k;
        auto day500k = [&] {
            if (t500k.isEmpty())
                t500k = dayDatabase(*server, QStringLiteral("t500k"), 500000);
            return t500k;
        };
        if (runs("lists")) {
            std::vector<std::pair<QString, QString>> days = databases;
            days.insert(days.begin() + 2, {QStringLiteral("500k today"), day500k()});
            days.push_back(
                {QStringLiteral("5k day's end"), dayEndDatabase(*server, QStringLiteral("e5k"), 5000)});
            days.push_back(
                {QStringLiteral("50k day's end"), dayEndDatabase(*server, QStringLiteral("e50k"), 50000)});
            for (const auto& [name, conn] : days)
                for (const bool waiting : {true, false})
                    bench.lists(name, conn, waiting);
        }
        if (runs("memory"))
            resident(*server, databases);
        for (const auto& [name, conn] : databases)
            if (runs("calls"))
                bench.calls(name, conn);
        for (const auto& [name, conn] : databases)
            if (runs("propagation"))
                bench.propagation(name, conn);
        if (runs("scale")) {
            // Fresh days, so the desk's calls are the only ones: a stress day
            // and real days' ends, where the desk calls the last 100.
            const int calls = std::max(7, rounds);
            const QString stress = dayDatabase(*server, QStringLiteral("s50k"), 50000);
            const QString end50k = dayEndDatabase(*server, QStringLiteral("se50k"), 50000, 100);
            const QString end5k = dayEndDatabase(*server, QStringLiteral("se5k"), 5000, 100);
            int next = 1, nextEnd = 50000 - 99, nextEnd5k = 5000 - 99;
            // --stations N: only that many, on both days of 50,000 and both lists.
            const qsizetype stationsAt = args.indexOf(QStringLiteral("--stations"));
            std::vector<int> counts{1, 10, 60};
            if (stationsAt >= 0 && stationsAt + 1 < args.size())
                counts = {std::max(1, args[stationsAt + 1].toInt())};
            // --only "waiting today" (or called, day's end, burst): that run alone.
            const qsizetype onlyAt = args.indexOf(QStringLiteral("--only"));
            const QString only = onlyAt >= 0 && onlyAt + 1 < args.size() ? args[onlyAt + 1] : QString();
            for (const int tab : {0, 1})
                for (const int n : counts) {
                    if (!only.isEmpty()) {
                        const QString list = tab == 0 ? QStringLiteral("waiting") : QStringLiteral("called");
                        if (only == list + QStringLiteral(" today"))
                            scale(*server, QStringLiteral("50k today"), stress, n, tab, next, calls);
                        else if (only == list + QStringLiteral(" day's end"))
                            scale(*server, QStringLiteral("50k day's end"), end50k, n, tab, nextEnd, calls);
                        else if (tab == 0 && only == QLatin1String("500k today"))
                            scale(*server, QStringLiteral("500k today"),
                                  dayDatabase(*server, QStringLiteral("s500k"), 500000), n, tab, 1, calls);
                        next += calls;
                        nextEnd += calls;
                        continue;
                    }
                    scale(*server, QStringLiteral("50k today"), stress, n, tab, next, calls);
                    next += calls;
                    scale(*server, QStringLiteral("50k day's end"), end50k, n, tab, nextEnd, calls);
                    nextEnd += calls;
                }
            if (stationsAt < 0 && only.isEmpty()) {
                for (const int tab : {0, 1}) {
                    scale(*server, QStringLiteral("5k day's end"), end5k, 120, tab, nextEnd5k, calls);
                    nextEnd5k += calls;
                }
                // The largest stress day: the first screen of a day ten
                // times longer costs the stations no more.
                scale(*server, QStringLiteral("500k today"),
                      dayDatabase(*server, QStringLiteral("s500k"), 500000), 60, 0, 1, calls);
            }
            if (only.isEmpty() || only == "burst")
                scale(*server, QStringLiteral("50k day's end"), end50k, stationsAt < 0 ? 60 : counts.front(),
                      0, nextEnd, calls, true);
        }
        if (runs("priority")) {
            // Days of their own: one ticket in twenty is priority, one in a
            // hundred of them aged 80 or more, spread over the day.
            QTemporaryDir onDir;
            {
                QFile f(onDir.filePath(QStringLiteral("config.ini")));
                if (!f.open(QIODevice::WriteOnly) || f.write("[chamador]\nprioridade=S\n") < 0)
                    throw std::runtime_error("cannot write the priority settings");
            }
            const IniFile on(onDir.path(), QStringLiteral("config.ini"));
            auto mark = [&](const QString& conn) {
                server->exec(conn, "alter trigger GUICHELISTA_AVISO inactive");
                server->exec(conn,
                             "update GUICHELISTA set PRIORIDADE = 'S', NIVEL_PRIORIDADE = iif(mod(SENHA, "
                             "100) = 0, 2, 1) where mod(SENHA, 20) = 0 and DATA = current_date");
                server->exec(conn, "alter trigger GUICHELISTA_AVISO active");
                return conn;
            };
            auto unranked = [&](const QString& conn) {
                server->exec(conn, "drop index GUICHELISTA_LISTA_PRIOR");
                server->exec(conn, "drop index GUICHELISTA_LISTA_TIPO_PRIOR");
                return conn;
            };
            const QString today = mark(dayDatabase(*server, QStringLiteral("p50k"), 50000));
            const QString end = mark(dayEndDatabase(*server, QStringLiteral("pe50k"), 50000));
            bench.priority(QStringLiteral("50k today"), today, on);
            bench.priority(QStringLiteral("50k day's end"), end, on);
            bench.priority(QStringLiteral("50k today, no ranked index"), unranked(today), on);
            bench.priority(QStringLiteral("50k day's end, no ranked index"), unranked(end), on);
        }
        bench.disconnect();
        if (runs("startup")) {
            bench.startup(databases[2].first, databases[2].second);
            bench.startup(QStringLiteral("500k today"), day500k());
        }
        printTable(rounds);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_fila: %s\n", e.what());
        return 1;
    }
    setPrompts(nullptr);
    return 0;
}
