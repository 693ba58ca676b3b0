#include "data/fb/WallClock.h"
#include "tests/support/ProgramRun.h"
#include "tests/support/TestServer.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <vector>

namespace {

// Result of one finished run, with both streams decoded as UTF-8 so that texts such as
// "prioritária" can be compared directly.
struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

// Starts the program, passes it stdinText and returns when it has ended. The program path can be
// replaced so that a copy in another folder can be run.
Run emissor(const QStringList& args, const QByteArray& stdinText = {}, const QString& program = EMISSOR_PATH)
{
    const ProgramRun r = runProgram(program, args, stdinText);
    return {r.exitCode, QString::fromUtf8(r.out), QString::fromUtf8(r.err)};
}

} // namespace

class tst_emissor : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void numbersFollowTypeAndDay();
    void optionsInPortugueseAsTheHelpShows();
    void levelOfAPriorityTicket();
    void passwordFromStdinOrInstallationFile();
    void issuersAtOnceNeverShareANumber();
    void everyOutlastsARefusedTicket();
    void failuresAreClear_data();
    void failuresAreClear();

private:
    TestServer* m_server = nullptr;
    QString m_db;
    QByteArray m_sysdba; // stdin line with the SYSDBA password
};

void tst_emissor::initTestCase()
{
    m_server = &TestServer::instance();
    m_db = m_server->newDatabase(QStringLiteral("tickets"));
    // The line break ends the password line, which the program reads before it connects.
    m_sysdba = m_server->password().toUtf8() + '\n';
    m_server->exec(m_db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    m_server->exec(m_db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('EXAMES', 'EXA', 2)");
    m_server->exec(m_db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('RETORNO', 'RET', 3)");
}

void tst_emissor::numbersFollowTypeAndDay()
{
    const QDateTime today = QDate::currentDate().startOfDay();
    const QString insert = "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) VALUES (1, ?, ?, ?)";
    m_server->exec(m_db, insert, {today.addDays(-1), 1, 40}); // yesterday's numbers do not count
    // Type 2 already has number 6 today, so its next ticket must be 7, while type 1 starts at 1
    // because its number 40 is from yesterday.
    m_server->exec(m_db, insert, {today, 2, 6});

    // One second of slack on each side of the runs, so a small difference in how the time is
    // stored cannot fail the range check.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    Run r =
        emissor({"--database", m_db, "--password-stdin", "--type", "1", "--count", "3", "--ip", "10.0.0.7"},
                m_sysdba);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("tipo 1 senha 1 normal\ntipo 1 senha 2 normal\ntipo 1 senha 3 normal\n"));
    r = emissor({"--database", m_db, "--password-stdin", "--type", "2", "--priority"}, m_sysdba);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("tipo 2 senha 7 prioritária\n"));
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);

    // The two rows inserted by the test have no DATAUSER1, so this condition leaves just the three
    // tickets of type 1 and the one of type 2.
    const auto rows =
        m_server->rows(m_db, "SELECT GUICHE, SENHA, PRIORIDADE, DATA, DATAUSER1, IP, STATUS, INDICE "
                             "FROM GUICHELISTA WHERE DATAUSER1 IS NOT NULL ORDER BY GUICHE, SENHA");
    QCOMPARE(rows.size(), 4);
    const QList<QPair<int, int>> numbers{{1, 1}, {1, 2}, {1, 3}, {2, 7}};
    for (int i = 0; i < rows.size(); ++i) {
        const QVariantList& row = rows[i];
        QCOMPARE(qMakePair(row[0].toInt(), row[1].toInt()), numbers[i]);
        QCOMPARE(row[2].toString(), i < 3 ? QStringLiteral("N") : QStringLiteral("S"));
        // DATA holds the day at midnight; the time of issue is in DATAUSER1.
        QCOMPARE(row[3].toDateTime(), toWallClock(today));
        QVERIFY(row[4].toDateTime() >= toWallClock(before) && row[4].toDateTime() <= toWallClock(after));
        QCOMPARE(row[5].toString(), i < 3 ? QStringLiteral("10.0.0.7") : QString());
        // A new ticket has no status, which is what marks it as waiting.
        QVERIFY(row[6].isNull());
        QVERIFY(row[7].toInt() > 0);
    }
}

// The names fila-admin spells; the English ones the other tests use still work.
void tst_emissor::optionsInPortugueseAsTheHelpShows()
{
    const QString db = m_server->newDatabase(QStringLiteral("opcoes"));
    m_server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 4)");
    const Run r = emissor({"--banco", db, "--usuario", "SYSDBA", "--senha-stdin", "--tipo", "4",
                           "--prioritaria", "--quantidade", "2", "--ip", "10.0.0.9"},
                          m_sysdba);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, QStringLiteral("tipo 4 senha 1 prioritária\ntipo 4 senha 2 prioritária\n"));
    QCOMPARE(
        m_server->scalar(db, "SELECT COUNT(*) FROM GUICHELISTA WHERE PRIORIDADE = 'S' AND IP = '10.0.0.9'")
            .toInt(),
        2);

    for (const char* option : {"--ajuda", "--help"}) {
        const Run help = emissor({QString::fromLatin1(option)});
        QCOMPARE(help.exitCode, 0);
        for (const char* name : {"--banco", "--usuario", "--senha-stdin", "--tipo", "--prioritaria",
                                 "--quantidade", "--intervalo", "--ip", "--ajuda", "--versao"})
            QVERIFY2(help.out.contains(QString::fromLatin1(name)), name);
        for (const char* name : {"--database", "--user", "--password", "--type", "--priority", "--count",
                                 "--every", "--help", "--version"})
            QVERIFY2(!help.out.contains(QString::fromLatin1(name)), name);
    }
}

// Every priority ticket is marked 'S', which every station reads; the level
// beside it where the database has the column, and nothing more where not.
void tst_emissor::levelOfAPriorityTicket()
{
    for (const bool levelColumn : {true, false}) {
        const QString db = m_server->newDatabase(QStringLiteral("nivel"));
        m_server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
        if (!levelColumn) {
            m_server->exec(db, "DROP INDEX GUICHELISTA_LISTA_PRIOR");
            m_server->exec(db, "DROP INDEX GUICHELISTA_LISTA_TIPO_PRIOR");
            m_server->exec(db, "ALTER TABLE GUICHELISTA DROP NIVEL_PRIORIDADE");
        }
        QString out;
        for (const QStringList& extra :
             {QStringList{}, QStringList{"--prioritaria"}, QStringList{"--oitenta-ou-mais"},
              QStringList{"--prioritaria", "--oitenta-ou-mais"}}) {
            const Run r =
                emissor(QStringList{"--banco", db, "--senha-stdin", "--tipo", "1"} + extra, m_sysdba);
            QCOMPARE(r.exitCode, 0);
            out += r.out;
        }
        QCOMPARE(out, QStringLiteral("tipo 1 senha 1 normal\ntipo 1 senha 2 prioritária\n"
                                     "tipo 1 senha 3 prioritária 80+\ntipo 1 senha 4 prioritária 80+\n"));
        const auto rows = m_server->rows(
            db, levelColumn ? "SELECT PRIORIDADE, NIVEL_PRIORIDADE FROM GUICHELISTA ORDER BY SENHA"
                            : "SELECT PRIORIDADE, NULL FROM GUICHELISTA ORDER BY SENHA");
        QStringList got;
        for (const QVariantList& row : rows)
            got << row[0].toString() + (row[1].isNull() ? QString() : row[1].toString());
        QCOMPARE(got, (levelColumn ? QStringList{"N", "S1", "S2", "S2"} : QStringList{"N", "S", "S", "S"}));
    }
}

void tst_emissor::passwordFromStdinOrInstallationFile()
{
    m_server->createUser(QStringLiteral("EMISSOR1"), QStringLiteral("totem#1"));
    m_server->grantTables(m_db, QStringLiteral("EMISSOR1"));
    // Holds no password, so each run below differs only in where the password comes from.
    const QStringList args{"--database", m_db, "--user", "EMISSOR1", "--type", "1"};

    Run r = emissor(args + QStringList{"--password-stdin"}, "totem#1\n");
    QCOMPARE(r.exitCode, 0);
    r = emissor(args + QStringList{"--password-stdin"}, "errada\n");
    QCOMPARE(r.exitCode, 1);
    // The message must name the password as the cause, so a wrong one can be told from an
    // unreachable database.
    QVERIFY2(r.err.contains(QStringLiteral("password")), qPrintable(r.err));

    // Without --password-stdin the installation's file beside the program
    // holds it; a copy of the program gets a folder of its own for that.
    QTemporaryDir folder;
    const QString copy = folder.filePath(QStringLiteral("emissor"));
    QVERIFY(QFile::copy(QStringLiteral(EMISSOR_PATH), copy));
    QFile ini(folder.filePath(QStringLiteral("instalacao.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[instalacao]\r\nsenha_padrao=totem#1\r\n");
    // Closing writes the buffered text to disk; the program started next would otherwise find the
    // file empty.
    ini.close();
    r = emissor(args, {}, copy);
    QCOMPARE(r.exitCode, 0);
    // Only the start of the line is compared, since the number depends on how many tickets of type
    // 1 were issued before.
    QVERIFY2(r.out.startsWith(QStringLiteral("tipo 1 senha ")), qPrintable(r.err));
}

// The ticket machines of one queue run side by side.
void tst_emissor::issuersAtOnceNeverShareANumber()
{
    constexpr int kIssuers = 4;
    constexpr int kEach = 50;
    std::vector<std::unique_ptr<QProcess>> issuers;
    for (int i = 0; i < kIssuers; ++i) {
        auto& p = issuers.emplace_back(std::make_unique<QProcess>());
        // Each process gets its full command line here but stays blocked on standard input until
        // the next loop feeds it.
        p->start(EMISSOR_PATH,
                 {"--database", m_db, "--password-stdin", "--type", "3", "--count", QString::number(kEach)});
        QVERIFY(p->waitForStarted());
    }
    // Each waits for its password before it connects, so they start together.
    for (auto& p : issuers) {
        p->write(m_sysdba);
        QVERIFY(p->waitForBytesWritten());
        // Ends the input after the password, so a program reading to the end of the stream does
        // not wait on.
        p->closeWriteChannel();
    }
    int lines = 0;
    for (auto& p : issuers) {
        QVERIFY(p->waitForFinished(120000));
        QVERIFY2(p->exitStatus() == QProcess::NormalExit && p->exitCode() == 0,
                 p->readAllStandardError().constData());
        lines += QString::fromUtf8(p->readAllStandardOutput()).count(u'\n');
    }
    QCOMPARE(lines, kIssuers * kEach);

    const auto rows =
        m_server->rows(m_db, "SELECT SENHA FROM GUICHELISTA WHERE GUICHE = 3 AND DATA = ? ORDER BY SENHA",
                       {QDate::currentDate().startOfDay()});
    QCOMPARE(rows.size(), kIssuers * kEach);
    // The rows are sorted, so 200 tickets must read 1 to 200. A number given twice or left out
    // would shift the rest and fail at that row.
    for (int i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i][0].toInt(), i + 1);
}

void tst_emissor::everyOutlastsARefusedTicket()
{
    // The database refuses the first ticket only: the sequence is outside
    // any transaction, so the rollback leaves it counted.
    const QString db = m_server->newDatabase(QStringLiteral("every"));
    m_server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    m_server->exec(db, "CREATE SEQUENCE RECUSA");
    m_server->exec(db, "CREATE EXCEPTION RECUSADA 'senha recusada'");
    // The trigger draws 1 on the first insert and raises the exception; the second draws 2 and
    // passes, as do later ones.
    m_server->exec(db, "CREATE TRIGGER RECUSA_PRIMEIRA FOR GUICHELISTA ACTIVE BEFORE INSERT POSITION 1 AS "
                       "BEGIN IF (NEXT VALUE FOR RECUSA = 1) THEN EXCEPTION RECUSADA; END");

    const Run r = emissor(
        {"--database", db, "--password-stdin", "--type", "1", "--every", "1", "--count", "2"}, m_sysdba);
    // The refused ticket was never stored, so the next attempt takes number 1 again. The count of
    // 2 applies to tickets issued, not to attempts, which makes three attempts in all.
    QCOMPARE(r.out, QStringLiteral("tipo 1 senha 1 normal\ntipo 1 senha 2 normal\n"));
    QVERIFY2(r.err.startsWith(QStringLiteral("emissor: ")) &&
                 r.err.contains(QStringLiteral("senha recusada")) &&
                 r.err.count(QStringLiteral("emissor: ")) == 1,
             qPrintable(r.err));
    QCOMPARE(r.exitCode, 1); // the refusal is not hidden from a script either
    QCOMPARE(m_server->scalar(db, "SELECT COUNT(*) FROM GUICHELISTA").toInt(), 2);
}

void tst_emissor::failuresAreClear_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");

    const QString missing =
        TestServer::instance().connectionString(TestServer::instance().dir() + "/nao-existe.fdb");
    QTest::newRow("no such database") << QStringList{"--database", missing, "--type", "1"} << missing;
    QTest::newRow("unknown queue type") << QStringList{"--type", "9"} << QStringLiteral("tipo de fila 9");
    QTest::newRow("type missing") << QStringList{} << QStringLiteral("falta --tipo");
    QTest::newRow("type not a number") << QStringList{"--type", "um"} << QStringLiteral("--tipo");
    QTest::newRow("count zero") << QStringList{"--type", "1", "--count", "0"}
                                << QStringLiteral("--quantidade");
    QTest::newRow("quantity zero, by its Portuguese name")
        << QStringList{"--tipo", "1", "--quantidade", "0"} << QStringLiteral("--quantidade");
    QTest::newRow("ip outside Windows-1252")
        << QStringList{"--type", "1", "--ip", QStringLiteral("balcão ☎")} << QStringLiteral("--ip");
    QTest::newRow("password in the clear")
        << QStringList{"--type", "1", "--password", "x"} << QStringLiteral("password");
}

void tst_emissor::failuresAreClear()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    // The cases about other options leave the database out and get the shared one; only the case
    // of the missing file brings its own.
    if (!args.contains(QStringLiteral("--database")))
        args = QStringList{"--database", m_db} + args;
    // Counted before the run and again after it, because earlier tests have already left tickets:
    // a refused command must add none.
    const int before = m_server->scalar(m_db, "SELECT COUNT(*) FROM GUICHELISTA").toInt();

    const Run r = emissor(args + QStringList{"--password-stdin"}, m_sysdba);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.startsWith(QStringLiteral("emissor: ")) && r.err.contains(message), qPrintable(r.err));
    QVERIFY(r.out.isEmpty());
    QCOMPARE(m_server->scalar(m_db, "SELECT COUNT(*) FROM GUICHELISTA").toInt(), before);
}

// The test only starts processes and talks to the server, so it needs no graphical application
// object.
QTEST_GUILESS_MAIN(tst_emissor)
#include "tst_emissor.moc"
