// The programs of an installation stopped by the operating system, as a
// session's end or a service manager stops them: the console and the issuer
// end as on a normal end, and no program holding a secret leaves a core file.
// The real programs run as separate processes, the console from a folder of
// its own with its config.ini, against the test server.
#include "tests/support/StationFolder.h"
#include "tests/support/TestServer.h"
#include "tests/support/XDisplay.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

namespace {

// Core files as large as the system lets a process write, so only the
// program itself can keep from leaving one.
void allowCores(QProcess& p)
{
    // The modifier runs in the child between fork and exec, so the started program inherits the
    // raised limit and the test keeps its own. Raising the soft limit to the hard one needs no
    // privilege; a hard limit of 0 stays 0.
    p.setChildProcessModifier([] {
        rlimit r{};
        getrlimit(RLIMIT_CORE, &r);
        r.rlim_cur = r.rlim_max;
        setrlimit(RLIMIT_CORE, &r);
    });
}

// A program that has ended already has no id, and kill(0, ...) would signal
// this test's whole process group, CTest included.
int signalProgram(const QProcess& p, int signal)
{
    const qint64 pid = p.processId();
    return pid > 0 ? ::kill(pid_t(pid), signal) : -1;
}

// Counts the client connections to the database, leaving out the server's internal ones and the
// one that runs this query. The tests use it both to see that a program has connected and that it
// is gone.
int attachments(const QString& db)
{
    return TestServer::instance()
        .scalar(db, "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 AND "
                    "MON$ATTACHMENT_ID <> CURRENT_CONNECTION")
        .toInt();
}

// True if the program ends by itself within 10 seconds. Otherwise it is killed and waited for, so
// that a hanging program fails its own test without staying connected during the next.
bool finishes(QProcess& p)
{
    if (p.waitForFinished(10000))
        return true;
    p.kill();
    p.waitForFinished();
    return false;
}

} // namespace

// The tests share one server and, except for the last test, one database. Those that check for
// zero attachments at their end let the next wait for "more than zero" see its own program and not
// a leftover.
class tst_stop : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void stopSignalEndsCleanly_data();
    void stopSignalEndsCleanly();
    void stopWhileTheServerDoesNotAnswer();
    void noCoreFiles_data();
    void noCoreFiles();
    void postedStatusOutlivesTheStop();

private:
    TestServer* m_server = nullptr;
    QString m_db;
};

void tst_stop::initTestCase()
{
    m_server = &TestServer::instance();
    m_db = m_server->newDatabase(QStringLiteral("stop"));
    m_server->exec(m_db,
                   "INSERT INTO GUICHE (INDICE, NOME, APELIDO, GUICHE) VALUES (1, 'CONSULTA', 'CON', 1)");
    m_server->insertTodaysTickets(m_db, 5);
}

void tst_stop::stopSignalEndsCleanly_data()
{
    QTest::addColumn<bool>("console"); // else the issuer
    QTest::addColumn<int>("signal");
    // The client library's own handlers failed some stops and not others.
    for (int run = 1; run <= 3; ++run) {
        QTest::addRow("console, SIGTERM, run %d", run) << true << SIGTERM;
        QTest::addRow("console, SIGINT, run %d", run) << true << SIGINT;
    }
    QTest::newRow("issuer, SIGTERM") << false << SIGTERM;
    QTest::newRow("issuer, SIGINT") << false << SIGINT;
    // A login that ends, a terminal closed.
    QTest::newRow("console, SIGHUP") << true << SIGHUP;
    QTest::newRow("issuer, SIGHUP") << false << SIGHUP;
}

void tst_stop::stopSignalEndsCleanly()
{
    QFETCH(bool, console);
    QFETCH(int, signal);

    StationFolder station(QStringLiteral(MOX_PATH), m_db, m_server->password());
    QProcess p;
    p.setWorkingDirectory(station.dir.path());
    allowCores(p);
    if (console) {
        p.start(station.program(), {});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(attachments(m_db) > 0, 20000);
    } else {
        p.start(QStringLiteral(EMISSOR_PATH),
                {"--database", m_db, "--password-stdin", "--type", "1", "--every", "30"});
        QVERIFY(p.waitForStarted());
        p.write(m_server->password().toUtf8() + '\n');
        p.closeWriteChannel();
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("senha"), 20000);
    }
    // Its window up and its lists read: the moment a stop usually comes.
    QTest::qWait(300);
    QCOMPARE(signalProgram(p, signal), 0);

    QVERIFY2(finishes(p), "still running 10 s after the signal");
    QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(p.readAllStandardError()));
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(station.cores(), QStringList());
    // It disconnected on its way out.
    QTRY_COMPARE(attachments(m_db), 0);
}

void tst_stop::stopWhileTheServerDoesNotAnswer()
{
    // A "server" that takes the connection and never says a word: the
    // console's start-up waits in its connection attempt.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> held;
    connect(&silent, &QTcpServer::newConnection, this, [&] { held << silent.nextPendingConnection(); });
    StationFolder station(QStringLiteral(MOX_PATH),
                          QStringLiteral("127.0.0.1/%1:/nada.fdb").arg(silent.serverPort()),
                          m_server->password());
    QProcess p;
    p.setWorkingDirectory(station.dir.path());
    p.start(station.program(), {});
    QVERIFY(p.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(!held.isEmpty(), 20000);
    QTest::qWait(300);

    QCOMPARE(signalProgram(p, SIGTERM), 0);
    QVERIFY2(finishes(p), "still running 10 s after the signal");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
}

void tst_stop::noCoreFiles_data()
{
    QTest::addColumn<QString>("program");
    // "MOX" is a mark for the copy in the station's folder; the other two rows hold the path that
    // is started directly.
    QTest::newRow("console") << "MOX";
    QTest::newRow("issuer") << EMISSOR_PATH;
    QTest::newRow("encoder") << CODIFICADOR_PATH;
}

void tst_stop::noCoreFiles()
{
    QFETCH(QString, program);

    // Whether this machine writes core files where a test can see them.
    {
        QTemporaryDir dir;
        QProcess sleeper;
        sleeper.setWorkingDirectory(dir.path());
        allowCores(sleeper);
        sleeper.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(sleeper.waitForStarted());
        QTest::qWait(100);
        signalProgram(sleeper, SIGABRT);
        QVERIFY(finishes(sleeper));
        if (QDir(dir.path()).entryList({QStringLiteral("core*")}, QDir::Files).isEmpty())
            QSKIP(
                "this machine writes no core file into the working folder (kernel.core_pattern, core limit)");
    }

    StationFolder station(QStringLiteral(MOX_PATH), m_db, m_server->password());
    QProcess p;
    p.setWorkingDirectory(station.dir.path());
    allowCores(p);
    if (program == u"MOX") {
        p.start(station.program(), {});
        QVERIFY(p.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(attachments(m_db) > 0, 20000);
    } else if (program == QStringLiteral(EMISSOR_PATH)) {
        p.start(program, {"--database", m_db, "--password-stdin", "--type", "1", "--every", "30"});
        QVERIFY(p.waitForStarted());
        p.write(m_server->password().toUtf8() + '\n');
        QByteArray out;
        QTRY_VERIFY_WITH_TIMEOUT((out += p.readAllStandardOutput()).contains("senha"), 20000);
    } else {
        // Waiting for the secrets on its input.
        p.start(program, {});
        QVERIFY(p.waitForStarted());
        p.write("chave_instalacao=abc\n");
        QTest::qWait(300);
    }
    signalProgram(p, SIGABRT);
    QVERIFY(finishes(p));
    QCOMPARE(p.exitStatus(), QProcess::CrashExit);
    QCOMPARE(station.cores(), QStringList());
    QTRY_COMPARE(attachments(m_db), 0);
}

void tst_stop::postedStatusOutlivesTheStop()
{
    // Keys reach the console only through a real display server.
    XDisplay x;
    if (!x.start())
        QSKIP("needs Xvfb and xdotool");
    const QProcessEnvironment env = x.env();
    auto xdo = [&](const QStringList& args) { return x.xdo(args); };

    const QString db = m_server->newDatabase(QStringLiteral("stop-posted"));
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, NOME, APELIDO, GUICHE) VALUES (1, 'CONSULTA', 'CON', 1)");
    m_server->insertTodaysTickets(db, 3);
    QTcpServer panel;
    QVERIFY(panel.listen(QHostAddress::LocalHost));
    QByteArray announced;
    connect(&panel, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* s = panel.nextPendingConnection();
        connect(s, &QTcpSocket::readyRead, s, [&announced, s] { announced += s->readAll(); });
    });

    StationFolder station(QStringLiteral(MOX_PATH), db, m_server->password(), panel.serverPort());
    QProcess p;
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(station.dir.path());
    p.start(station.program(), {});
    QVERIFY(p.waitForStarted());
    auto stopConsole = qScopeGuard([&] {
        if (p.state() != QProcess::NotRunning) {
            p.kill();
            p.waitForFinished();
        }
    });
    QString window;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(window =
              xdo({"search", "--onlyvisible", "--name", "Controle de Fila - Ordanix"}).section(u'\n', 0, 0))
             .isEmpty(),
        20000);
    xdo({"windowfocus", "--sync", window});
    QTest::qWait(500);

    // The first ticket is called and recorded; then a number is typed into
    // the next one's cell and never posted.
    xdo({"key", "F9"});
    QTRY_VERIFY_WITH_TIMEOUT(!announced.isEmpty(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(
        m_server->scalar(db, "SELECT STATUS FROM GUICHELISTA WHERE SENHA = 1").toString(),
        QStringLiteral("1"), 10000);
    xdo({"type", "--delay", "50", "77"});
    QTest::qWait(300);

    QCOMPARE(signalProgram(p, SIGTERM), 0);
    QVERIFY2(finishes(p), "still running 10 s after the signal");
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(station.cores(), QStringList());
    QCOMPARE(m_server->scalar(db, "SELECT STATUS FROM GUICHELISTA WHERE SENHA = 1").toString(),
             QStringLiteral("1"));
    QCOMPARE(m_server->scalar(db, "SELECT COUNT(*) FROM GUICHELISTA WHERE SENHA = 77 OR SENHA = 7").toInt(),
             0);
    QCOMPARE(m_server->scalar(db, "SELECT COUNT(*) FROM GUICHELISTA WHERE STATUS IS NULL").toInt(), 2);
}

QTEST_MAIN(tst_stop)
#include "tst_stop.moc"
