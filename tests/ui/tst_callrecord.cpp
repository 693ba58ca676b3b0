// What REGISTRO_CHAMADA keeps of a station's calls and status commands: the
// window and the data module as the program builds them, on a fresh database
// of the fixture server, a real listener on loopback for the call panel, and
// the station connected as a database user of its own, so the operator's
// names in the record are the connection's and the session's, not the
// test's.
#include "base/AppPaths.h"
#include "data/CallRecord.h"
#include "data/MoxArquivos.h"
#include "data/QueueLists.h"
#include "data/fb/DataSet.h"
#include "data/fb/DataSetModel.h"
#include "data/fb/Database.h"
#include "tests/support/ListRows.h"
#include "tests/support/PanelListener.h"
#include "tests/support/RecordingPrompts.h"
#include "tests/support/TestServer.h"
#include "tests/support/WindowStation.h"
#include "ui/Controls.h"
#include "ui/PPrincipal.h"
#include "ui/Prompts.h"
#include "widgets/CheckDBGrid.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

RecordingPrompts g_prompts;

const QString kUser = QStringLiteral("REGISTRO_OPERADOR");
const QString kUserPassword = QStringLiteral("op3r4d0r");

quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// The session's login name as the system's own tools give it.
QString systemLoginName()
{
    for (const QStringList& command :
         {QStringList{QStringLiteral("logname")}, QStringList{QStringLiteral("id"), QStringLiteral("-un")}}) {
        QProcess p;
        p.start(command.first(), command.mid(1));
        if (p.waitForFinished(5000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0) {
            const QString name = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
            if (!name.isEmpty())
                return name;
        }
    }
    return QString();
}

} // namespace

class tst_callrecord : public WindowStation {
    Q_OBJECT

public:
    // The station connects as a database user of its own.
    tst_callrecord() : WindowStation(g_prompts)
    {
        user = kUser;
        password = kUserPassword;
    }

private:
    int m_databases = 0;

    void freshDatabase()
    {
        conn = server->newDatabase(QStringLiteral("record%1").arg(++m_databases));
        server->exec(conn, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) "
                           "values (1, 'ATENDIMENTO PREFERENCIAL', 'PREFERENCIAL', 1)");
        server->grantTables(conn, kUser);
        server->exec(conn, QStringLiteral("GRANT INSERT ON REGISTRO_CHAMADA TO %1").arg(kUser));
    }

    QDateTime issuedAt(int senha) const { return QDate::currentDate().startOfDay().addSecs(60 + senha); }

    void ticket(int senha, const QVariant& status = QVariant())
    {
        server->exec(
            conn,
            "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1) "
            "values (?, ?, 1, ?, ?, 'N', ?)",
            {1000 + senha, QDate::currentDate().startOfDay(), senha, status, issuedAt(senha)});
    }

    QVariant indiceOf(int senha)
    {
        return server->scalar(conn, "select INDICE from GUICHELISTA where SENHA = ?", {senha});
    }

    // The table's rows, in the order written, every column the station or
    // the server fills.
    QList<QVariantList> records()
    {
        return server->rows(conn,
                            "select INDICE_SENHA, DATA, TIPO_FILA, SENHA, EMITIDA, ACAO, STATUS, GUICHE, "
                            "SELECAO, USUARIO_SO, ESTACAO, USUARIO_BANCO, MOMENTO from REGISTRO_CHAMADA "
                            "order by INDICE");
    }

    QDateTime serverNow()
    {
        return server->scalar(conn, "select current_timestamp from rdb$database").toDateTime();
    }

    void onWaitingRow(int row)
    {
        window->PageControl1->setCurrentIndex(0);
        STEP(settle());
        QCOMPARE(window->GUICHE->MoveTo(row), row);
    }

    void onCalledRow(int row)
    {
        window->PageControl1->setCurrentIndex(1);
        STEP(settle());
        QCOMPARE(window->JACHAMADOS->MoveTo(row), row);
    }

    void doubleClickWaitingRow(int row)
    {
        QTableView* grid = window->Grid;
        const QModelIndex cell =
            grid->model()->index(row, window->DataSource->columnOf(QStringLiteral("SENHA")));
        const QPoint at = grid->visualRect(cell).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
    }

private slots:
    void initTestCase()
    {
        setPrompts(&g_prompts);
        server->createUser(kUser, kUserPassword);
    }
    void cleanupTestCase() { setPrompts(nullptr); }

    void init()
    {
        g_prompts.log.clear();
        panel = std::make_unique<PanelListener>();
        freshDatabase();
    }

    void cleanup() { tearDownStations(); }

    // Each action the station records leaves one row: its kind, the desk
    // the display showed (for a command, the station's desk), the station's
    // selection, the ticket as read, the session's login, the connection's
    // user and the server's time.
    void oneRowPerRecordedAction_data()
    {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QByteArray>("chamador");
        QTest::addColumn<int>("senha");
        QTest::addColumn<QString>("acao");
        QTest::addColumn<QVariant>("status");
        QTest::addColumn<QVariant>("guiche");
        QTest::addColumn<QVariant>("selecao");
        // Ticket 41 waits, 42 waits back in the queue, 30 was called, 31 did not come.
        QTest::newRow("call") << "call" << QByteArray("guiche=5\nguicheselecao=3\n") << 42 << "C"
                              << QVariant("1") << QVariant(5) << QVariant("3");
        // The display shows the selection's desk when "guiche" is absent.
        QTest::newRow("call, desk from the selection")
            << "call" << QByteArray("guicheselecao=7\n") << 41 << "C" << QVariant("1") << QVariant(7)
            << QVariant("7");
        QTest::newRow("call, empty selection") << "call" << QByteArray("guiche=12\nguicheselecao=\n") << 41
                                               << "C" << QVariant("1") << QVariant(12) << QVariant();
        QTest::newRow("recall") << "recall" << QByteArray("guiche=5\nguicheselecao=3\n") << 31 << "R"
                                << QVariant("2") << QVariant(5) << QVariant("3");
        // A double-click announces at the "guiche" key's own default.
        QTest::newRow("double-click") << "double-click" << QByteArray("guicheselecao=3\n") << 41 << "D"
                                      << QVariant("1") << QVariant(1) << QVariant("3");
        QTest::newRow("did not come") << "did not come" << QByteArray("guiche=5\nguicheselecao=3\n") << 41
                                      << "S" << QVariant("2") << QVariant(5) << QVariant("3");
        QTest::newRow("back in the queue") << "back in the queue" << QByteArray("guiche=5\n") << 30 << "S"
                                           << QVariant("3") << QVariant(5) << QVariant("0");
        QTest::newRow("cleared") << "cleared" << QByteArray("guiche=5\nguicheselecao=3\n") << 30 << "S"
                                 << QVariant() << QVariant(5) << QVariant("3");
        // A desk the panel could not announce names none in a command's row.
        QTest::newRow("did not come, desk not a number")
            << "did not come" << QByteArray("guiche=x\n") << 41 << "S" << QVariant("2") << QVariant()
            << QVariant("0");
    }
    void oneRowPerRecordedAction()
    {
        QFETCH(QString, action);
        QFETCH(QByteArray, chamador);
        QFETCH(int, senha);
        QFETCH(QString, acao);
        QFETCH(QVariant, status);
        QFETCH(QVariant, guiche);
        QFETCH(QVariant, selecao);
        ticket(30, QStringLiteral("1"));
        ticket(31, QStringLiteral("2"));
        ticket(41);
        ticket(42, QStringLiteral("3"));
        STEP(startStation(chamador));
        const bool called = senha < 40;
        if (called)
            STEP(onCalledRow(senha - 29));
        else
            STEP(onWaitingRow(senha - 40));

        const QDateTime from = serverNow();
        if (action == u"call" || action == u"recall") {
            window->Chamada->click();
            STEP(heard(1));
        } else if (action == u"double-click") {
            doubleClickWaitingRow(senha - 41);
            STEP(heard(1));
        } else {
            QAction* command = action == u"did not come"        ? window->NoCompareceu1
                               : action == u"back in the queue" ? window->ColocaremRetorno1
                                                                : window->LimparStatusdaChamada1;
            command->trigger();
            STEP(settle());
        }
        const QDateTime to = serverNow();
        QCOMPARE(g_prompts.log, QStringList());

        const QList<QVariantList> rows = records();
        QCOMPARE(rows.size(), 1);
        const QVariantList& r = rows[0];
        QCOMPARE(r[0], indiceOf(senha));
        QCOMPARE(r[1].toDateTime(), QDate::currentDate().startOfDay());
        QCOMPARE(r[2].toInt(), 1);
        QCOMPARE(r[3].toInt(), senha);
        QCOMPARE(r[4].toDateTime(), issuedAt(senha));
        QCOMPARE(r[5].toString(), acao);
        QCOMPARE(r[6].isNull(), status.isNull());
        QCOMPARE(r[6].toString(), status.toString());
        QCOMPARE(r[7].isNull(), guiche.isNull());
        QCOMPARE(r[7].toInt(), guiche.toInt());
        QCOMPARE(r[8].isNull(), selecao.isNull());
        QCOMPARE(r[8].toString(), selecao.toString());
        QCOMPARE(r[9].toString(), systemLoginName());
        QCOMPARE(r[10].toString(), QSysInfo::machineHostName());
        QCOMPARE(r[11].toString().trimmed(), kUser);
        const QDateTime at = r[12].toDateTime();
        QVERIFY2(at >= from && at <= to, qPrintable(at.toString(Qt::ISODateWithMs)));
        // The record went in with the action: the ticket's row holds it too.
        if (acao != u"R")
            QCOMPARE(
                server->scalar(conn, "select STATUS from GUICHELISTA where SENHA = ?", {senha}).toString(),
                status.toString());
    }

    // Two desks press at once on one ticket: the record is the desk that
    // announced it, and none for the one refused.
    void twoStationsOneTicket()
    {
        for (int senha : {41, 42, 43})
            ticket(senha);
        STEP(startStation("guiche=5\nguicheselecao=3\n"));
        STEP(openStation(window2, dados2));
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        QCOMPARE(window2->GUICHE->MoveTo(2), 2);

        window->Chamada->click();
        window2->Chamada->click();
        QTRY_COMPARE(g_prompts.log, QStringList{QStringLiteral(
                                        "message: A senha 042 está sendo chamada por outra estação.")});
        QTRY_VERIFY(!window2->callUnderWay());
        STEP(heard(1));
        STEP(settle(window2.get()));
        const QList<QVariantList> rows = records();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0][3].toInt(), 42);
        QCOMPARE(rows[0][7].toInt(), 5);
        QCOMPARE(rows[0][8].toString(), QStringLiteral("3"));
    }

    // A call whose announcement fails is rolled back, and its record with
    // it; the next press, once the panel is there, records one.
    void rolledBackCallLeavesNoRow()
    {
        ticket(41);
        const quint16 port = freePort();
        QVERIFY(port != 0);
        STEP(startStation("guiche=5\n", port));
        window->Chamada->click();
        QTRY_COMPARE(g_prompts.log.size(), 2);
        STEP(settle());
        QCOMPARE(records().size(), 0);
        QVERIFY(server->scalar(conn, "select STATUS from GUICHELISTA where SENHA = 41").isNull());

        g_prompts.log.clear();
        QVERIFY(panel->listen(port));
        window->Chamada->click();
        STEP(heard(1));
        QCOMPARE(records().size(), 1);
    }

    // A status command refused (another desk's call holds the ticket, or
    // another station changed it since the list read it) records nothing.
    void refusedStatusCommandLeavesNoRow_data()
    {
        QTest::addColumn<bool>("racingCall");
        QTest::newRow("another desk's call holds the ticket") << true;
        QTest::newRow("the ticket changed since it was read") << false;
    }
    void refusedStatusCommandLeavesNoRow()
    {
        QFETCH(bool, racingCall);
        for (int senha : {41, 42, 43})
            ticket(senha);
        STEP(startStation("guiche=5\n"));
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        if (racingCall) {
            STEP(openStation(window2, dados2));
            QCOMPARE(window2->GUICHE->MoveTo(2), 2);
            window->Chamada->click();
            window2->NoCompareceu1->trigger();
            QTRY_COMPARE(g_prompts.log,
                         QStringList{QStringLiteral("error: A senha 042 está sendo alterada por outra "
                                                    "estação; o status não foi gravado.")});
            STEP(heard(1));
            STEP(settle(window2.get()));
            const QList<QVariantList> rows = records();
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0][5].toString(), QStringLiteral("C"));
        } else {
            // Another desk's change lands between the read and the post.
            server->exec(conn,
                         "update GUICHELISTA set STATUS = '3', NR_GUICHE_CHAMOU = '8' where SENHA = 42");
            window->NoCompareceu1->trigger();
            QTRY_COMPARE(g_prompts.log,
                         QStringList{QStringLiteral("error: A senha 042 foi alterada por outra estação.")});
            STEP(settle());
            QCOMPARE(records().size(), 0);
        }
    }

    // A database made before the table, or a station user who may not
    // write it: the station calls and marks tickets as before, unasked and
    // untold, on every action of the connection.
    void stationWithoutTheTable_data()
    {
        QTest::addColumn<QString>("without");
        QTest::newRow("no table") << "DROP TABLE REGISTRO_CHAMADA";
        QTest::newRow("no right to write it")
            << QStringLiteral("REVOKE INSERT ON REGISTRO_CHAMADA FROM %1").arg(kUser);
    }
    void stationWithoutTheTable()
    {
        QFETCH(QString, without);
        for (int senha : {41, 42, 43})
            ticket(senha);
        server->exec(conn, without);
        STEP(startStation("guiche=5\nguicheselecao=3\n"));
        STEP(onWaitingRow(1));
        window->Chamada->click();
        STEP(heard(1));
        window->Chamada->click();
        STEP(heard(2));
        window->NoCompareceu1->trigger();
        STEP(settle());
        QCOMPARE(g_prompts.log, QStringList());
        QCOMPARE(panel->messages, (QList<QByteArray>{"05041PRE", "05042PRE"}));
        QStringList tickets;
        for (const QVariantList& r : server->rows(
                 conn,
                 "select SENHA, STATUS, coalesce(NR_GUICHE_CHAMOU, '-') from GUICHELISTA order by SENHA"))
            tickets << QStringLiteral("%1 %2 %3").arg(r[0].toString(), r[1].toString(), r[2].toString());
        QCOMPARE(tickets, (QStringList{"41 1 3", "42 1 3", "43 2 -"}));
        if (without.startsWith(u"REVOKE"))
            QCOMPARE(server->scalar(conn, "select count(*) from REGISTRO_CHAMADA").toInt(), 0);
    }
};

QTEST_MAIN(tst_callrecord)
#include "tst_callrecord.moc"
