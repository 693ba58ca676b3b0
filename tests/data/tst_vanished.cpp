// A station that vanishes in the middle of a call, its network gone without
// a word (no reset): the claim it holds on the ticket ends once the database
// server's system gives up on the connection, and other desks can call the
// ticket again. The whole test runs in a network namespace of its own, so
// the server it starts, the probing times it sets and the packets it drops
// touch nothing else on the machine; fila-admin's server commands are run
// there too.
#include "base/IniFile.h"
#include "data/CallClaim.h"
#include "data/fb/DbError.h"
#include "data/fb/DbWorker.h"
#include "data/fb/Statement.h"
#include "tests/support/ListStation.h"
#include "tests/support/TestServer.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <set>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool g_isolated = false; // the namespace could be made (root, or its capabilities)

// The loopback of a new namespace is down.
bool loopbackUp()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return false;
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool ok = ::ioctl(fd, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags |= IFF_UP | IFF_RUNNING;
    ok = ok && ::ioctl(fd, SIOCSIFFLAGS, &ifr) == 0;
    ::close(fd);
    return ok;
}

void setSysctl(const char* name, int value)
{
    QFile f(QStringLiteral("/proc/sys/net/ipv4/") + QLatin1String(name));
    QVERIFY2(f.open(QIODevice::WriteOnly), name);
    QVERIFY(f.write(QByteArray::number(value) + '\n') > 0);
}

// The system's table of this namespace's TCP connections: local and remote
// port, state, and the bytes sent and not yet acknowledged.
struct TcpRow {
    int local = 0;
    int remote = 0;
    QByteArray state;
    int unacknowledged = 0;
};
QList<TcpRow> tcpTable()
{
    QList<TcpRow> out;
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly))
        return out;
    f.readLine();
    while (!f.atEnd()) {
        const QList<QByteArray> cols = f.readLine().simplified().split(' ');
        if (cols.size() < 5)
            continue;
        out << TcpRow{cols[1].split(':').value(1).toInt(nullptr, 16),
                      cols[2].split(':').value(1).toInt(nullptr, 16), cols[3],
                      cols[4].split(':').value(0).toInt(nullptr, 16)};
    }
    return out;
}

// Local ports of the established connections to `port`.
std::set<int> portsTo(int port)
{
    std::set<int> out;
    for (const TcpRow& r : tcpTable())
        if (r.remote == port && r.state == "01")
            out.insert(r.local);
    return out;
}

// Bytes not yet acknowledged on the connection of local port `port`, both ends.
int unacknowledged(int port)
{
    int out = 0;
    for (const TcpRow& r : tcpTable())
        if (r.local == port || r.remote == port)
            out += r.unacknowledged;
    return out;
}

int run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedChannels);
    p.start(program, args);
    if (!p.waitForFinished(20000))
        return -1;
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

} // namespace

class tst_vanished : public QObject {
    Q_OBJECT

private slots:
    void serverSettingsSetAndChecked();
    void claimEndsWhenTheStationVanishes_data();
    void claimEndsWhenTheStationVanishes();
};

void tst_vanished::serverSettingsSetAndChecked()
{
    if (!g_isolated)
        QSKIP("needs a network namespace of its own (root)");
    // A new namespace has the system's defaults: two hours before the first probe.
    QCOMPARE(run(QStringLiteral(FILA_ADMIN_PATH), {QStringLiteral("testar-servidor")}), 2);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("sysctl.d/60-controle-fila.conf"));
    QCOMPARE(run(QStringLiteral(FILA_ADMIN_PATH),
                 {QStringLiteral("preparar-servidor"), QStringLiteral("--arquivo"), file}),
             0);
    QVERIFY(QFile::exists(file));
    QCOMPARE(run(QStringLiteral(FILA_ADMIN_PATH), {QStringLiteral("testar-servidor")}), 0);
    // What the file says is what was applied.
    QFile written(file);
    QVERIFY(written.open(QIODevice::ReadOnly));
    for (const QByteArray& line : written.readAll().split('\n')) {
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> kv = line.split('=');
        QFile proc(QStringLiteral("/proc/sys/") + QString::fromLatin1(kv[0].trimmed()).replace(u'.', u'/'));
        QVERIFY(proc.open(QIODevice::ReadOnly));
        QCOMPARE(proc.readAll().trimmed(), kv[1].trimmed());
    }
}

void tst_vanished::claimEndsWhenTheStationVanishes_data()
{
    // The station goes while its connection is quiet (the server's probes
    // find it gone), or while an answer of the server's is still on its way
    // to it (the server's retransmissions give up).
    QTest::addColumn<bool>("answerInFlight");
    QTest::newRow("connection quiet") << false;
    QTest::newRow("an answer in flight") << true;
}

void tst_vanished::claimEndsWhenTheStationVanishes()
{
    QFETCH(bool, answerInFlight);
    if (!g_isolated)
        QSKIP("needs a network namespace of its own (root)");
    if (QStandardPaths::findExecutable(QStringLiteral("nft")).isEmpty())
        QSKIP("needs nft (nftables)");
    // The database thread, as in the console: work on a dead connection is
    // given up within its bound.
    dbwork::start();
    auto stopWorker = qScopeGuard([] { dbwork::stop(); });
    // The shipped times, scaled down: idle 2 s, then 2 probes 1 s apart; 3
    // retransmissions (0.2 + 0.4 + 0.8 + 1.6 s).
    setSysctl("tcp_keepalive_time", 2);
    setSysctl("tcp_keepalive_intvl", 1);
    setSysctl("tcp_keepalive_probes", 2);
    setSysctl("tcp_retries2", 3);

    QTemporaryDir serverDir;
    std::unique_ptr<TestServer> server = TestServer::startPrivate(serverDir.path());
    const QString conn = server->newDatabase(QStringLiteral("vanished"));
    server->exec(conn, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
    server->insertTodaysTickets(conn, 3);
    std::unique_ptr<SqlSession> otherDesk = server->session(conn);
    // Another desk's try at the ticket. It shares the database thread with
    // the station, whose question to a server that cannot answer it holds
    // the thread until its bound: an answer that does not come in time is
    // no answer yet.
    auto tryToChange = [&]() -> bool {
        try {
            Transaction tr(&otherDesk->database());
            Statement touch(&otherDesk->database(), tr.handle(),
                            QStringLiteral("update GUICHELISTA set STATUS = STATUS where SENHA = 1"));
            try {
                touch.execute(tr.handle(), {});
            } catch (const DbError& e) {
                tr.Rollback();
                if (e.lockConflict())
                    return false;
                throw;
            }
            tr.Rollback();
            return true;
        } catch (const DbError& e) {
            // Given up behind the station's silence (its connection taken
            // down with it): the next try connects again.
            if (e.timedOut() || e.connectionLost())
                return false;
            throw;
        }
    };
    QVERIFY(tryToChange());
    const std::set<int> before = portsTo(server->port());

    QTemporaryDir cfgDir;
    QFile cfg(cfgDir.filePath(QStringLiteral("config.ini")));
    QVERIFY(cfg.open(QIODevice::WriteOnly));
    cfg.close();
    auto station = std::make_unique<Station>(conn, server->password());
    dbwork::sync(station->lists.rebuildDayConditions(IniFile(cfgDir.path(), QStringLiteral("config.ini")),
                                                     QStringLiteral("0"), QDate::currentDate()));
    station->lists.GUICHE->MoveTo(1);
    QObject context;
    auto claim = std::make_unique<CallClaim>(&station->db);
    QCOMPARE(dbwork::sync(claim->claim(&context, station->lists.GUICHE, QDateTime::currentDateTime(),
                                       QVariant(QStringLiteral("5")))),
             CallClaim::Outcome::Claimed);
    // Held: another desk cannot touch the ticket.
    QVERIFY(!tryToChange());

    std::set<int> stationPorts;
    for (int p : portsTo(server->port()))
        if (!before.count(p))
            stationPorts.insert(p);
    QCOMPARE(stationPorts.size(), size_t(1));
    const QString port = QString::number(*stationPorts.begin());
    const QString nft = QStandardPaths::findExecutable(QStringLiteral("nft"));
    QCOMPARE(run(nft, {"add", "table", "inet", "corte"}), 0);
    auto restore = qScopeGuard([&] { run(nft, {"delete", "table", "inet", "corte"}); });
    QCOMPARE(run(nft, {"add", "chain", "inet", "corte", "saida", "{ type filter hook output priority 0; }"}),
             0);
    auto drop = [&](const char* dir) {
        QCOMPARE(run(nft, {"add", "rule", "inet", "corte", "saida", "tcp", dir, port, "drop"}), 0);
    };
    if (answerInFlight) {
        // Nothing reaches the station any more; a question of its own then
        // leaves the server's answer unacknowledged.
        drop("dport");
        Database* db = &station->db;
        dbwork::later([db] {
            Transaction tr(db);
            Statement ask(db, tr.handle(), QStringLiteral("select 1 from RDB$DATABASE"));
            ask.openCursor(tr.handle(), {});
        });
        QTRY_VERIFY(unacknowledged(*stationPorts.begin()) > 0);
        drop("sport");
    } else {
        // Nothing in flight: an answer not yet acknowledged (the station's
        // kernel delays its acknowledgement a little) would take the other road.
        QTRY_COMPARE(unacknowledged(*stationPorts.begin()), 0);
        // From now on the station's packets go nowhere, both ways, without
        // a reset: as a cable pulled or a switch gone.
        drop("sport");
        drop("dport");
    }

    // The server's system gives up on the silent connection, the server ends
    // the attachment, and the claim with it.
    QElapsedTimer cut;
    cut.start();
    QTRY_VERIFY_WITH_TIMEOUT(tryToChange(), 30000);
    qInfo("claim ended %lld ms after the cut", cut.elapsed());

    // The station, cut off, lets go without waiting on its dead connection.
    claim.reset();
    station.reset();
}

int main(int argc, char** argv)
{
    // Before any thread: the namespace is the process's, and every thread
    // and program started later lives in it.
    g_isolated = ::unshare(CLONE_NEWNET) == 0 && loopbackUp();
    QCoreApplication app(argc, argv);
    tst_vanished test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_vanished.moc"
