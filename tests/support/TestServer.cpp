#include "tests/support/TestServer.h"
#include "data/fb/ConnectionParams.h"

#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/InTransaction.h"
#include "data/fb/SqlScript.h"
#include "data/fb/Statement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>

#ifndef FILA_SCHEMA_SQL
#error "FILA_SCHEMA_SQL must name schema/fila.sql"
#endif
#ifndef FILA_FBSERVER_SCRIPT
#error "FILA_FBSERVER_SCRIPT must name tests/fixture/fbserver.sh"
#endif

// ---------------------------------------------------------------------------

SqlSession::SqlSession(const QString& connectionString, const QString& user, const QString& password)
    : m_db(std::make_unique<Database>())
{
    // The connection is opened in the constructor, so a wrong password or an absent server shows
    // when the session is made and not at its first statement.
    m_db->DatabaseName = connectionString;
    m_db->Params = {QStringLiteral("user_name=") + user, QStringLiteral("password=") + password};
    m_db->Open();
}

// Defined here because the header only declares Database: the unique_ptr needs the complete type
// to delete it.
SqlSession::~SqlSession() = default;

Database& SqlSession::database()
{
    return *m_db;
}

void SqlSession::exec(const QString& sql, const QVariantList& params)
{
    // The statement lives inside the lambda, so it is gone before inTransaction() goes on to end
    // the transaction it was prepared in.
    inTransaction(*m_db, [&](Transaction& tr) {
        Statement st(m_db.get(), tr.handle(), sql);
        st.execute(tr.handle(), params);
    });
}

QList<QVariantList> SqlSession::rows(const QString& sql, const QVariantList& params)
{
    return inTransaction(*m_db, [&](Transaction& tr) {
        Statement st(m_db.get(), tr.handle(), sql);
        // The rows are copied out before the cursor closes, so the result stays usable after the
        // transaction has ended. The same row buffer serves each fetch.
        st.openCursor(tr.handle(), params);
        QList<QVariantList> out;
        QVector<QVariant> row;
        while (st.fetch(&row))
            out << row;
        st.closeCursor();
        return out;
    });
}

QVariant SqlSession::scalar(const QString& sql, const QVariantList& params)
{
    // The whole result is read before its first value is taken, so a query over a large table
    // should limit itself.
    const QList<QVariantList> r = rows(sql, params);
    if (r.isEmpty() || r.first().isEmpty())
        return QVariant();
    return r.first().first();
}

void SqlSession::runScript(const QString& scriptText)
{
    // Each statement is committed before the next one runs, because Firebird does not let a table
    // be filled in the transaction that creates it. When one fails, those before it stay in the
    // database.
    for (const QString& statement : splitSqlScript(scriptText)) {
        try {
            exec(statement);
        } catch (const AppError& e) {
            // Rethrown as a plain AppError with the statement's text, since the server's message
            // alone does not tell which part of the script failed.
            throw AppError(QStringLiteral("%1\nin statement:\n%2").arg(e.text(), statement));
        }
    }
}

// ---------------------------------------------------------------------------

QString TestServer::schemaScript()
{
    QFile f(QStringLiteral(FILA_SCHEMA_SQL));
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("Cannot read the schema %1").arg(f.fileName()));
    return QString::fromUtf8(f.readAll());
}

TestServer& TestServer::instance()
{
    // Made at the first call and never deleted. When the lambda throws, the static stays
    // uninitialised and the next call tries again.
    static TestServer* shared = [] {
        const QString dir = qEnvironmentVariable("FILA_TEST_SERVER_DIR");
        if (dir.isEmpty())
            throw AppError(QStringLiteral("FILA_TEST_SERVER_DIR is not set: run the test through ctest, "
                                          "which starts the fixture fbserver"));
        return new TestServer(dir);
    }();
    return *shared;
}

std::unique_ptr<TestServer> TestServer::startPrivate(const QString& dir)
{
    QProcess p;
    // Error output is merged into standard output so that readAll() below puts both in the
    // exception.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(FILA_FBSERVER_SCRIPT), {QStringLiteral("start"), dir});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw AppError(
            QStringLiteral("fbserver.sh start %1 failed: %2").arg(dir, QString::fromLocal8Bit(p.readAll())));
    // The constructor reads the server.env the script has just written; owned makes the destructor
    // stop this server.
    return std::make_unique<TestServer>(dir, true);
}

TestServer::TestServer(QString dir, bool owned) : m_dir(QDir(dir).absolutePath()), m_owned(owned)
{
    readEnv();
}

TestServer::~TestServer()
{
    // A server the test has already stopped has no pid and is left alone. An exception leaving a
    // destructor would end the program, hence the catch.
    if (m_owned && running()) {
        try {
            stop();
        } catch (...) {
            // fbserver.sh stop of the CTest fixture is the last resort.
        }
    }
}

void TestServer::readEnv()
{
    QFile f(m_dir + QStringLiteral("/server.env"));
    if (!f.open(QIODevice::ReadOnly))
        throw AppError(QStringLiteral("No test server in %1 (server.env missing)").arg(m_dir));
    // Cleared first because the file is read again after a stop: without a PID line m_pid must end
    // as 0, which is what running() tests.
    m_port = 0;
    m_pid = 0;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const QString line = QString::fromUtf8(raw).trimmed();
        // Split at the first '=' so that a value may contain more of them: PASSWORD=a=b gives
        // "a=b". Lines without one, such as the empty last line, are skipped.
        const qsizetype eq = line.indexOf(u'=');
        if (eq < 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == u"PORT")
            m_port = value.toInt();
        else if (key == u"PASSWORD")
            m_password = value;
        else if (key == u"PID")
            m_pid = value.toLongLong();
    }
    // The pid is not required here, as a stopped server has none.
    if (m_port == 0 || m_password.isEmpty())
        throw AppError(QStringLiteral("Incomplete %1").arg(f.fileName()));
}

void TestServer::runFixture(const QString& command)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(FILA_FBSERVER_SCRIPT), {command, m_dir});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw AppError(QStringLiteral("fbserver.sh %1 %2 failed: %3")
                           .arg(command, m_dir, QString::fromLocal8Bit(p.readAll())));
    // Stopping and resuming change the pid, so the fields are refreshed before the caller goes on.
    readEnv();
}

void TestServer::stop()
{
    runFixture(QStringLiteral("stop"));
}

void TestServer::start()
{
    // A server's first start uses the script's "start" command, in startPrivate(); this one brings
    // back a server that already has its folder.
    runFixture(QStringLiteral("resume"));
}

QString TestServer::connectionString(const QString& filePath) const
{
    return QStringLiteral("localhost/%1:%2").arg(m_port).arg(QFileInfo(filePath).absoluteFilePath());
}

namespace {
QString programName()
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
    return program.isEmpty() ? QStringLiteral("test") : program;
}
} // namespace

QString TestServer::databasePath(const QString& name) const
{
    // For example newDatabase("totem") in the program tst_totem gives db/tst_totem-totem.fdb below
    // the server's folder.
    return m_dir + QStringLiteral("/db/") + programName() + u'-' + name + QStringLiteral(".fdb");
}

QString TestServer::newEmptyDatabase(const QString& name)
{
    return createDatabaseFile(databasePath(name));
}

QString TestServer::createDatabaseFile(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Returns false without harm when there is no earlier file.
    QFile::remove(path);
    const QString conn = connectionString(path);

    // Passed to the free function of the same name; the leading :: on that call keeps it from
    // resolving to this member.
    ConnectionParams params;
    params.user = QStringLiteral("SYSDBA");
    params.password = m_password;
    params.pageSize = 8192;
    // Throwaway files: commits need not wait for the disk, which makes the
    // schema and each test's statements several times quicker.
    params.forcedWrites = false;
    ::createDatabaseFile(conn, params);
    return conn;
}

QString TestServer::newDatabase(const QString& name)
{
    const QString conn = newEmptyDatabase(name);
    // The temporary session lasts to the end of this statement, so the script runs over one
    // connection, closed before the caller gets the string.
    session(conn)->runScript(schemaScript());
    return conn;
}

std::unique_ptr<SqlSession> TestServer::session(const QString& connectionString) const
{
    return std::make_unique<SqlSession>(connectionString, QStringLiteral("SYSDBA"), m_password);
}

void TestServer::exec(const QString& connectionString, const QString& sql, const QVariantList& params)
{
    // Connects anew for each call; a test with many statements can keep a session() instead.
    session(connectionString)->exec(sql, params);
}

QList<QVariantList> TestServer::rows(const QString& connectionString, const QString& sql,
                                     const QVariantList& params)
{
    return session(connectionString)->rows(sql, params);
}

QVariant TestServer::scalar(const QString& connectionString, const QString& sql, const QVariantList& params)
{
    return session(connectionString)->scalar(sql, params);
}

void TestServer::createUser(const QString& name, const QString& password)
{
    // User names are identifiers and cannot be parameters; tests choose them.
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    // The name goes into the SQL text unquoted, so anything but a plain identifier is refused.
    if (!plain.match(name).hasMatch())
        throw AppError(QStringLiteral("User name not usable in a test: %1").arg(name));
    // Named apart from newDatabase()'s files, so no test's database is
    // replaced by it.
    if (m_scratch.isEmpty())
        m_scratch =
            createDatabaseFile(m_dir + QStringLiteral("/db/") + programName() + QStringLiteral(".admin.fdb"));
    // A quote inside an SQL string is written twice: o'x becomes o''x.
    QString quoted = password;
    quoted.replace(u'\'', QStringLiteral("''"));
    // Users belong to the server and not to one database, so any attachment will do. Both texts
    // are put in by one arg() call, so a %1 in the password is not replaced.
    exec(m_scratch,
         QStringLiteral("CREATE OR ALTER USER %1 PASSWORD '%2' USING PLUGIN Srp").arg(name, quoted));
}

void TestServer::insertTodaysTickets(const QString& connectionString, int count, int guiche)
{
    // Five tables of the ten digits, crossed, give the numbers 0..99999.
    const QString digit = QStringLiteral(
        "(select 0 x from rdb$database union all select 1 from rdb$database union all select 2 from "
        "rdb$database "
        "union all select 3 from rdb$database union all select 4 from rdb$database union all select 5 from "
        "rdb$database union all select 6 from rdb$database union all select 7 from rdb$database union all "
        "select 8 "
        "from rdb$database union all select 9 from rdb$database)");
    // The digits give 0..99999 and the + 1 makes that 1..100000, so a larger count still yields
    // 100000 tickets. Ticket 1 is issued at 00:00:01; from 86400 on the time falls on the next
    // day. The two '?' take guiche first, then count.
    exec(connectionString,
         QStringLiteral(
             "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1) "
             "select n, current_date, ?, n, 'N', dateadd(n second to cast(current_date as timestamp)) "
             "from (select a.x + b.x * 10 + c.x * 100 + d.x * 1000 + e.x * 10000 + 1 as n "
             "from %1 a, %1 b, %1 c, %1 d, %1 e) where n <= ?")
             .arg(digit),
         {guiche, count});
}

void TestServer::grantTables(const QString& connectionString, const QString& user)
{
    for (const char* table : {"GUICHELISTA", "GUICHE"})
        exec(connectionString, QStringLiteral("GRANT ALL ON %1 TO %2").arg(QLatin1String(table), user));
}
