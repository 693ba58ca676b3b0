// The ticket's numbers as the issuer takes them, on a database brought up to
// date by fila-admin and on one made before: the day's numbers consecutive
// and CODIGOPAC unique however many issue at once, and an older station's
// own MAX + 1 never repeated by a later ticket.
#include "tests/support/TestServer.h"

#include "data/TicketIssue.h"
#include "data/fb/Database.h"
#include "data/fb/SqlScript.h"
#include "data/fb/WallClock.h"
#include "tests/support/ProgramRun.h"

#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString all;
};

Run admin(const QStringList& args, const QByteArray& stdinText)
{
    const ProgramRun r = runProgram(QStringLiteral(FILA_ADMIN_PATH), args, stdinText, 120000);
    return {r.exitCode, QString::fromUtf8(r.out), QString::fromUtf8(r.out + r.err)};
}

// What the schema has added since the first installations.
const QRegularExpression kAdditions(QStringLiteral("GEN_CODIGOPAC|GUICHELISTA_ULTIMA|GUICHELISTA_CODIGOPAC"));

// A database made with the schema as it was before those additions.
QString oldDatabase(TestServer& server, const QString& name)
{
    const QString db = server.newEmptyDatabase(name);
    const auto session = server.session(db);
    for (const QString& s : splitSqlScript(TestServer::schemaScript()))
        if (!kAdditions.match(s).hasMatch())
            session->exec(s);
    return db;
}

std::unique_ptr<Database> attach(const QString& db, const QString& user, const QString& password)
{
    auto d = std::make_unique<Database>();
    d->DatabaseName = db;
    d->Params = {QStringLiteral("user_name=") + user, QStringLiteral("password=") + password};
    d->Open();
    return d;
}

} // namespace

class tst_numeracao : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void oldDatabaseIssuesThenIsBroughtUpToDate();
    void issuersAtOnceKeepNumbersUniqueAndConsecutive_data();
    void issuersAtOnceKeepNumbersUniqueAndConsecutive();

private:
    QStringList conn(const QString& db) const { return {"--banco", db, "--senha-stdin"}; }
    int codigoPac(const QString& db, int type, int senha)
    {
        return m_server
            ->scalar(db, "SELECT CODIGOPAC FROM GUICHELISTA WHERE DATA = ? AND GUICHE = ? AND SENHA = ?",
                     {wallClockDayStart(QDate::currentDate()), type, senha})
            .toInt();
    }

    TestServer* m_server = nullptr;
    QByteArray m_sysdba;
};

void tst_numeracao::initTestCase()
{
    m_server = &TestServer::instance();
    m_sysdba = m_server->password().toUtf8() + '\n';
}

void tst_numeracao::oldDatabaseIssuesThenIsBroughtUpToDate()
{
    const QString db = oldDatabase(*m_server, QStringLiteral("antigo"));
    m_server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    m_server->insertTodaysTickets(db, 30); // CODIGOPAC 1..30
    m_server->exec(db, "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) VALUES (700, ?, 1, 5)",
                   {QDate::currentDate().addDays(-1).startOfDay()});
    m_server->createUser(QStringLiteral("TOTEMNUM"), QStringLiteral("totem#2"));
    m_server->grantTables(db, QStringLiteral("TOTEMNUM"));

    // Without the additions a ticket is still issued, numbered as before.
    auto kiosk = attach(db, QStringLiteral("TOTEMNUM"), QStringLiteral("totem#2"));
    QCOMPARE(issueTicket(*kiosk, {1, false, {}}).number, 31);
    QCOMPARE(codigoPac(db, 1, 31), 701);

    Run r = admin(QStringList{"verificar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 2, qPrintable(r.all));
    for (const char* missing :
         {"falta a sequência GEN_CODIGOPAC, que numera GUICHELISTA.CODIGOPAC",
          "falta o gatilho GUICHELISTA_CODIGOPAC",
          "falta o índice recomendado GUICHELISTA_ULTIMA em GUICHELISTA (DATA, GUICHE, SENHA), descendente",
          "0 problema(s) no que a console usa, 3 no que é recomendado"})
        QVERIFY2(r.out.contains(QString::fromUtf8(missing)), qPrintable(r.out));

    r = admin(QStringList{"atualizar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0 && r.out.contains(QStringLiteral("depois do número 701")), qPrintable(r.all));
    r = admin(QStringList{"verificar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0, qPrintable(r.all));
    r = admin(QStringList{"atualizar"} + conn(db), m_sysdba);
    QVERIFY2(r.exitCode == 0 && r.out.contains(QStringLiteral("Nada a criar")), qPrintable(r.all));

    // The sequence goes on past the history, for a user who is not SYSDBA
    // too (the trigger holds the right to the sequence), on the connection
    // made before the upgrade.
    QCOMPARE(issueTicket(*kiosk, {1, true, {}}).number, 32);
    QCOMPARE(codigoPac(db, 1, 32), 702);
    // An older station writes its own MAX + 1; the next ticket passes it.
    m_server->exec(db,
                   "INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA) "
                   "SELECT MAX(CODIGOPAC) + 1, ?, 1, 33 FROM GUICHELISTA",
                   {wallClockDayStart(QDate::currentDate())});
    QCOMPARE(codigoPac(db, 1, 33), 703);
    QCOMPARE(issueTicket(*kiosk, {1, false, {}}).number, 34);
    QCOMPARE(codigoPac(db, 1, 34), 704);
    QCOMPARE(m_server->scalar(db, "SELECT GEN_ID(GEN_CODIGOPAC, 0) FROM RDB$DATABASE").toInt(), 704);
    kiosk->Close();
}

void tst_numeracao::issuersAtOnceKeepNumbersUniqueAndConsecutive_data()
{
    QTest::addColumn<bool>("upToDate");
    QTest::newRow("database of the current schema") << true;
    QTest::newRow("database made before the additions") << false;
}

void tst_numeracao::issuersAtOnceKeepNumbersUniqueAndConsecutive()
{
    QFETCH(bool, upToDate);
    const QString db = upToDate ? m_server->newDatabase(QStringLiteral("juntos"))
                                : oldDatabase(*m_server, QStringLiteral("juntos-antigo"));
    m_server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    m_server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('EXAMES', 'EXA', 2)");

    constexpr int kIssuers = 6;
    constexpr int kEach = 40;
    std::vector<std::unique_ptr<Database>> sessions;
    for (int i = 0; i < kIssuers; ++i)
        sessions.push_back(attach(db, QStringLiteral("SYSDBA"), m_server->password()));
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<QString> errors(kIssuers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kIssuers; ++i)
        threads.emplace_back([&, i] {
            ++ready;
            while (ready < kIssuers)
                std::this_thread::yield();
            try {
                for (int n = 0; n < kEach; ++n)
                    issueTicket(*sessions[size_t(i)],
                                {1 + (i + n) % 2, n % 7 == 0, QStringLiteral("T%1").arg(i)});
            } catch (const std::exception& e) {
                ++failures;
                errors[size_t(i)] = QString::fromLocal8Bit(e.what());
            }
        });
    for (std::thread& t : threads)
        t.join();
    for (auto& s : sessions)
        s->Close();
    QVERIFY2(failures == 0, qPrintable(QStringList(errors.begin(), errors.end()).join(u'\n')));

    int total = 0;
    for (int type : {1, 2}) {
        const auto rows =
            m_server->rows(db, "SELECT SENHA FROM GUICHELISTA WHERE GUICHE = ? AND DATA = ? ORDER BY SENHA",
                           {type, wallClockDayStart(QDate::currentDate())});
        for (int i = 0; i < rows.size(); ++i)
            QCOMPARE(rows[i][0].toInt(), i + 1);
        total += int(rows.size());
    }
    QCOMPARE(total, kIssuers * kEach);
    // Before the sequence two tickets of different types issued at once
    // could share a record number; with it they cannot.
    if (upToDate) {
        const auto codes = m_server->rows(db, "SELECT CODIGOPAC FROM GUICHELISTA");
        QSet<int> distinct;
        for (const QVariantList& row : codes)
            distinct.insert(row[0].toInt());
        QCOMPARE(int(distinct.size()), kIssuers * kEach);
    }
}

QTEST_GUILESS_MAIN(tst_numeracao)
#include "tst_numeracao.moc"
