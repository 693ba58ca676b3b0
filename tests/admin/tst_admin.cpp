#include "tests/support/TestServer.h"

#include "base/FileAccess.h"
#include "base/IniFile.h"
#include "codificador/Codificador.h"
#include "data/QueueLists.h"
#include "data/fb/DataSet.h"
#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/SqlScript.h"
#include "data/fb/Statement.h"
#include "perifericos/ConfiguracaoPainel.h"
#include "perifericos/MensagemPainel.h"
#include "perifericos/RegistroChamadas.h"
#include "tests/support/OtherUser.h"
#include "tests/support/ProgramRun.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <grp.h>
#include <signal.h>
#include <unistd.h>

namespace {

// What one run of the program left behind. The exit code starts at -1, which no test expects, so a
// Run that was never filled in cannot pass for a success.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
    // Both streams joined, for failure messages and for checking that a password shows up in
    // neither of them.
    QString all() const { return out + err; }
};

// Blocks until the program has ended and decodes both streams as UTF-8, so the accented messages
// compare directly with the literals in the tests. Secrets go in through stdinText, one to a line,
// in the order the command reads them.
Run admin(const QStringList& args, const QByteArray& stdinText = {})
{
    const ProgramRun r = runProgram(QStringLiteral(FILA_ADMIN_PATH), args, stdinText, 120000);
    return {r.exitCode, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

// Whether the process's main thread blocks SIGINT, SIGTERM and SIGHUP.
bool holdsStopSignals(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("SigBlk:")) {
            const qulonglong mask = line.mid(7).trimmed().toULongLong(nullptr, 16);
            const qulonglong stops =
                (1ULL << (SIGINT - 1)) | (1ULL << (SIGTERM - 1)) | (1ULL << (SIGHUP - 1));
            return (mask & stops) == stops;
        }
    return false;
}

// The schema's statements less those a test leaves out, each edited by
// `edit`, run one by one. The later additions are run whole: what these
// tests take out is of the first installations.
void runSchemaWithout(SqlSession& session, const QRegularExpression& left,
                      const std::function<void(QString&)>& edit = {})
{
    const QString schema = TestServer::schemaScript();
    const qsizetype marker = schema.indexOf(QStringLiteral("\n-- @acrescimos"));
    for (QString s : splitSqlScript(schema.left(marker))) {
        if (left.match(s).hasMatch())
            continue;
        if (edit)
            edit(s);
        session.exec(s);
    }
    if (marker >= 0)
        for (const QString& s : splitSqlScript(schema.mid(marker)))
            session.exec(s);
}

// QVERIFY returns from this helper alone: a file that cannot be opened marks the test as failed,
// but the caller still runs on to its next line.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

class tst_admin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void createdDatabasePassesCheck();
    void creationInterruptedIsWholeOrNothing();
    void anyCommandEndsOnAStopWithoutACrash();
    void serverRefusalsInPortuguese_data();
    void serverRefusalsInPortuguese();
    void missingIndexesAndTriggerReportedAndMended();
    void repairIsAllOrNothing();
    void checkNamesMissingAndDifferentColumns();
    void olderDatabaseGainsTheAdditions();
    void queueTypes();
    void queueTypeRefusals_data();
    void queueTypeRefusals();
    void queueTypeWaitLimit();
    void operatorCallsButNeitherInsertsNorDeletes();
    void reportMatchesSql();
    void reportPerDeskFromDisplayLog();
    void station_data();
    void station();
    void stationFileUnreadableOrDamaged_data();
    void stationFileUnreadableOrDamaged();

private:
    // The options that name the database and make the program read the password from standard
    // input. Whoever passes them must begin the input with m_sysdba; the passwords of users to be
    // created follow on later lines.
    QStringList conn(const QString& db) const { return {"--banco", db, "--senha-stdin"}; }
    // The whole queue-type table in a fixed order, so that two readings can be compared as lists.
    // INDICE comes first here, while the program's own listing puts the number (GUICHE) first.
    QList<QVariantList> types(const QString& db)
    {
        return m_server->rows(db, "SELECT INDICE, GUICHE, NOME, APELIDO FROM GUICHE ORDER BY INDICE");
    }

    // The shared instance of TestServer, borrowed and not deleted here. It stays null until
    // initTestCase has run.
    TestServer* m_server = nullptr;
    // SYSDBA's password with its line end already on it, in UTF-8: usable as the whole standard
    // input, or as the first line of a longer one.
    QByteArray m_sysdba;
    QString m_suffix; // users are the server's, shared by every run's databases
};

void tst_admin::initTestCase()
{
    m_server = &TestServer::instance();
    m_sysdba = m_server->password().toUtf8() + '\n';
    // At most five digits, to keep the user names short: process 1234567 gives 34567, and the
    // operator of that run is OPER34567. Another run, with another process number, will hardly
    // ever meet users left by this one.
    m_suffix = QString::number(QCoreApplication::applicationPid() % 100000);
}

void tst_admin::createdDatabasePassesCheck()
{
    QVERIFY(QDir().mkpath(m_server->dir() + QStringLiteral("/db")));
    const QString path = m_server->dir() + QStringLiteral("/db/tst_admin-criado.fdb");
    QFile::remove(path);
    const QString db = m_server->connectionString(path);

    Run r = admin(QStringList{"criar-banco"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    r = admin(QStringList{"verificar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    QVERIFY(r.out.contains(QStringLiteral("Nada falta")));

    // Everything the schema names is there, the notice trigger active.
    const auto names = [&](const char* sql) {
        QStringList out;
        for (const QVariantList& row : m_server->rows(db, QString::fromLatin1(sql)))
            out << row[0].toString().trimmed();
        return out;
    };
    QCOMPARE(
        names("SELECT RDB$INDEX_NAME FROM RDB$INDICES WHERE RDB$INDEX_NAME IN "
              "('GUICHELISTA_DIA', 'GUICHELISTA_STATUS', 'GUICHELISTA_FILA', 'GUICHELISTA_FILA_TIPO', "
              "'GUICHELISTA_LISTA', 'GUICHELISTA_LISTA_TIPO', 'GUICHELISTA_TIPO_SEM_DIA', 'GUICHE_TIPO', "
              "'GUICHELISTA_ULTIMA') "
              "ORDER BY 1"),
        QStringList({"GUICHELISTA_DIA", "GUICHELISTA_FILA", "GUICHELISTA_FILA_TIPO", "GUICHELISTA_LISTA",
                     "GUICHELISTA_LISTA_TIPO", "GUICHELISTA_STATUS", "GUICHELISTA_TIPO_SEM_DIA",
                     "GUICHELISTA_ULTIMA", "GUICHE_TIPO"}));
    QCOMPARE(names("SELECT RDB$TRIGGER_NAME FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME LIKE 'GUICHE%' "
                   "AND RDB$TRIGGER_INACTIVE = 0 ORDER BY 1"),
             QStringList({"GUICHELISTA_AVISO", "GUICHELISTA_BI", "GUICHELISTA_CODIGOPAC", "GUICHE_BI"}));

    // A second creation over the file is refused and leaves it as it was.
    m_server->exec(db, "INSERT INTO GUICHE (NOME, GUICHE) VALUES ('CONSULTA', 1)");
    r = admin(QStringList{"criar-banco"} + conn(db), m_sysdba);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("não foi possível criar")), qPrintable(r.err));
    QCOMPARE(m_server->scalar(db, "SELECT COUNT(*) FROM GUICHE").toInt(), 1);

    // Without a password on standard input nothing is asked of a terminal
    // that is not there.
    r = admin(QStringList{"verificar", "--banco", db});
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("--senha-stdin")), qPrintable(r.err));
}

// A stop at any moment of a creation: the database is made whole, or nothing
// is left and a new creation of the same name works; never a crash.
void tst_admin::creationInterruptedIsWholeOrNothing()
{
    QVERIFY(QDir().mkpath(m_server->dir() + QStringLiteral("/db")));
    int whole = 0;
    int undone = 0;
    int run = 0;
    for (const int delayMs : {0, 5, 15, 30, 50, 80, 120})
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
            const QString path =
                m_server->dir() + QStringLiteral("/db/tst_admin-interrompido-%1.fdb").arg(++run);
            QFile::remove(path);
            const QString db = m_server->connectionString(path);
            QProcess p;
            p.start(QStringLiteral(FILA_ADMIN_PATH), QStringList{"criar-banco"} + conn(db));
            QVERIFY(p.waitForStarted());
            p.write(m_sysdba);
            p.closeWriteChannel();
            // The first line comes once the password is read and the signals held.
            QByteArray out;
            while (!out.contains('\n') && p.state() == QProcess::Running && p.waitForReadyRead(20000))
                out += p.readAllStandardOutput();
            QTest::qWait(delayMs);
            kill(pid_t(p.processId()), sig);
            QVERIFY(p.waitForFinished(60000));
            out += p.readAllStandardOutput();
            const QString err = QString::fromUtf8(p.readAllStandardError());
            const QString where = QStringLiteral("signal %1 after %2 ms: %3%4")
                                      .arg(sig)
                                      .arg(delayMs)
                                      .arg(QString::fromUtf8(out), err);
            QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(where));
            if (p.exitCode() == 0) {
                ++whole;
                QVERIFY2(out.contains("Banco criado"), qPrintable(where));
                const Run check = admin(QStringList{"verificar"} + conn(db), m_sysdba);
                QVERIFY2(check.exitCode == 0, qPrintable(where + check.all()));
            } else {
                ++undone;
                QVERIFY2(p.exitCode() == 1 && err.contains(QStringLiteral("interrompida por SIG")) &&
                             err.contains(QStringLiteral("nada ficou no servidor")),
                         qPrintable(where));
                QVERIFY2(!QFile::exists(path), qPrintable(where));
                const Run again = admin(QStringList{"criar-banco"} + conn(db), m_sysdba);
                QVERIFY2(again.exitCode == 0, qPrintable(where + again.all()));
            }
            QFile::remove(path);
        }
    // Both ends were met; which moments fall where depends on the machine.
    qInfo("%d whole, %d undone", whole, undone);
    QVERIFY(undone > 0);
}

// The client library's own handlers once shut the connection under the
// command ("connection shutdown") or crashed the program on its way out.
void tst_admin::anyCommandEndsOnAStopWithoutACrash()
{
    const QString db = m_server->newDatabase(QStringLiteral("parada"));
    for (const int delayMs : {0, 10, 25, 50})
        for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
            QProcess p;
            p.start(QStringLiteral(FILA_ADMIN_PATH), QStringList{"atualizar"} + conn(db));
            QVERIFY(p.waitForStarted());
            // A program is killed by a signal that comes before its main() holds
            // them: the moments are counted from there.
            QVERIFY(QTest::qWaitFor([&] { return holdsStopSignals(p.processId()); }, 20000));
            p.write(m_sysdba);
            p.closeWriteChannel();
            QTest::qWait(delayMs);
            kill(pid_t(p.processId()), sig);
            QVERIFY(p.waitForFinished(60000));
            const QString all = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
            const QString where = QStringLiteral("signal %1 after %2 ms: %3").arg(sig).arg(delayMs).arg(all);
            QVERIFY2(p.exitStatus() == QProcess::NormalExit, qPrintable(where));
            QVERIFY2(p.exitCode() == 0 ||
                         (p.exitCode() == 128 + sig && all.contains(QStringLiteral("interrompido"))),
                     qPrintable(where));
            QVERIFY2(!all.contains(QStringLiteral("shutdown")), qPrintable(where));
        }
    // Whatever the moment, the database is as one whole run leaves it, or as it was.
    const Run check = admin(QStringList{"verificar"} + conn(db), m_sysdba);
    QVERIFY2(check.exitCode == 0, qPrintable(check.all()));
}

void tst_admin::serverRefusalsInPortuguese_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("file");     // in the server's folder; %CLOSED%: on a port nobody listens
    QTest::addColumn<QByteArray>("input"); // %PW%: the right password
    QTest::addColumn<QStringList>("says");

    QTest::newRow("senha errada") << "criar-banco"
                                  << "tst_admin-nova.fdb" << QByteArray("errada\n")
                                  << QStringList{"recusou o usuário SYSDBA com essa senha", "Confira a senha",
                                                 "Texto original: ", "Your user name and password"};
    QTest::newRow("arquivo que já existe")
        << "criar-banco"
        << "%EXISTING%" << QByteArray("%PW%")
        << QStringList{"já existe no servidor", "Escolha outro nome", "Texto original: ", "File exists"};
    QTest::newRow("arquivo que não existe")
        << "verificar"
        << "tst_admin-nada.fdb" << QByteArray("%PW%")
        << QStringList{"não existe no servidor", "confira o caminho em --banco", "No such file"};
    QTest::newRow("pasta que não existe")
        << "criar-banco"
        << "nao-ha/tst_admin.fdb" << QByteArray("%PW%")
        << QStringList{"a pasta de ", "não existe no servidor", "No such file"};
    QTest::newRow("servidor fora do ar")
        << "verificar"
        << "%CLOSED%" << QByteArray("%PW%")
        << QStringList{"nada atende em localhost, porta ", "firewall", "Texto original: "};
}

void tst_admin::serverRefusalsInPortuguese()
{
    QFETCH(QString, command);
    QFETCH(QString, file);
    QFETCH(QByteArray, input);
    QFETCH(QStringList, says);

    QVERIFY(QDir().mkpath(m_server->dir() + QStringLiteral("/db")));
    QString db;
    if (file == u"%EXISTING%") {
        db = m_server->newDatabase(QStringLiteral("existente"));
    } else if (file == u"%CLOSED%") {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost));
        db = QStringLiteral("localhost/%1:/x.fdb").arg(gone.serverPort());
    } else {
        const QString path = m_server->dir() + QStringLiteral("/db/") + file;
        QFile::remove(path);
        db = m_server->connectionString(path);
    }
    input.replace("%PW%", m_sysdba);
    const Run r = admin(QStringList{command} + conn(db), input);
    QCOMPARE(r.exitCode, 1);
    for (const QString& part : says)
        QVERIFY2(r.err.contains(part), qPrintable(r.err));
    // What to do comes first, the server's text after it.
    QVERIFY2(r.err.indexOf(says.first()) < r.err.indexOf(QStringLiteral("Texto original")) ||
                 !r.err.contains(QStringLiteral("Texto original")),
             qPrintable(r.err));
}

void tst_admin::missingIndexesAndTriggerReportedAndMended()
{
    const QString db = m_server->newEmptyDatabase(QStringLiteral("sem-indices"));
    runSchemaWithout(*m_server->session(db),
                     QRegularExpression(QStringLiteral("^CREATE (UNIQUE |DESCENDING )?INDEX|POST_EVENT")));

    Run r = admin(QStringList{"verificar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 2, qPrintable(r.all()));
    for (const char* name :
         {"GUICHELISTA_DIA", "GUICHELISTA_STATUS", "GUICHELISTA_FILA em GUICHELISTA (DATA, DATAUSER1)",
          "GUICHELISTA_FILA_TIPO em GUICHELISTA (DATA, GUICHE, DATAUSER1)", "GUICHE_TIPO em GUICHE (GUICHE)",
          "GUICHELISTA_LISTA em GUICHELISTA sobre a expressão iif(STATUS is null",
          "GUICHELISTA_LISTA_TIPO em GUICHELISTA sobre a expressão",
          "GUICHELISTA_TIPO_SEM_DIA em GUICHELISTA sobre a expressão",
          "GUICHELISTA_ULTIMA em GUICHELISTA (DATA, GUICHE, SENHA), descendente", "GUICHELISTA_AVISO"})
        QVERIFY2(r.out.contains(QString::fromUtf8(name)), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("0 problema(s) no que a console usa, 10 no que é recomendado")),
             qPrintable(r.out));

    r = admin(QStringList{"atualizar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    r = admin(QStringList{"verificar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    r = admin(QStringList{"atualizar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0 && r.out.contains(QStringLiteral("Nada a criar")), qPrintable(r.all()));

    // The mended trigger is the schema's, posting the notice the stations
    // listen for.
    const QString source =
        m_server
            ->scalar(db, "SELECT CAST(RDB$TRIGGER_SOURCE AS VARCHAR(2000)) FROM RDB$TRIGGERS "
                         "WHERE RDB$TRIGGER_NAME = 'GUICHELISTA_AVISO'")
            .toString();
    QVERIFY2(source.contains(QStringLiteral("POST_EVENT 'GUICHELISTA_ALTERADA'")), qPrintable(source));

    // An index that serves under another name counts as there.
    const QString other = m_server->newEmptyDatabase(QStringLiteral("outro-nome"));
    runSchemaWithout(*m_server->session(other), QRegularExpression(QStringLiteral("^CREATE INDEX")));
    m_server->exec(other, "CREATE INDEX IDX_SITUACAO ON GUICHELISTA (STATUS)");
    m_server->exec(other, "CREATE INDEX IDX_ORDEM ON GUICHELISTA (DATA, DATAUSER1)");
    m_server->exec(other, "CREATE INDEX IDX_ORDEM_TIPO ON GUICHELISTA (DATA, GUICHE, DATAUSER1)");
    m_server->exec(other, "CREATE INDEX IDX_TIPO ON GUICHE (GUICHE)");
    // An expression as another hand writes it: the spacing and the case of
    // the words are its own, the parentheses doubled.
    for (const auto& [name, key] :
         {std::pair{"IDX_LISTA", "CAST(data AS VARCHAR(24)) || "},
          {"IDX_LISTA_TIPO", "CAST(data AS VARCHAR(24)) || LPAD(GUICHE, 11, '0') || "},
          {"IDX_TIPO_TODOS", "LPAD(GUICHE, 11, '0') || "}})
        m_server->exec(
            other, QStringLiteral("CREATE INDEX %1 ON GUICHELISTA COMPUTED BY ((IIF(status IS NULL OR "
                                  "status = '3', 'E',\n  IIF(status = '1' OR status = '2', 'C', 'X'))  ||  "
                                  "%2COALESCE(CAST(datauser1 AS VARCHAR(24)), '')))")
                       .arg(QLatin1String(name), QLatin1String(key)));
    r = admin(QStringList{"verificar"} + conn(other), m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
}

void tst_admin::repairIsAllOrNothing()
{
    const QString db = m_server->newEmptyDatabase(QStringLiteral("repetidas"));
    runSchemaWithout(*m_server->session(db),
                     QRegularExpression(QStringLiteral("^CREATE (UNIQUE |DESCENDING )?INDEX|POST_EVENT")));
    // Two tickets with one number on one day: the unique day index cannot be made.
    const QString insert =
        "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) VALUES (1, CURRENT_DATE, 1, 7)";
    m_server->exec(db, insert);
    m_server->exec(db, insert);
    const auto indexes = [&] {
        return m_server
            ->scalar(db, "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME STARTING WITH 'GUICHELISTA_'")
            .toInt();
    };
    const int before = indexes(); // the later additions' own

    Run r = admin(QStringList{"atualizar"} + conn(db), m_sysdba);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("nada foi alterado")) &&
                 r.err.contains(QStringLiteral("repetidas")),
             qPrintable(r.err));
    // Neither the other index nor the trigger came in alone.
    QCOMPARE(indexes(), before);
    QCOMPARE(
        m_server->scalar(db, "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'GUICHELISTA_AVISO'")
            .toInt(),
        0);
}

// A database made before the schema's later additions: the console's own
// tables are whole, so nothing is a fault; each addition is recommended, and
// atualizar makes them all in one go without touching the tickets.
void tst_admin::olderDatabaseGainsTheAdditions()
{
    const QString schema = TestServer::schemaScript();
    const qsizetype marker = schema.indexOf(QStringLiteral("\n-- @acrescimos"));
    QVERIFY(marker > 0);
    QStringList added; // the tables and columns the additions make
    static const QRegularExpression named(
        QStringLiteral("^(?:CREATE\\s+TABLE\\s+(\\w+)|ALTER\\s+TABLE\\s+(\\w+)\\s+ADD\\s+(\\w+))"),
        QRegularExpression::CaseInsensitiveOption);
    for (const QString& s : splitSqlScript(schema.mid(marker)))
        if (const auto m = named.match(s); m.hasMatch())
            added << (m.hasCaptured(1) ? m.captured(1) : m.captured(2) + u'.' + m.captured(3));
    QVERIFY2(!added.isEmpty(), "the schema has no additions to make");

    const QString db = m_server->newEmptyDatabase(QStringLiteral("anterior"));
    {
        const auto session = m_server->session(db);
        for (const QString& s : splitSqlScript(schema.left(marker)))
            session->exec(s);
    }
    m_server->exec(db,
                   "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) VALUES (1, CURRENT_DATE, 1, 7)");
    // A station's user made before the additions: it gets their rights too.
    const QString operador = QStringLiteral("ANTES") + m_suffix;
    Run r = admin(QStringList{"usuarios", "--operador", operador} + conn(db), m_sysdba + "balcao#1\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    const auto inserts = [&](const QString& who) {
        return m_server
            ->scalar(db,
                     "SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$USER = ? AND "
                     "RDB$RELATION_NAME = 'REGISTRO_CHAMADA' AND RDB$PRIVILEGE = 'I'",
                     {who})
            .toInt();
    };

    r = admin(QStringList{"verificar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 2 && r.out.contains(QStringLiteral("0 problema(s) no que a console usa")),
             qPrintable(r.all()));
    for (const QString& name : added)
        QVERIFY2(r.out.contains(QStringLiteral("falta o acréscimo")) && r.out.contains(name),
                 qPrintable(name + u'\n' + r.out));

    r = admin(QStringList{"atualizar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    QCOMPARE(inserts(QStringLiteral("FILA_OPERADOR")), 1);
    QCOMPARE(inserts(operador.toUpper()), 1);
    r = admin(QStringList{"verificar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0 && r.out.contains(QStringLiteral("Nada falta")), qPrintable(r.all()));
    r = admin(QStringList{"atualizar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0 && r.out.contains(QStringLiteral("Nada a criar")), qPrintable(r.all()));
    QCOMPARE(m_server->scalar(db, "SELECT COUNT(*) FROM GUICHELISTA WHERE SENHA = 7").toInt(), 1);
}

void tst_admin::checkNamesMissingAndDifferentColumns()
{
    const QString db = m_server->newEmptyDatabase(QStringLiteral("colunas"));
    runSchemaWithout(
        *m_server->session(db), QRegularExpression(QStringLiteral("^CREATE (UNIQUE |DESCENDING )?INDEX")),
        [](QString& s) {
            s.replace(QRegularExpression(QStringLiteral("\\bNR_GUICHE_CHAMOU\\s+VARCHAR\\(50\\),")),
                      QString());
            s.replace(QRegularExpression(QStringLiteral("\\bSTATUS\\s+CHAR\\(1\\)")),
                      QStringLiteral("STATUS VARCHAR(5)"));
            s.replace(QRegularExpression(QStringLiteral("\\bNOME\\s+VARCHAR\\(40\\)")),
                      QStringLiteral("NOME VARCHAR(60)"));
        });

    const Run r = admin(QStringList{"verificar"} + conn(db), m_sysdba);
    QCOMPARE(r.exitCode, 2);
    QVERIFY2(r.out.contains(QStringLiteral("falta a coluna GUICHELISTA.NR_GUICHE_CHAMOU (VARCHAR(50))")),
             qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("a coluna GUICHELISTA.STATUS é VARCHAR(5); o esperado é CHAR(1)")),
             qPrintable(r.out));
    // A longer text column holds all the console writes.
    QVERIFY2(!r.out.contains(QStringLiteral("GUICHE.NOME")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("2 problema(s) no que a console usa, 9 no que é recomendado")),
             qPrintable(r.out));
}

void tst_admin::queueTypes()
{
    const QString db = m_server->newDatabase(QStringLiteral("tipos"));
    QCOMPARE(
        admin(QStringList{"tipos", "adicionar", "--numero", "3", "--nome", "CONSULTA", "--apelido", "CON"} +
                  conn(db),
              m_sysdba)
            .exitCode,
        0);
    QCOMPARE(admin(QStringList{"tipos", "adicionar", "--numero", "1", "--nome", "AÇÃO SOCIAL"} + conn(db),
                   m_sysdba)
                 .exitCode,
             0);
    QCOMPARE(admin(QStringList{"tipos", "renomear", "--numero", "3", "--nome", "CONSULTA MÉDICA"} + conn(db),
                   m_sysdba)
                 .exitCode,
             0);
    QCOMPARE(admin(QStringList{"tipos", "apelido", "--numero", "1", "--apelido", "SOC"} + conn(db), m_sysdba)
                 .exitCode,
             0);
    // INDICE equals the number, so the console's queue-type filter finds the tickets.
    QCOMPARE(types(db),
             QList<QVariantList>({{1, 1, QStringLiteral("AÇÃO SOCIAL"), QStringLiteral("SOC")},
                                  {3, 3, QStringLiteral("CONSULTA MÉDICA"), QStringLiteral("CON")}}));

    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME) VALUES (9, 4, 'ANTIGO')");
    const Run r = admin(QStringList{"tipos", "listar"} + conn(db), m_sysdba);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.contains(QStringLiteral("1\t1\tAÇÃO SOCIAL\tSOC\t(sem limite)\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("4\t9\tANTIGO\t(vazio)\t(sem limite)\t<- INDICE difere")),
             qPrintable(r.out));

    // The display's names, written from the same rows: what the display
    // reads back names each type that it can tell apart by the call.
    m_server->exec(db,
                   "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (6, 6, 'CONVÊNIO', 'cons')");
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (7, 7, 'RETORNO', 'R=T')");
    const Run e = admin(QStringList{"tipos", "exportar-painel"} + conn(db), m_sysdba);
    QCOMPARE(e.exitCode, 0);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString conf = dir.filePath(QStringLiteral("painel.conf"));
    writeFile(conf, e.out.toUtf8());
    ConfiguracaoPainel lida;
    QString erro;
    QVERIFY2(lerConfiguracao(conf, {}, lida, erro), qPrintable(erro + QLatin1Char('\n') + e.out));
    QCOMPARE(lida.nomes.nome(QStringLiteral("SOC")), QStringLiteral("AÇÃO SOCIAL"));
    QCOMPARE(lida.nomes.nome(QStringLiteral("CON")), QStringLiteral("CONSULTA MÉDICA"));
    QCOMPARE(lida.nomes.nome(QStringLiteral("R=T")), QString());
    const QStringList linhas = e.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(linhas.filter(QRegularExpression(QStringLiteral("^[^#]"))),
             (QStringList{QStringLiteral("[tipos]"), QStringLiteral("SOC=AÇÃO SOCIAL"),
                          QStringLiteral("CON=CONSULTA MÉDICA")}));
    QVERIFY2(e.out.contains(QStringLiteral("# tipo 4 (ANTIGO) sem apelido")), qPrintable(e.out));
    QVERIFY2(e.out.contains(QStringLiteral("# tipo 6 (CONVÊNIO): o código con já é do tipo 3")),
             qPrintable(e.out));
    QVERIFY2(e.out.contains(QStringLiteral("# tipo 7 (RETORNO): o apelido R=T não cabe")), qPrintable(e.out));
}

void tst_admin::queueTypeRefusals_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("número usado") << QStringList{"adicionar", "--numero", "2", "--nome", "X"}
                                  << "já há um tipo";
    QTest::newRow("INDICE usado") << QStringList{"adicionar", "--numero", "5", "--nome", "X"}
                                  << "já há um tipo";
    QTest::newRow("sem nome") << QStringList{"adicionar", "--numero", "6"} << "falta --nome";
    QTest::newRow("nome longo") << QStringList{"adicionar", "--numero", "6", "--nome", QString(41, u'A')}
                                << "o máximo é 40";
    QTest::newRow("fora do Windows-1252")
        << QStringList{"adicionar", "--numero", "6", "--nome", "FILA ✓"} << "Windows-1252";
    // A control character in a nickname turns every call of the type into a
    // message the display neither shows as a call nor says.
    QTest::newRow("ESC no apelido") << QStringList{"apelido", "--numero", "2", "--apelido", "\x1b[2J"}
                                    << "--apelido tem caracteres de controle";
    QTest::newRow("BEL no apelido ao adicionar")
        << QStringList{"adicionar", "--numero", "6", "--nome", "X", "--apelido", "P\aR"}
        << "--apelido tem caracteres de controle";
    QTest::newRow("quebra de linha no nome") << QStringList{"renomear", "--numero", "2", "--nome", "EXA\nMES"}
                                             << "--nome tem caracteres de controle";
    QTest::newRow("tabulação no nome") << QStringList{"renomear", "--numero", "2", "--nome", "EXA\tMES"}
                                       << "--nome tem caracteres de controle";
    QTest::newRow("DEL no nome") << QStringList{"renomear", "--numero", "2", "--nome", "EXA\x7fMES"}
                                 << "--nome tem caracteres de controle";
    QTest::newRow("controle C1 no apelido")
        << QStringList{"apelido", "--numero", "2", "--apelido", QStringLiteral("P\u0085R")}
        << "--apelido tem caracteres de controle";
    QTest::newRow("número inválido") << QStringList{"renomear", "--numero", "dois", "--nome", "X"}
                                     << "inteiro positivo";
    QTest::newRow("número ausente") << QStringList{"renomear", "--numero", "8", "--nome", "X"}
                                    << "não há tipo de fila com número 8";
    QTest::newRow("apelido longo") << QStringList{"apelido", "--numero", "2", "--apelido", QString(21, u'B')}
                                   << "o máximo é 20";
    QTest::newRow("limite zero") << QStringList{"limite", "--numero", "2", "--minutos", "0"}
                                 << "--minutos vai de 1 a 1440, não \"0\"";
    QTest::newRow("limite de um dia e um minuto")
        << QStringList{"limite", "--numero", "2", "--minutos", "1441"} << "--minutos vai de 1 a 1440";
    QTest::newRow("limite sem minutos")
        << QStringList{"limite", "--numero", "2"} << "diga --minutos M ou --sem-limite";
    QTest::newRow("limite com minutos e sem limite")
        << QStringList{"limite", "--numero", "2", "--minutos", "20", "--sem-limite"}
        << "diga --minutos M ou --sem-limite";
    QTest::newRow("limite de tipo que não há")
        << QStringList{"limite", "--numero", "8", "--minutos", "20"} << "não há tipo de fila com número 8";
    QTest::newRow("minutos fora do limite")
        << QStringList{"renomear", "--numero", "2", "--nome", "X", "--minutos", "20"}
        << "renomear não usa --minutos";
    QTest::newRow("ação desconhecida") << QStringList{"apagar", "--numero", "2"} << "diga uma ação";
    QTest::newRow("senha na linha de comando")
        << QStringList{"listar", "--senha", "segredo"} << "opção desconhecida: --senha";
}

void tst_admin::queueTypeRefusals()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // Initialised once, at the first row, and shared by the rows after it. That works because a
    // refused command must leave the table as it was, which each row checks at its end.
    static const QString db = [this] {
        const QString c = m_server->newDatabase(QStringLiteral("tipos-recusados"));
        m_server->exec(c, "INSERT INTO GUICHE (INDICE, GUICHE, NOME) VALUES (1, 2, 'EXAMES')");
        // In both types INDICE and number differ, so a row can collide with one column without
        // colliding with the other.
        m_server->exec(c, "INSERT INTO GUICHE (INDICE, GUICHE, NOME) VALUES (5, 7, 'OUTRO')");
        return c;
    }();
    const QList<QVariantList> before = types(db);
    const Run r = admin(QStringList{"tipos"} + args + conn(db), m_sysdba);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    // The word stands as the password in one of the rows; in the others this holds trivially.
    QVERIFY2(!r.all().contains(QStringLiteral("segredo")), qPrintable(r.all()));
    QCOMPARE(types(db), before);
}

// The limit is the queue's: every registration of the number takes it, the
// list shows it, --sem-limite takes it away; a database made before the
// column lists its types as before and is told how to get it, unchanged.
void tst_admin::queueTypeWaitLimit()
{
    const QString db = m_server->newDatabase(QStringLiteral("tipos-limite"));
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME) VALUES (2, 2, 'EXAMES')");
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME) VALUES (4, 2, 'EXAMES (ANTIGO)')");
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME) VALUES (5, 5, 'CONSULTA')");
    const auto limits = [&] {
        return m_server->rows(db, "SELECT INDICE, ESPERA_MAXIMA FROM GUICHE ORDER BY INDICE");
    };
    Run r = admin(QStringList{"tipos", "limite", "--numero", "2", "--minutos", " 20 "} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    QVERIFY2(r.out.contains(QStringLiteral("Dando ao tipo 2 o limite de espera de 20 minutos")),
             qPrintable(r.out));
    QCOMPARE(limits(), QList<QVariantList>({{2, 20}, {4, 20}, {5, QVariant()}}));
    r = admin(QStringList{"tipos", "listar"} + conn(db), m_sysdba);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("número\tindice\tnome\tapelido\tlimite\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("2\t2\tEXAMES\t(vazio)\t20 min\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("5\t5\tCONSULTA\t(vazio)\t(sem limite)\n")), qPrintable(r.out));

    r = admin(QStringList{"tipos", "limite", "--numero", "2", "--sem-limite"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    QCOMPARE(limits(), QList<QVariantList>({{2, QVariant()}, {4, QVariant()}, {5, QVariant()}}));

    m_server->exec(db, "ALTER TABLE GUICHE DROP ESPERA_MAXIMA");
    r = admin(QStringList{"tipos", "listar"} + conn(db), m_sysdba);
    QCOMPARE(r.exitCode, 0);
    QVERIFY2(r.out.startsWith(QStringLiteral("número\tindice\tnome\tapelido\n")), qPrintable(r.out));
    QVERIFY2(r.out.contains(QStringLiteral("5\t5\tCONSULTA\t(vazio)\n")), qPrintable(r.out));
    r = admin(QStringList{"tipos", "limite", "--numero", "5", "--minutos", "15"} + conn(db), m_sysdba);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("não tem a coluna GUICHE.ESPERA_MAXIMA")) &&
                 r.err.contains(QStringLiteral("fila-admin atualizar; nada foi alterado")),
             qPrintable(r.err));
}

void tst_admin::operatorCallsButNeitherInsertsNorDeletes()
{
    const QString db = m_server->newDatabase(QStringLiteral("usuarios"));
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (1, 1, 'CONSULTA', 'CON')");
    m_server->insertTodaysTickets(db, 3);
    const QString operador = QStringLiteral("OPER") + m_suffix, emissor = QStringLiteral("EMIS") + m_suffix;
    // A right the roles must not keep, from an earlier hand-made setup.
    m_server->exec(db, "CREATE ROLE FILA_OPERADOR");
    m_server->exec(db, "GRANT DELETE ON GUICHELISTA TO ROLE FILA_OPERADOR");

    Run r = admin(QStringList{"usuarios", "--operador", operador, "--emissor", emissor} + conn(db),
                  m_sysdba + "balcao#1\ntotem#2\n");
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    QVERIFY2(!r.all().contains(QStringLiteral("balcao#1")) && !r.all().contains(QStringLiteral("totem#2")),
             qPrintable(r.all()));
    QCOMPARE(m_server
                 ->scalar(db, "SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$USER = 'FILA_OPERADOR' "
                              "AND RDB$PRIVILEGE = 'D'")
                 .toInt(),
             0);

    // The operator as the console connects: user and password, no role.
    {
        Database console;
        console.DatabaseName = db;
        console.Params = {QStringLiteral("user_name=") + operador, QStringLiteral("password=balcao#1")};
        Transaction tr(&console);
        console.DefaultTransaction = &tr;
        QueueLists lists;
        lists.bind(&console, &tr);
        QTemporaryDir station;
        const IniFile config(station.path(), QStringLiteral("config.ini"));
        dbwork::sync(lists.openQueueTypes());
        dbwork::sync(lists.rebuildDayConditions(config, QStringLiteral("0"), QDate::currentDate()));
        while (!lists.GUICHE->allFetched())
            lists.GUICHE->fetchMore(10);
        QCOMPARE(lists.GUICHE->fetchedCount(), 3);
        // A call, as the Call button posts it.
        lists.GUICHE->MoveTo(1);
        lists.GUICHE->Edit();
        lists.GUICHE->FieldByName(QStringLiteral("STATUS"))->setValue(QStringLiteral("1"));
        lists.GUICHE->FieldByName(QStringLiteral("DATAUSER2"))->setValue(QDateTime::currentDateTime());
        lists.GUICHE->FieldByName(QStringLiteral("NR_GUICHE_CHAMOU"))->setValue(QStringLiteral("4"));
        lists.GUICHE->Post();
        lists.JACHAMADOS->Open();
        while (!lists.JACHAMADOS->allFetched())
            lists.JACHAMADOS->fetchMore(10);
        QCOMPARE(lists.JACHAMADOS->fetchedCount(), 1);
        console.Close();
    }
    QCOMPARE(m_server
                 ->scalar(db,
                          "SELECT COUNT(*) FROM GUICHELISTA WHERE STATUS = '1' AND NR_GUICHE_CHAMOU = '4' "
                          "AND DATAUSER2 IS NOT NULL")
                 .toInt(),
             1);

    const auto refused = [&](const QString& user, const QString& password, const QString& sql) {
        SqlSession s(db, user, password);
        try {
            s.exec(sql);
        } catch (const DbError& e) {
            return e.has(335544352L); // isc_no_priv
        }
        return false;
    };
    const QString insert =
        "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) VALUES (9, CURRENT_DATE, 1, 50)";
    QVERIFY(refused(operador, "balcao#1", insert));
    QVERIFY(refused(operador, "balcao#1", "DELETE FROM GUICHELISTA"));
    QVERIFY(refused(operador, "balcao#1", "UPDATE GUICHELISTA SET CODIGOPAC = 0"));
    QVERIFY(refused(operador, "balcao#1", "UPDATE GUICHE SET NOME = 'X'"));
    QVERIFY(refused(operador, "balcao#1", "SELECT GEN_ID(GEN_GUICHE, 1) FROM RDB$DATABASE"));
    // The station records its calls, and no operator rewrites or erases that record.
    SqlSession(db, operador, "balcao#1")
        .exec("INSERT INTO REGISTRO_CHAMADA (INDICE_SENHA, ACAO) VALUES (1, 'C')");
    QCOMPARE(m_server->scalar(db, "SELECT USUARIO_BANCO FROM REGISTRO_CHAMADA").toString().trimmed(),
             operador);
    QVERIFY(refused(operador, "balcao#1", "UPDATE REGISTRO_CHAMADA SET GUICHE = 9"));
    QVERIFY(refused(operador, "balcao#1", "DELETE FROM REGISTRO_CHAMADA"));
    // The issuer adds tickets, their keys from the generator, and deletes none.
    SqlSession(db, emissor, "totem#2").exec(insert);
    SqlSession(db, emissor, "totem#2").exec("SELECT GEN_ID(GEN_GUICHE, 0) FROM RDB$DATABASE");
    QVERIFY(refused(emissor, "totem#2", "DELETE FROM GUICHELISTA"));
    QVERIFY(refused(emissor, "totem#2", "UPDATE GUICHE SET NOME = 'X'"));

    // An existing user is refused before anything changes.
    r = admin(QStringList{"usuarios", "--operador", "novo" + m_suffix, "--operador", operador} + conn(db),
              m_sysdba + "a1\nb2\n");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("já existe")), qPrintable(r.err));
    QCOMPARE(
        m_server->scalar(db, "SELECT COUNT(*) FROM SEC$USERS WHERE SEC$USER_NAME = ?", {"NOVO" + m_suffix})
            .toInt(),
        0);
    r = admin(QStringList{"usuarios", "--operador", "x" + m_suffix} + conn(db),
              m_sysdba + "senha com espaço\n");
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains(QStringLiteral("ASCII")), qPrintable(r.err));
}

void tst_admin::reportMatchesSql()
{
    const QString db = m_server->newDatabase(QStringLiteral("relatorio"));
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (1, 1, 'CONSULTA', 'CON')");
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (2, 2, 'EXAMES', 'EXA')");
    const QDate day(2026, 3, 10);
    // A day of tickets: issued from 07:00 on, called after a wait that varies,
    // at one of three desks; some never called, some not come or back in the
    // queue, one called by a station whose clock runs behind.
    const QString insert =
        "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, "
        "DATAUSER2, NR_GUICHE_CHAMOU) VALUES (?, ?, ?, ?, ?, 'N', ?, ?, ?)";
    auto session = m_server->session(db);
    for (int i = 0; i < 60; ++i) {
        const int type = i % 3 == 0 ? 2 : (i % 11 == 0 ? 5 : 1);
        const QDateTime issued = day.startOfDay().addSecs(7 * 3600 + i * 431);
        const bool called = i % 7 != 3;
        const qint64 wait = (i * 37) % 1900 + (i % 5) * 60;
        const QDateTime at = called ? issued.addSecs(i == 20 ? -30 : wait) : QDateTime();
        const QVariant status =
            !called ? QVariant()
                    : (i % 9 == 0 ? QVariant("2") : (i % 13 == 0 ? QVariant("3") : QVariant("1")));
        const QVariant desk = called ? QVariant(QString::number(1 + i % 3)) : QVariant();
        session->exec(insert, {i, day.startOfDay(), type, i, status, issued,
                               at.isValid() ? QVariant(at) : QVariant(), desk});
    }
    // Another day's ticket counts nowhere.
    session->exec(insert,
                  {99, day.addDays(-1).startOfDay(), 1, 1, "1", day.addDays(-1).startOfDay().addSecs(40000),
                   day.addDays(-1).startOfDay().addSecs(40100), "1"});

    const QString dayText = day.toString(Qt::ISODate);
    const Run r = admin(QStringList{"relatorio", "--dia", dayText, "--csv"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    QMap<QString, QStringList> csv; // "grupo/chave" -> fields
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.first(),
             QStringLiteral("dia;grupo;chave;nome;emitidas;chamadas;nao_compareceram;em_retorno;"
                            "espera_mediana_s;espera_p90_s;espera_max_s;anuncios;rechamadas;"
                            "atendimento_mediano_s;atendimento_p90_s"));
    for (const QString& line : lines.mid(1)) {
        const QStringList f = line.split(u';');
        QCOMPARE(f.size(), 15);
        QCOMPARE(f[0], dayText);
        csv.insert(f[1] + u'/' + f[2], f);
    }

    // The same figures written in SQL, group by group.
    const QString waits =
        "WITH W AS (SELECT %1 K, DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2) S FROM GUICHELISTA "
        "WHERE DATA = ? AND DATAUSER2 >= DATAUSER1 AND %2) ";
    const QString rank =
        "SELECT MIN(A.S) FROM W A WHERE A.K = ? AND (SELECT COUNT(*) FROM W B WHERE B.K = A.K AND "
        "B.S <= A.S) >= CEILING(%1 * (SELECT COUNT(*) FROM W C WHERE C.K = A.K))";
    const auto check = [&](const QString& group, const QString& keyColumn, const QString& where,
                           bool issuedToo, int groups) {
        const QList<QVariantList> expected = m_server->rows(
            db,
            QStringLiteral("SELECT %1, COUNT(*), COUNT(DATAUSER2), SUM(IIF(STATUS = '2', 1, 0)), "
                           "SUM(IIF(STATUS = '3', 1, 0)), MAX(IIF(DATAUSER2 >= DATAUSER1, "
                           "DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2), NULL)) FROM GUICHELISTA "
                           "WHERE DATA = ? AND %2 GROUP BY 1")
                .arg(keyColumn, where),
            {day.startOfDay()});
        QCOMPARE(int(expected.size()), groups);
        for (const QVariantList& e : expected) {
            const QString key = e[0].toString().trimmed();
            const QStringList f = csv.value(group + u'/' + key);
            QVERIFY2(!f.isEmpty(), qPrintable(group + u'/' + key));
            QCOMPARE(f[4], issuedToo ? e[1].toString() : QString());
            QCOMPARE(f[5], e[2].toString());
            QCOMPARE(f[6], e[3].toString());
            QCOMPARE(f[7], e[4].toString());
            QCOMPARE(f[10], e[5].toString());
            for (const auto& [column, fraction] : {std::pair{8, "0.5"}, std::pair{9, "0.9"}}) {
                const QVariant v = m_server->scalar(db, waits.arg(keyColumn, where) + rank.arg(fraction),
                                                    {day.startOfDay(), e[0]});
                QCOMPARE(f[column], v.toString());
            }
        }
    };
    check("tipo", "GUICHE", "1 = 1", true, 3);
    check("selecao", "NR_GUICHE_CHAMOU", "NR_GUICHE_CHAMOU IS NOT NULL", false, 3);
    check("total", "'total'", "1 = 1", true, 1);
    QCOMPARE(csv.value("tipo/5").value(3), QStringLiteral("(tipo sem cadastro)"));
    QCOMPARE(csv.value("tipo/2").value(3), QStringLiteral("EXAMES"));

    for (const QVariantList& e :
         m_server->rows(db,
                        "SELECT H, SUM(E), SUM(C) FROM (SELECT EXTRACT(HOUR FROM DATAUSER1) H, 1 E, 0 C FROM "
                        "GUICHELISTA WHERE DATA = ? UNION ALL SELECT EXTRACT(HOUR FROM DATAUSER2), 0, 1 FROM "
                        "GUICHELISTA WHERE DATA = ? AND CAST(DATAUSER2 AS DATE) = ?) GROUP BY H",
                        {day.startOfDay(), day.startOfDay(), day})) {
        const QStringList f = csv.value(QStringLiteral("hora/%1").arg(e[0].toInt(), 2, 10, QChar(u'0')));
        QCOMPARE(f.value(4), e[1].toString());
        QCOMPARE(f.value(5), e[2].toString());
    }

    // The page stands alone: no script, nothing fetched, charts inline, A4.
    QTemporaryDir out;
    const QString page = out.filePath(QStringLiteral("dia.html"));
    const Run h = admin(QStringList{"relatorio", "--dia", dayText, "--saida", page} + conn(db), m_sysdba);
    QVERIFY2(h.exitCode == 0, qPrintable(h.all()));
    QFile f(page);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString html = QString::fromUtf8(f.readAll());
    QVERIFY(html.contains(QStringLiteral("<svg")));
    QVERIFY(html.contains(QStringLiteral("size: A4")) && html.contains(QStringLiteral("@media print")));
    QVERIFY(html.contains(QStringLiteral("10/03/2026")) && html.contains(QStringLiteral("CONSULTA")));
    QVERIFY(!html.contains(QStringLiteral("<script"), Qt::CaseInsensitive));
    // The hourly chart's scale reads at a glance: from 0 in equal round steps
    // (1, 2 or 5 times a power of ten), up to at least the busiest hour.
    QList<int> scale;
    auto labels = QRegularExpression(QStringLiteral("class=\"eixo\" text-anchor=\"end\">(\\d+)</text>"))
                      .globalMatch(html.section(QStringLiteral("</svg>"), 0, 0));
    while (labels.hasNext())
        scale << labels.next().captured(1).toInt();
    int busiest = 0;
    for (auto it = csv.cbegin(); it != csv.cend(); ++it)
        if (it.key().startsWith(QLatin1String("hora/")))
            busiest = std::max({busiest, it.value()[4].toInt(), it.value()[5].toInt()});
    QVERIFY2(scale.size() >= 2 && scale.size() <= 6 && scale.first() == 0 && scale.last() >= busiest,
             qPrintable(QStringLiteral("%1 labels, up to %2, for %3")
                            .arg(scale.size())
                            .arg(scale.value(scale.size() - 1))
                            .arg(busiest)));
    const int step = scale[1];
    const QList<int> roundSteps{1, 2, 5, 10, 20, 50, 100};
    QVERIFY(roundSteps.contains(step));
    for (int i = 1; i < scale.size(); ++i)
        QCOMPARE(scale[i] - scale[i - 1], step);
    QVERIFY(scale.last() - step < busiest);
    QVERIFY(!html.contains(QRegularExpression(QStringLiteral("(src|href)\\s*=|url\\("))));
    if (!qEnvironmentVariableIsEmpty("FILA_RELATORIO_EXEMPLO"))
        QFile::copy(page, qEnvironmentVariable("FILA_RELATORIO_EXEMPLO"));

    const Run bad = admin(QStringList{"relatorio", "--dia", "2026-02-30"} + conn(db), m_sysdba);
    QCOMPARE(bad.exitCode, 1);
    QVERIFY2(bad.err.contains(QStringLiteral("--dia")), qPrintable(bad.err));
}

// The desks are the display's: each announcement of its day's log is matched
// to the day's ticket with that number and nickname (numbers restart for
// every type), and each ticket counts for the desk of its last announcement.
// An announcement that matches no ticket, or two, is counted apart, never
// given to a desk. Figure by figure against the log and SQL.
void tst_admin::reportPerDeskFromDisplayLog()
{
    const QString db = m_server->newDatabase(QStringLiteral("relatorio-guiche"));
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (1, 1, 'CONSULTA', 'CON')");
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (2, 2, 'EXAMES', 'EXA')");
    // Its nickname starts as type 2's does: a call "EXA" of a number both have is either.
    m_server->exec(db, "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (3, 3, 'SANGUE', 'EXAS')");
    const QDate day(2026, 3, 11);
    const QString insert =
        "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, "
        "DATAUSER2, NR_GUICHE_CHAMOU) VALUES (?, ?, ?, ?, ?, 'N', ?, ?, '0')";
    struct Chamada {
        int guiche, tipo, senha;
    };
    QList<Chamada> anunciadas;
    {
        auto session = m_server->session(db);
        for (int tipo = 1; tipo <= 3; ++tipo) {
            for (int n = 1; n <= 12; ++n) {
                if (tipo == 3 && n != 5)
                    continue;
                const QDateTime issued = day.startOfDay().addSecs(8 * 3600 + n * 420 + tipo * 180);
                const bool called = n % 4 != 0;
                const QVariant status =
                    !called ? QVariant() : QVariant(n % 5 == 0 ? "2" : (n % 6 == 0 ? "3" : "1"));
                session->exec(insert, {tipo * 100 + n, day.startOfDay(), tipo, n, status, issued,
                                       called ? QVariant(issued.addSecs(n * 45 + tipo * 20)) : QVariant()});
                if (called && tipo < 3)
                    anunciadas << Chamada{1 + (n + tipo) % 3, tipo, n};
            }
        }
    }
    // Some tickets called again later, at another desk.
    for (const Chamada& c : QList<Chamada>(anunciadas))
        if (c.senha % 3 == 0)
            anunciadas << Chamada{1 + c.guiche % 3, c.tipo, c.senha};
    anunciadas << Chamada{1, 1, 99}; // no such ticket

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    {
        RegistroChamadas registro(dir.path());
        QDateTime t = day.startOfDay().addSecs(9 * 3600);
        const char* const apelidos[] = {"", "CON", "EXA"};
        for (const Chamada& c : std::as_const(anunciadas)) {
            const QByteArray m = QStringLiteral("%1%2")
                                     .arg(c.guiche, 2, 10, QChar(u'0'))
                                     .arg(c.senha, 3, 10, QChar(u'0'))
                                     .toLatin1() +
                                 apelidos[c.tipo];
            registro.registrar(interpretarMensagem(m), t = t.addSecs(30));
        }
        registro.registrar(interpretarMensagem("teste, 1"), t.addSecs(30));
    }

    // What the log and the database say, worked out here: one ticket, none or more.
    const QString matches =
        "SELECT G.GUICHE FROM GUICHELISTA G JOIN GUICHE GN ON GN.GUICHE = G.GUICHE WHERE G.DATA = ? AND "
        "G.SENHA = ? AND SUBSTRING(GN.APELIDO FROM 1 FOR 3) = ?";
    const char* const codes[] = {"", "CON", "EXA"};
    QMap<QPair<int, int>, int> last; // (type, ticket) -> desk
    QMap<int, int> announcements;    // desk -> matched announcements
    int none = 0, several = 0;
    for (const Chamada& c : std::as_const(anunciadas)) {
        const QList<QVariantList> m = m_server->rows(db, matches, {day.startOfDay(), c.senha, codes[c.tipo]});
        if (m.isEmpty()) {
            ++none;
        } else if (m.size() > 1) {
            ++several;
        } else {
            ++announcements[c.guiche];
            last[{m[0][0].toInt(), c.senha}] = c.guiche;
        }
    }
    QCOMPARE(none, 1);
    QVERIFY(several > 0);

    const Run r = admin(
        QStringList{"relatorio", "--dia", day.toString(Qt::ISODate), "--csv", "--registro", dir.path()} +
            conn(db),
        m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all()));
    QMap<QString, QStringList> csv;
    for (const QString& line : r.out.split(u'\n', Qt::SkipEmptyParts).mid(1)) {
        const QStringList f = line.split(u';');
        QCOMPARE(f.size(), 15);
        csv.insert(f[1] + u'/' + f[2], f);
    }
    QCOMPARE(csv.value("registro/chamadas").value(11), QString::number(anunciadas.size()));
    QCOMPARE(csv.value("registro/casadas").value(11), QString::number(anunciadas.size() - none - several));
    QCOMPARE(csv.value("registro/sem_senha").value(11), QString::number(none));
    QCOMPARE(csv.value("registro/ambiguas").value(11), QString::number(several));
    QCOMPARE(csv.value("registro/mensagens").value(11), QStringLiteral("1"));
    // Every station serves all queues: its selection is 0, not a desk.
    QCOMPARE(csv.value("selecao/0").value(3), QStringLiteral("0 (todos os tipos)"));

    QCOMPARE(int(csv.keys().filter(QRegularExpression(QStringLiteral("^guiche/"))).size()),
             int(announcements.size()));
    for (auto it = announcements.cbegin(); it != announcements.cend(); ++it) {
        const QStringList f = csv.value(QStringLiteral("guiche/%1").arg(it.key()));
        QVERIFY2(!f.isEmpty(), qPrintable(QString::number(it.key())));
        QCOMPARE(f[11], QString::number(it.value()));
        QStringList those;
        for (auto t = last.cbegin(); t != last.cend(); ++t)
            if (t.value() == it.key())
                those
                    << QStringLiteral("(GUICHE = %1 AND SENHA = %2)").arg(t.key().first).arg(t.key().second);
        const QString where = QStringLiteral("DATA = ? AND (%1)").arg(those.join(QStringLiteral(" OR ")));
        const QVariantList e =
            m_server
                ->rows(db,
                       QStringLiteral(
                           "SELECT COUNT(*), SUM(IIF(STATUS = '2', 1, 0)), SUM(IIF(STATUS = '3', 1, 0)), "
                           "MAX(DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2)) FROM GUICHELISTA WHERE %1")
                           .arg(where),
                       {day.startOfDay()})
                .value(0);
        QCOMPARE(f[5], e[0].toString());
        QCOMPARE(f[6], e[1].toString());
        QCOMPARE(f[7], e[2].toString());
        QCOMPARE(f[10], e[3].toString());
        for (const auto& [column, fraction] : {std::pair{8, "0.5"}, std::pair{9, "0.9"}}) {
            const QString w =
                QStringLiteral("WITH W AS (SELECT DATEDIFF(SECOND FROM DATAUSER1 TO DATAUSER2) S "
                               "FROM GUICHELISTA WHERE %1) SELECT MIN(A.S) FROM W A WHERE "
                               "(SELECT COUNT(*) FROM W B WHERE B.S <= A.S) >= "
                               "CEILING(%2 * (SELECT COUNT(*) FROM W))")
                    .arg(where, QLatin1String(fraction));
            QCOMPARE(f[column], m_server->scalar(db, w, {day.startOfDay()}).toString());
        }
    }

    const Run h = admin(
        QStringList{"relatorio", "--dia", day.toString(Qt::ISODate), "--registro", dir.path()} + conn(db),
        m_sysdba);
    QVERIFY2(h.exitCode == 0, qPrintable(h.all()));
    QVERIFY(h.out.contains(QStringLiteral("Por guichê, pelos anúncios do painel")));
    QVERIFY(h.out.contains(QStringLiteral("Por seleção da estação")));

    // A day the display has no log of is said so; nothing is guessed.
    const Run missing = admin(
        QStringList{"relatorio", "--dia", day.addDays(1).toString(Qt::ISODate), "--registro", dir.path()} +
            conn(db),
        m_sysdba);
    QCOMPARE(missing.exitCode, 1);
    QVERIFY2(missing.err.contains(QStringLiteral("registro do painel")), qPrintable(missing.err));
}

void tst_admin::station_data()
{
    QTest::addColumn<QString>("sgbd");     // %DB%, %PW% filled in
    QTest::addColumn<QString>("chamador"); // %PORT% filled in
    QTest::addColumn<bool>("banner");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("expected"); // a line of the output starts with it
    QTest::addColumn<QString>("input");    // standard input; %CHAVE% is the decoding key

    const QString plain = "usuario=%USER%\r\nsenha=%PW%\r\nfatura=%DB%\r\n";
    const QString panel = "porta=%PORT%\r\nip=127.0.0.1\r\nguicheselecao=1\r\nfiltroguiche=S\r\n";
    QTest::newRow("boa, em texto") << plain << panel << true << 0 << "A estação está pronta." << QString();
    QTest::newRow("boa, codificada") << "%ENCODED%" << panel << true << 0 << "A estação está pronta."
                                     << QString();
    QTest::newRow("senha errada") << "usuario=%USER%\r\nsenha=errada\r\nfatura=%DB%\r\n"
                                  << panel << true << 2 << "FALHA  banco: " << QString();
    QTest::newRow("banco inexistente") << "usuario=%USER%\r\nsenha=%PW%\r\nfatura=%DB%.nada\r\n"
                                       << panel << true << 2 << "FALHA  banco: " << QString();
    QTest::newRow("sem fatura") << "usuario=%USER%\r\nsenha=%PW%\r\n"
                                << panel << true << 2 << "FALHA  config.ini: [sgbd] não traz \"fatura\""
                                << QString();
    QTest::newRow("sem direito de chamar") << "usuario=%READER%\r\nsenha=leitor#1\r\nfatura=%DB%\r\n"
                                           << panel << true << 2 << "FALHA  chamar: " << QString();
    QTest::newRow("painel fora do ar")
        << plain << "porta=%CLOSED%\r\nip=127.0.0.1\r\n"
        << true << 2
        << "FALHA  painel: o painel de chamada não responde em 127.0.0.1:%CLOSED%: o painel recusou a "
           "conexão (porta %CLOSED% fechada?)"
        << QString();
    QTest::newRow("ip com nome") << plain << "porta=%PORT%\r\nip=localhost\r\n"
                                 << true << 2 << "FALHA  painel: o endereço \"localhost\" com a porta"
                                 << QString();
    QTest::newRow("porta inválida") << plain << "porta=24x1\r\nip=127.0.0.1\r\n"
                                    << true << 2 << "FALHA  painel: a porta do painel não é um número"
                                    << QString();
    QTest::newRow("sem figura") << plain << panel << false << 2 << "FALHA  figura: " << QString();
    QTest::newRow("prioridade desligada")
        << plain << panel << true << 0
        << "ok     prioridade: a lista segue a hora de emissão; para chamar antes" << QString();
    QTest::newRow("prioridade ligada")
        << plain << panel + "prioridade=S\r\n"
        << true << 0 << "ok     prioridade: a estação atende por prioridade: 80 anos ou mais" << QString();
    // Without "chave" the console asks for the key at start-up; so does the test.
    QTest::newRow("chave pedida") << "%ENCODED-ASK%" << panel << true << 0 << "A estação está pronta."
                                  << "%CHAVE%\n";
    QTest::newRow("chave pedida, não dada") << "%ENCODED-ASK%" << panel << true << 2
                                            << "FALHA  chave: o config.ini não traz a chave" << QString();
    QTest::newRow("sem config.ini") << QString() << QString() << true << 2
                                    << "FALHA  config.ini: não há config.ini" << QString();
}

void tst_admin::station()
{
    QFETCH(QString, sgbd);
    QFETCH(QString, chamador);
    QFETCH(bool, banner);
    QFETCH(int, exitCode);
    QFETCH(QString, expected);
    QFETCH(QString, input);

    // Built at the first row and used by the rest. The reader's user is created in here too, once,
    // since users belong to the server and not to the database.
    static const QString db = [this] {
        const QString c = m_server->newDatabase(QStringLiteral("estacao"));
        m_server->exec(c,
                       "INSERT INTO GUICHE (INDICE, GUICHE, NOME, APELIDO) VALUES (1, 1, 'CONSULTA', 'CON')");
        m_server->insertTodaysTickets(c, 4);
        m_server->createUser(QStringLiteral("LEITOR") + m_suffix, QStringLiteral("leitor#1"));
        for (const char* table : {"GUICHELISTA", "GUICHE"})
            m_server->exec(
                c, QStringLiteral("GRANT SELECT ON %1 TO LEITOR%2").arg(QLatin1String(table), m_suffix));
        return c;
    }();

    // Stands in for the call panel on a free port. It accepts nothing while the program runs: the
    // system completes the connection by itself and keeps it waiting until the end of this test.
    QTcpServer panel;
    QVERIFY(panel.listen(QHostAddress::LocalHost));
    QTcpServer gone;
    QVERIFY(gone.listen(QHostAddress::LocalHost));
    // A port that was free a moment ago and has no listener once the server is closed, so a
    // connection to it is refused.
    const quint16 closedPort = gone.serverPort();
    gone.close();

    QTemporaryDir station;
    const QString user = QStringLiteral("SYSDBA");
    // Matches both marks, with and without the key left out.
    if (sgbd.startsWith(u"%ENCODED")) {
        const bool ask = sgbd == u"%ENCODED-ASK%";
        const QString key = QStringLiteral("chaveinst");
        // Two keys are at work: `chave` encodes the user, password and database, and is itself
        // encoded with the installation's key, which goes into instalacao.ini. The texts to encode
        // are handed over as well, and an empty result means that no key was made.
        const QString chave = codificador::generateKey(key, {user, m_server->password(), db});
        QVERIFY(!chave.isEmpty());
        QByteArray lines =
            "usuario=" + codificador::encode(user, chave).bytes +
            "\r\nsenha=" + codificador::encode(m_server->password(), chave).bytes +
            "\r\ncripto=T\r\nchave=" + (ask ? QByteArray() : codificador::encode(chave, key).bytes) +
            "\r\nfatura=" + codificador::encode(db, chave).bytes + "\r\n";
        input.replace("%CHAVE%", chave);
        // Latin-1 maps each byte to the character of the same code and back, so the encoded values
        // survive the trip through QString unchanged. UTF-8 would alter the bytes above 127.
        sgbd = QString::fromLatin1(lines); // bytes again below
        writeFile(station.filePath("instalacao.ini"),
                  "[instalacao]\r\nchave_instalacao=" + key.toLatin1() + "\r\n");
    }
    if (!sgbd.isEmpty() || !chamador.isEmpty()) {
        sgbd.replace("%USER%", user)
            .replace("%READER%", "LEITOR" + m_suffix)
            .replace("%PW%", m_server->password());
        sgbd.replace("%DB%", db);
        chamador.replace("%PORT%", QString::number(panel.serverPort()))
            .replace("%CLOSED%", QString::number(closedPort));
        // The message quotes the port, so the expected text needs the same number as config.ini.
        expected.replace("%CLOSED%", QString::number(closedPort));
        writeFile(station.filePath("config.ini"),
                  "[sgbd]\r\n" + sgbd.toLatin1() + "[chamador]\r\n" + chamador.toLatin1());
    }
    if (banner) {
        QVERIFY(QDir(station.path()).mkdir("figuras"));
        // Two bytes are no picture, but the rows that expect a ready station pass with them.
        writeFile(station.filePath("figuras/BarraPrincipal.bmp"), "BM");
    }

    // Everything about the database comes from the station's folder, hence no conn() here.
    // Standard input carries the decoding key, or nothing.
    const Run r = admin({"testar-estacao", station.path(), "--espera", "3", "--chave-stdin"}, input.toUtf8());
    QVERIFY2(r.exitCode == exitCode, qPrintable(r.all()));
    bool found = false;
    // The text must stand at the start of a line, so a message quoted in the middle of another
    // does not count. The lines before and after it are free.
    for (const QString& line : r.out.split(u'\n'))
        found = found || line.startsWith(expected);
    QVERIFY2(found, qPrintable(r.out));
    // Every failure comes with its fix; no password is ever shown.
    for (const QString& line : r.out.split(u'\n'))
        if (line.startsWith(QStringLiteral("FALHA")))
            QVERIFY2(line.contains(QStringLiteral(" — correção: ")), qPrintable(line));
    QVERIFY2(!r.all().contains(m_server->password()), qPrintable(r.all()));

    // The call panel saw a connection come and go, and no call.
    if (r.out.contains(QStringLiteral("ok     painel"))) {
        // waitForNewConnection() takes in the connection left waiting while the program ran; the
        // second condition covers one that was already queued.
        QVERIFY(panel.waitForNewConnection(3000) || panel.hasPendingConnections());
        // The socket belongs to `panel` and is deleted with it.
        QTcpSocket* peer = panel.nextPendingConnection();
        QVERIFY(peer);
        // The program has ended, so its side may be closed already. Waiting makes sense only while
        // the socket still counts as connected; it also lets anything sent before the close
        // arrive, so that the empty reading means nothing was sent.
        if (peer->state() == QAbstractSocket::ConnectedState)
            peer->waitForDisconnected(3000);
        QCOMPARE(peer->readAll(), QByteArray());
    }
}

void tst_admin::stationFileUnreadableOrDamaged_data()
{
    QTest::addColumn<QByteArray>("config");
    QTest::addColumn<bool>("asOther"); // read by a user outside the file's group
    QTest::addColumn<QStringList>("says");
    QTest::addColumn<QStringList>("never");

    const QByteArray sgbd = "[sgbd]\r\nusuario=SYSDBA\r\nsenha=x\r\nfatura=srv:/dados/fila.fdb\r\n";
    const QString group = getgrnam(fileaccess::OperatorsGroup)
                              ? QString::fromLatin1(fileaccess::OperatorsGroup)
                              : QStringLiteral("users");
    // Once "Permission denied" and a chmod for a file that was right.
    if (otherUser())
        QTest::newRow("fora do grupo do arquivo")
            << sgbd << true
            << QStringList{"FALHA  config.ini: ", "o usuário \"nobody\" não tem permissão para lê-lo",
                           "sudo adduser nobody " + group, "saia da sessão e entre de novo"}
            << QStringList{"Permission", "chmod", "fatura"};
    QTest::newRow("byte nulo") << sgbd + QByteArray("[chamador]\r\nip=10.0.0.5\0\r\n", 27) << false
                               << QStringList{"FALHA  config.ini: ", "linha 6", "\"ip\"", "byte nulo"}
                               << QStringList{"10.0.0.5"};
}

void tst_admin::stationFileUnreadableOrDamaged()
{
    QFETCH(QByteArray, config);
    QFETCH(bool, asOther);
    QFETCH(QStringList, says);
    QFETCH(QStringList, never);

    QTemporaryDir station;
    writeFile(station.filePath("config.ini"), config);
    QVERIFY(QFile::setPermissions(station.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup | QFile::ReadOther |
                                                      QFile::ExeOther));
    Run r;
    if (asOther) {
        const struct group* g = getgrnam(fileaccess::OperatorsGroup);
        if (!g)
            g = getgrnam("users");
        QVERIFY(g);
        QVERIFY(chown(QFile::encodeName(station.filePath("config.ini")).constData(), 0, g->gr_gid) == 0);
        QVERIFY(QFile::setPermissions(station.filePath("config.ini"),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
        QTemporaryDir bin;
        const ProgramRun p = runAs(*otherUser(), bin, QStringLiteral(FILA_ADMIN_PATH),
                                   {"testar-estacao", station.path(), "--espera", "1"});
        r = {p.exitCode, QString::fromUtf8(p.out), QString::fromUtf8(p.err)};
    } else {
        r = admin({"testar-estacao", station.path(), "--espera", "1"});
    }
    QVERIFY2(r.exitCode == 2, qPrintable(r.all()));
    const QStringList failures = r.out.split(u'\n').filter(QStringLiteral("FALHA"));
    // Said once, and nothing tried with settings that were never read.
    QVERIFY2(failures.size() == 1, qPrintable(r.out));
    for (const QString& part : says)
        QVERIFY2(failures[0].contains(part), qPrintable(failures[0]));
    for (const QString& part : never)
        QVERIFY2(!failures[0].contains(part), qPrintable(failures[0]));
    QVERIFY2(!r.out.contains(QStringLiteral("  painel: ")) && !r.out.contains(QStringLiteral("  banco: ")),
             qPrintable(r.out));
}

// The guiless form sets up a QCoreApplication, so the tests run without a display. The class is
// declared in this source file, which is why its .moc has to be included after it.
QTEST_GUILESS_MAIN(tst_admin)
#include "tst_admin.moc"
