#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class Database;

// A connection to one database of the test server as one user, standing for
// "another station": every statement runs in a transaction of its own that is
// committed at once, so the program under test sees the change when its lists
// run their queries again. Parameters are positional ('?') or named (:NAME,
// bound in order of appearance). Failures throw DbError / AppError.
class SqlSession {
public:
    SqlSession(const QString& connectionString, const QString& user, const QString& password);
    ~SqlSession();
    SqlSession(const SqlSession&) = delete;
    SqlSession& operator=(const SqlSession&) = delete;

    void exec(const QString& sql, const QVariantList& params = {});
    QList<QVariantList> rows(const QString& sql, const QVariantList& params = {});
    // The first column of the first row; an invalid QVariant when there is none.
    QVariant scalar(const QString& sql, const QVariantList& params = {});

    // Runs a script in the convention of schema/fila.sql, committing
    // after each statement.
    void runScript(const QString& scriptText);

    Database& database();

private:
    std::unique_ptr<Database> m_db;
};

// The Firebird server started for the test run by tests/fixture/fbserver.sh
// (CTest fixture "fbserver"), or a private one for a test that must stop it.
class TestServer {
public:
    // The server of the run, found through FILA_TEST_SERVER_DIR.
    static TestServer& instance();

    // A server of the test's own in `dir`, stopped when the object goes.
    // Tests that stop or restart the server use this, so tests running in
    // parallel on the shared server are not disturbed.
    static std::unique_ptr<TestServer> startPrivate(const QString& dir);

    explicit TestServer(QString dir, bool owned = false);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    QString dir() const { return m_dir; }
    int port() const { return m_port; }
    QString password() const { return m_password; } // of SYSDBA

    // "localhost/PORT:/abs/path" for a database file.
    QString connectionString(const QString& filePath) const;

    // A fresh database (dialect 3, no character set) holding the ticket
    // tables, in the server's folder; an earlier file of that name is
    // replaced. The name is prefixed with the test program's name so that
    // test programs running in parallel never share a file.
    // Returns the connection string.
    QString newDatabase(const QString& name);
    // The same without the tables.
    QString newEmptyDatabase(const QString& name);

    // Statements as SYSDBA, each committed at once.
    void exec(const QString& connectionString, const QString& sql, const QVariantList& params = {});
    QList<QVariantList> rows(const QString& connectionString, const QString& sql,
                             const QVariantList& params = {});
    QVariant scalar(const QString& connectionString, const QString& sql, const QVariantList& params = {});
    std::unique_ptr<SqlSession> session(const QString& connectionString) const;

    // `count` of today's waiting tickets of queue type `guiche`, numbered
    // 1..count and issued a second apart from midnight, made by the server
    // in one statement.
    void insertTodaysTickets(const QString& connectionString, int count, int guiche = 1);

    // Creates the user (or sets its password) with the Srp plugin.
    void createUser(const QString& name, const QString& password);
    // Lets `user` read and change the ticket tables of the database.
    void grantTables(const QString& connectionString, const QString& user);

    // The server goes away as for the stations of an installation (their
    // attachments break) and comes back on the same port with the same users.
    void stop();
    void start();
    bool running() const { return m_pid != 0; }
    // The server's process, for tests that freeze or kill it and for
    // measuring its CPU time.
    qint64 pid() const { return m_pid; }

    static QString schemaScript();

private:
    void readEnv();
    void runFixture(const QString& command);
    QString databasePath(const QString& name) const;
    QString createDatabaseFile(const QString& path);

    QString m_dir;
    bool m_owned = false;
    int m_port = 0;
    qint64 m_pid = 0;
    QString m_password;
    QString m_scratch; // database through which users are managed
};
