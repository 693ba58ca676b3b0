// Calling a ticket as the operator does it: the window and the data module
// built in the program's order on a fresh database, the Call button pressed,
// and a real listener on loopback standing for the call panel. Each connection
// the listener accepts is one message, complete when the station closes it.
#include "AppPaths.h"
#include "CheckDBGrid.h"
#include "ClientSocket.h"
#include "Controls.h"
#include "Database.h"
#include "DataSet.h"
#include "DataSetModel.h"
#include "MoxArquivos.h"
#include "PPrincipal.h"
#include "Prompts.h"
#include "Statement.h"
#include "TestServer.h"
#include "WallClock.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// The boxes the operator would see, in the order they came.
class RecordingPrompts final : public Prompts {
public:
    // Errors and messages share one list, told apart by their prefix, so a test can check the
    // order in which they came as well as the text. init() empties it.
    QStringList log;
    void errorBox(const QString& text) override { log << QStringLiteral("error: ") + text; }
    void messageBox(const QString& text) override { log << QStringLiteral("message: ") + text; }
    // Answers with a null string at once, so no test stops to wait for a key.
    QString askKey() override { return {}; }
};

// Global because setPrompts is given its address, which has to stay valid from initTestCase until
// cleanupTestCase withdraws it.
RecordingPrompts g_prompts;

// Holds a bare carriage return and full stops. It is compared exactly, and escaped where a pattern
// is expected.
const QString kBusy = QStringLiteral("message: Painel de Chamada Ocupado. tentar\rNovamente.");

// Takes connections only while the event loop turns, so tests wait for its messages with QTRY_
// macros.
class PanelListener : public QObject {
public:
    QTcpServer server;
    QList<QByteArray> messages; // one per connection the station has closed

    PanelListener()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                // Shared by the two handlers below and freed with them when the socket is deleted.
                auto bytes = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [s, bytes] { *bytes += s->readAll(); });
                // Reads what is left before storing, so bytes that come together with the close
                // are not lost. A connection closed without sending anything still adds an empty
                // message, which deskNotANumber counts on.
                connect(s, &QTcpSocket::disconnected, this, [this, s, bytes] {
                    *bytes += s->readAll();
                    messages << *bytes;
                    // The socket is still emitting its signal here, so it must not be deleted
                    // directly.
                    s->deleteLater();
                });
            }
        });
    }
    // Port 0 takes any free port. panelDownThenBack passes the port its station was already
    // configured with.
    bool listen(quint16 port = 0) { return server.listen(QHostAddress::LocalHost, port); }
    quint16 port() const { return server.serverPort(); }
};

// A loopback port nobody listens on.
quint16 freePort()
{
    // The system picks the port, and the probe stops listening when it goes out of scope on
    // return. The result is 0 if no port could be had.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// A failed check in here returns from this function only, so callers in a test need STEP, or their
// own look at currentTestFailed(), to stop as well.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Rows are fetched in portions, so the rest is brought in first; otherwise the list could be cut
// short. Values are read by row index instead of moving the current record, whose position the
// tests compare afterwards.
QList<int> senhas(DataSet* ds)
{
    while (!ds->allFetched())
        ds->fetchMore(100);
    QList<int> out;
    const int col = ds->FieldByName(QStringLiteral("SENHA"))->resultColumn();
    for (int r = 0; r < ds->fetchedCount(); ++r)
        out << ds->valueAt(r, col).toInt();
    return out;
}

// Reads the ticket of the current record, the one the tests expect the next press to call.
int currentSenha(DataSet* ds)
{
    return ds->FieldByName(QStringLiteral("SENHA"))->AsInteger();
}

} // namespace

// QVERIFY and QCOMPARE leave just the function they stand in. The macro looks for a failure after
// the call and leaves the caller too, so it fits only functions that return void. The do-while
// makes it a single statement.
#define STEP(call)                                                                                                   \
    do {                                                                                                             \
        call;                                                                                                        \
        if (QTest::currentTestFailed())                                                                              \
            return;                                                                                                  \
    } while (0)

// init() gives each test, and each data row, a new database and a closed listener. The test then
// inserts its tickets, starts the station, presses and compares the panel's messages, the boxes
// and the table. Tickets go in before startStation so that the lists show them; one inserted later
// needs a refresh.
class tst_calls : public QObject {
    Q_OBJECT

    TestServer& server = TestServer::instance();
    // Numbers the databases calls1, calls2 and so on, so no test meets the tickets of another.
    int m_databases = 0;

    // One station per test, torn down in the program's own order.
    QString conn;
    // exe holds config.ini and current holds the figuras folder; both are deleted from disk when
    // reset.
    std::unique_ptr<QTemporaryDir> exe, current;
    // Exists before the station does, because startStation asks it for the port to write into
    // config.ini.
    std::unique_ptr<PanelListener> panel;
    std::unique_ptr<TMOXPrincipal> window;
    std::unique_ptr<TMoxDados> dados;

    // Queue type 1 has a long APELIDO, of which the message carries three
    // characters; queue type 2 a three-character one.
    void freshDatabase()
    {
        conn = server.newDatabase(QStringLiteral("calls%1").arg(++m_databases));
        server.exec(conn, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) "
                          "values (1, 'ATENDIMENTO PREFERENCIAL', 'PREFERENCIAL', 1)");
        server.exec(conn, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (2, 'CONSULTA', 'CON', 2)");
    }

    // Today's ticket, issued in SENHA order.
    void ticket(int senha, int tipo, const QVariant& status = QVariant(), const QVariant& nrGuiche = QVariant(),
                const QVariant& dataUser2 = QVariant())
    {
        // The number of the ticket feeds the other columns: ticket 41 gets CODIGOPAC 1041 and a
        // DATAUSER1 101 seconds after midnight, 00:01:41. Higher numbers therefore also come later
        // in time.
        const QDateTime today = QDate::currentDate().startOfDay();
        // The status decides the list. In these tests null and 3 belong to the waiting list, 1 and
        // 2 to the called list.
        server.exec(conn,
                    "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, "
                    "DATAUSER2, NR_GUICHE_CHAMOU) values (?, ?, ?, ?, ?, 'N', ?, ?, ?)",
                    {1000 + senha, today, tipo, senha, status, today.addSecs(60 + senha), dataUser2, nrGuiche});
    }

    // Every column of every row, so that any change shows.
    QStringList table()
    {
        // Nulls are spelled out so that a column going from null to an empty string shows as a
        // change. The order of the columns matters: callFromWaitingList picks cells by index, 4
        // for SENHA, 5 for STATUS, 8 for DATAUSER2 and 9 for NR_GUICHE_CHAMOU.
        QStringList out;
        for (const QVariantList& row :
             server.rows(conn, "select INDICE, CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, "
                               "DATAUSER2, NR_GUICHE_CHAMOU, IP from GUICHELISTA order by INDICE")) {
            QStringList cells;
            for (const QVariant& v : row)
                cells << (v.isNull() ? QStringLiteral("<null>") : v.toString());
            out << cells.join(u'|');
        }
        return out;
    }

    QVariantList callColumns(int senha)
    {
        // With no such ticket, value(0) gives an empty list instead of failing, and the callers'
        // own value() calls then yield invalid variants.
        return server.rows(conn, "select STATUS, DATAUSER2, NR_GUICHE_CHAMOU from GUICHELISTA where SENHA = ?",
                           {senha})
            .value(0);
    }

    // Section "chamador" comes last in the file, so the lines passed in land inside it. They must
    // end with a line break. doubleClick calls it again with the station running, and the next
    // press already uses the new desk.
    void writeConfig(const QByteArray& chamador, quint16 port)
    {
        writeFile(exe->filePath(QStringLiteral("config.ini")),
                  QStringLiteral("[sgbd]\nusuario=SYSDBA\nsenha=%1\nfatura=%2\n[chamador]\nporta=%3\n")
                          .arg(server.password(), conn)
                          .arg(port)
                          .toLatin1() +
                      chamador);
    }

    // The program's start-up with `chamador` added to section "chamador";
    // "ip" defaults to loopback when absent.
    void startStation(const QByteArray& chamador, quint16 port = 0)
    {
        exe = std::make_unique<QTemporaryDir>();
        current = std::make_unique<QTemporaryDir>();
        // A small picture made on the spot, so the station's current folder needs no file from
        // elsewhere.
        QImage banner(40, 6, QImage::Format_RGB32);
        banner.fill(Qt::darkBlue);
        QVERIFY(QDir().mkpath(current->filePath(QStringLiteral("figuras"))));
        QVERIFY(banner.save(current->filePath(QStringLiteral("figuras/BarraPrincipal.bmp")), "BMP"));
        // With a port given, the listener stays closed and the station is pointed at that port.
        // That is how panelDownThenBack starts without a panel.
        if (port == 0) {
            QVERIFY(panel->listen());
            port = panel->port();
        }
        STEP(writeConfig(chamador, port));
        // Both folders are set before the window and the data module are built, so nothing they
        // read while starting comes from the folders of the test program.
        paths::setExecutableFolder(exe->path());
        paths::setCurrentFolder(current->path());

        window = std::make_unique<TMOXPrincipal>();
        // The globals MOXPrincipal and MoxDados only borrow the objects; the unique_ptr members
        // own them, and cleanup() has to clear the globals.
        MOXPrincipal = window.get();
        dados = std::make_unique<TMoxDados>();
        MoxDados = dados.get();
        window->bindData(dados.get());
        window->show();
        window->raise();
        window->activateWindow();
        // The window has to become active on the desktop before activated() is asked, so the tests
        // need a platform that can activate windows.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(window->activated());
        // Start-up must show no box, so whatever a test later finds in the log came from its own
        // steps.
        QCOMPARE(g_prompts.log, QStringList());
    }

    // Shows the called list, then the waiting list, each refreshed by its
    // tab, with the given rows current.
    void selectRows(int calledRow, int waitingRow)
    {
        // The waiting list comes last and so stays the active one for the press that follows. Rows
        // count from 1, and MoveTo returns the row it reached, so a list that is too short fails
        // here.
        window->PageControl1->setCurrentIndex(1);
        QCOMPARE(window->JACHAMADOS->MoveTo(calledRow), calledRow);
        window->PageControl1->setCurrentIndex(0);
        QCOMPARE(window->GUICHE->MoveTo(waitingRow), waitingRow);
    }

    void press() { window->Chamada->click(); }

    // from and to are taken around the press; the recorded DATAUSER2 must lie between them.
    void verifyCalledAt(int senha, const QVariant& nrGuiche, const QDateTime& from, const QDateTime& to)
    {
        const QVariantList row = callColumns(senha);
        QCOMPARE(row.value(0).toString(), QStringLiteral("1"));
        const QDateTime at = row.value(1).toDateTime();
        // One millisecond of slack at each end lets a stored time that was rounded to its
        // neighbour still pass.
        QVERIFY2(at >= toWallClock(from).addMSecs(-1) && at <= toWallClock(to).addMSecs(1),
                 qPrintable(at.toString(Qt::ISODateWithMs)));
        // Null and empty text both turn into an empty string, so the null state is compared
        // separately.
        QCOMPARE(row.value(2).isNull(), nrGuiche.isNull());
        QCOMPARE(row.value(2).toString(), nrGuiche.toString());
    }

private slots:
    void initTestCase() { setPrompts(&g_prompts); }
    void cleanupTestCase() { setPrompts(nullptr); }

    void init()
    {
        g_prompts.log.clear();
        panel = std::make_unique<PanelListener>();
        freshDatabase();
    }

    void cleanup()
    {
        // The window goes before the data module it is bound to, and the listener after both. The
        // folders go last, once no object of the station is left and the paths no longer point to
        // them.
        window.reset();
        MOXPrincipal = nullptr;
        dados.reset();
        MoxDados = nullptr;
        panel.reset();
        paths::setExecutableFolder(QString());
        paths::setCurrentFolder(QString());
        exe.reset();
        current.reset();
    }

    // A message is the desk in two digits, the ticket in three and three characters of APELIDO:
    // 07, 007 and CON. nrGuiche is what the row should record, which follows guicheselecao even
    // where guiche decides the desk shown on the panel.
    void deskNumberDefaults_data()
    {
        QTest::addColumn<QByteArray>("chamador");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QVariant>("nrGuiche");
        // With no key at all the desk is 00 and the row records 0.
        QTest::newRow("neither key") << QByteArray() << QByteArray("00007CON") << QVariant(QStringLiteral("0"));
        QTest::newRow("selection only") << QByteArray("guicheselecao=3\n") << QByteArray("03007CON")
                                        << QVariant(QStringLiteral("3"));
        QTest::newRow("desk over selection") << QByteArray("guiche=7\nguicheselecao=3\n") << QByteArray("07007CON")
                                             << QVariant(QStringLiteral("3"));
        // An empty guicheselecao is not the same as an absent one: the row then records null
        // instead of 0.
        QTest::newRow("desk over empty selection")
            << QByteArray("guiche=7\nguicheselecao=\n") << QByteArray("07007CON") << QVariant();
        // Here the desk becomes 01, while the row with neither key gives 00.
        QTest::newRow("selection empty") << QByteArray("guicheselecao=\n") << QByteArray("01007CON") << QVariant();
    }
    void deskNumberDefaults()
    {
        QFETCH(QByteArray, chamador);
        QFETCH(QByteArray, message);
        QFETCH(QVariant, nrGuiche);
        ticket(7, 2);
        STEP(startStation(chamador));
        // Taken before the press, as the lower bound for the recorded time.
        const QDateTime from = QDateTime::currentDateTime();
        press();
        QTRY_COMPARE(panel->messages.size(), 1);
        QCOMPARE(panel->messages[0], message);
        verifyCalledAt(7, nrGuiche, from, QDateTime::currentDateTime());
        QCOMPARE(g_prompts.log, QStringList());
    }

    // Two called tickets and four waiting ones, with row 2 current in both lists: 31 in the called
    // list, 42 in the waiting one. Reading from the wrong list would therefore announce the wrong
    // ticket.
    void callFromWaitingList()
    {
        ticket(30, 2, QStringLiteral("1"), QStringLiteral("2"), QDate::currentDate().startOfDay());
        ticket(31, 2, QStringLiteral("2"));
        for (int senha : {41, 42, 43, 44})
            ticket(senha, 1);
        STEP(startStation("guiche=5\nguicheselecao=3\n"));
        STEP(selectRows(2, 2));
        // Taken before the press and then edited into what the table should become, so a change to
        // another row or column fails the comparison.
        QStringList expected = table();

        const QDateTime from = QDateTime::currentDateTime();
        press();
        QTRY_COMPARE(panel->messages.size(), 1);
        const QDateTime to = QDateTime::currentDateTime();
        // Desk 5, ticket 42 and the first three characters of PREFERENCIAL.
        QCOMPARE(panel->messages[0], QByteArray("05042PRE"));
        QCOMPARE(g_prompts.log, QStringList());

        // The desk goes to the panel; the station's selection to the row.
        STEP(verifyCalledAt(42, QStringLiteral("3"), from, to));
        const QVariantList written = callColumns(42);
        // Three cells of ticket 42 may differ: STATUS, DATAUSER2 and NR_GUICHE_CHAMOU. The time is
        // copied from the row itself because verifyCalledAt has already checked its range.
        for (QString& row : expected) {
            QStringList cells = row.split(u'|');
            if (cells[4] == u"42") {
                cells[5] = QStringLiteral("1");
                cells[8] = written[1].toString();
                cells[9] = QStringLiteral("3");
                row = cells.join(u'|');
            }
        }
        QCOMPARE(table(), expected);

        // The called ticket has left the waiting list; its place holds the next.
        DataSet* waiting = window->GUICHE;
        QCOMPARE(senhas(waiting), (QList<int>{41, 43, 44}));
        QCOMPARE(waiting->RecNo(), 2);
        QCOMPARE(currentSenha(waiting), 43);
        // The grid counts rows from 0, so record 2 is row 1.
        QCOMPARE(window->Grid->currentIndex().row(), 1);
        // The called list is shown as it was until its tab is chosen again.
        DataSet* called = window->JACHAMADOS;
        QCOMPARE(called->RecNo(), 2);
        QCOMPARE(currentSenha(called), 31);
        // Ticket 42 is missing here although its STATUS in the database is already 1.
        QCOMPARE(senhas(called), (QList<int>{30, 31}));

        // The next press calls that ticket, on a connection of its own.
        press();
        QTRY_COMPARE(panel->messages.size(), 2);
        QCOMPARE(panel->messages[1], QByteArray("05043PRE"));
        // The end of the first call serves as the lower bound for the second.
        STEP(verifyCalledAt(43, QStringLiteral("3"), to, QDateTime::currentDateTime()));
        QCOMPARE(currentSenha(waiting), 44);
        QCOMPARE(g_prompts.log, QStringList());
    }

    // Calling a ticket from the called list announces it again and writes nothing. Ticket 31 was
    // recorded with desk 4, but the message carries 05, the desk of this station, and the row
    // keeps its 4, its status 2 and its earlier time.
    void callFromCalledList()
    {
        ticket(30, 2, QStringLiteral("1"), QStringLiteral("2"), QDate::currentDate().startOfDay());
        ticket(31, 1, QStringLiteral("2"), QStringLiteral("4"), QDate::currentDate().startOfDay().addSecs(5));
        ticket(32, 2, QStringLiteral("1"));
        ticket(41, 1);
        STEP(startStation("guiche=5\nguicheselecao=3\n"));
        window->PageControl1->setCurrentIndex(1);
        QCOMPARE(window->JACHAMADOS->MoveTo(2), 2);
        const QStringList before = table();

        press();
        QTRY_COMPARE(panel->messages.size(), 1);
        QCOMPARE(panel->messages[0], QByteArray("05031PRE"));
        QCOMPARE(g_prompts.log, QStringList());
        QCOMPARE(table(), before);
        QCOMPARE(window->JACHAMADOS->RecNo(), 2);
        QCOMPARE(currentSenha(window->JACHAMADOS), 31);
    }

    void panelDownThenBack()
    {
        ticket(41, 1);
        ticket(42, 1);
        // Passed on to startStation, the port goes into config.ini while the listener stays
        // closed.
        const quint16 port = freePort();
        QVERIFY(port != 0);
        STEP(startStation("guiche=5\n", port));
        const QStringList before = table();

        press();
        // One press gives two boxes, first the busy message and then the socket error. 10061 is
        // the Winsock number for a refused connection.
        QTRY_COMPARE(g_prompts.log.size(), 2);
        QCOMPARE(g_prompts.log, (QStringList{kBusy, QStringLiteral("error: Asynchronous socket error 10061.")}));
        // The ticket must still be waiting and current, so that the operator can press again.
        QCOMPARE(table(), before);
        QCOMPARE(currentSenha(window->GUICHE), 41);

        // The panel comes up on its port: the next press goes through.
        g_prompts.log.clear();
        QVERIFY(panel->listen(port));
        press();
        QTRY_COMPARE(panel->messages.size(), 1);
        QCOMPARE(panel->messages[0], QByteArray("05041PRE"));
        QCOMPARE(callColumns(41).value(0).toString(), QStringLiteral("1"));
        QCOMPARE(g_prompts.log, QStringList());
    }

    void unusableAddress_data()
    {
        // Patterns of the boxes, in order.
        QTest::addColumn<QByteArray>("ip");
        QTest::addColumn<QStringList>("boxes");
        // The error number and its text are left open; the kind of error and the call that failed
        // are fixed.
        const QString rejected = QStringLiteral("^error: Windows socket error: .+ \\(\\d+\\), on API 'connect'$");
        // An empty address gives two boxes, the other addresses one. The busy text is escaped
        // because the entries are used as patterns.
        QTest::newRow("empty") << QByteArray("ip=\n")
                               << QStringList{QRegularExpression::escape(kBusy),
                                              QStringLiteral("^error: No address specified\\.$")};
        QTest::newRow("number out of range") << QByteArray("ip=999.1.1.1\n") << QStringList{rejected};
        QTest::newRow("host name") << QByteArray("ip=localhost\n") << QStringList{rejected};
    }
    void unusableAddress()
    {
        QFETCH(QByteArray, ip);
        QFETCH(QStringList, boxes);
        ticket(41, 1);
        STEP(startStation(ip));
        const QStringList before = table();

        // Twice: a failed attempt leaves nothing behind that would block the next.
        for (int attempt = 1; attempt <= 2; ++attempt) {
            press();
            // The log is not cleared between attempts, so it grows by boxes.size() each time. For
            // the empty address it holds 2 entries after the first press and 4 after the second,
            // whose boxes start at index 2.
            QTRY_COMPARE(g_prompts.log.size(), attempt * boxes.size());
            // A socket still busy here would stand in the way of the next attempt.
            QVERIFY(!window->ClientSocket1->busy());
            for (int i = 0; i < boxes.size(); ++i) {
                const QString box = g_prompts.log[(attempt - 1) * boxes.size() + i];
                QVERIFY2(QRegularExpression(boxes[i]).match(box).hasMatch(), qPrintable(box));
            }
        }
        QCOMPARE(table(), before);
        // The listener is up on the configured port all along, so an empty list shows that no
        // connection was made to it.
        QCOMPARE(panel->messages, QList<QByteArray>());
    }

    // The connection is opened before the desk is turned into a number, so the panel sees one that
    // closes empty. The row must stay untouched, the current record in place and the dataset out
    // of edit mode.
    void deskNotANumber()
    {
        ticket(41, 1);
        ticket(42, 1);
        STEP(startStation("guiche=5a\n"));
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        const QStringList before = table();

        press();
        // Opened and closed with nothing sent.
        QTRY_COMPARE(panel->messages.size(), 1);
        QCOMPARE(panel->messages[0], QByteArray());
        QCOMPARE(g_prompts.log, QStringList{QStringLiteral("error: '5a' is not a valid integer value.")});
        QCOMPARE(table(), before);
        QCOMPARE(window->GUICHE->RecNo(), 2);
        QCOMPARE(window->GUICHE->state(), DataSet::State::Browse);
    }

    // The announcement goes out before the row is written. With the row locked, the panel has
    // therefore heard the ticket although the table does not change, and the list must fall back
    // to what is stored.
    void lockConflictAfterAnnouncement()
    {
        ticket(41, 1);
        ticket(42, 1);
        ticket(43, 1);
        STEP(startStation("guiche=5\n"));
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        const QStringList before = table();

        // Another station holds an uncommitted change of the ticket.
        Database other;
        // A second connection with a transaction of its own, so its lock counts as that of another
        // station.
        other.DatabaseName = conn;
        other.setParam(1, QStringLiteral("password=") + server.password());
        Transaction otherTr(&other);
        other.DefaultTransaction = &otherTr;
        Statement pending(&other, otherTr.handle(),
                          QStringLiteral("update GUICHELISTA set PRIORIDADE = 'S' where SENHA = 42"));
        // Executed but not committed: the change has to stay pending during the press to cause the
        // conflict.
        pending.execute(otherTr.handle(), {});

        press();
        QTRY_COMPARE(panel->messages.size(), 1);
        QCOMPARE(panel->messages[0], QByteArray("05042PRE"));
        QCOMPARE(g_prompts.log.size(), 1);
        QVERIFY2(g_prompts.log[0].startsWith(QStringLiteral("error: ")), qPrintable(g_prompts.log[0]));
        // Lets go of the row and drops the change to PRIORIDADE, so the table can be compared with
        // the earlier snapshot.
        otherTr.Rollback();
        QCOMPARE(table(), before);
        // The row shows what the database holds, and leaving it records nothing.
        QCOMPARE(window->GUICHE->state(), DataSet::State::Browse);
        QVERIFY(window->GUICHE->FieldByName(QStringLiteral("STATUS"))->IsNull());
        // Moves off the row and back, since leaving a record is where a leftover edit would be
        // written.
        window->GUICHE->MoveTo(3);
        window->GUICHE->MoveTo(2);
        QCOMPARE(table(), before);

        // The connection was closed: once the other station lets go, the
        // ticket still waiting can be called again.
        g_prompts.log.clear();
        QCOMPARE(currentSenha(window->GUICHE), 42);
        const QDateTime from = QDateTime::currentDateTime();
        press();
        QTRY_COMPARE(panel->messages.size(), 2);
        QCOMPARE(panel->messages[1], QByteArray("05042PRE"));
        // No guicheselecao is configured, so the row records the default 0.
        STEP(verifyCalledAt(42, QStringLiteral("0"), from, QDateTime::currentDateTime()));
        QCOMPARE(g_prompts.log, QStringList());
    }

    // The status puts ticket 41 into the list under test: null for the waiting list, 1 for the
    // called one.
    void emptyActiveList_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QVariant>("status");
        QTest::newRow("waiting list") << 0 << QVariant();
        QTest::newRow("called list") << 1 << QVariant(QStringLiteral("1"));
    }
    // A press on an empty list must neither show a box nor reach the panel with a message, and
    // must leave the station able to call the ticket that comes next.
    void emptyActiveList()
    {
        QFETCH(int, tab);
        QFETCH(QVariant, status);
        STEP(startStation("guiche=5\n"));
        window->PageControl1->setCurrentIndex(tab);
        QVERIFY(window->activeList()->Active());
        QVERIFY(window->activeList()->IsEmpty());

        press();
        // Whatever that press started has played out before a ticket arrives
        // and is shown; the press that finds it is the only one the panel hears.
        QTRY_VERIFY(!window->ClientSocket1->busy());
        ticket(41, 1, status);
        // Refreshes the list of the current tab, which does not show the newly inserted ticket by
        // itself.
        window->PageControl1Change();
        QCOMPARE(currentSenha(window->activeList()), 41);
        press();
        QTRY_COMPARE(panel->messages.size(), 1);
        // The whole list is compared, so a message caused by the press on the empty list would
        // show up as well.
        QCOMPARE(panel->messages, QList<QByteArray>{"05041PRE"});
        QCOMPARE(g_prompts.log, QStringList());
    }

    // The two presses follow each other without a wait between them, so the second comes while the
    // first call is under way. It must be dropped: neither 41 announced twice nor 42 called in its
    // wake.
    void secondPressWhilePending()
    {
        for (int senha : {41, 42, 43, 44})
            ticket(senha, 1);
        STEP(startStation("guiche=5\n"));
        press();
        press();
        QTRY_COMPARE(panel->messages.size(), 1);
        QCOMPARE(panel->messages[0], QByteArray("05041PRE"));

        // A later, separate press, on a ticket other than the next in line,
        // marks the end of whatever the first two started.
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        QCOMPARE(currentSenha(window->GUICHE), 43);
        press();
        // Waits for the last message and then compares them all, so an extra one in between is
        // caught.
        QTRY_VERIFY(panel->messages.contains("05043PRE"));
        QCOMPARE(panel->messages, (QList<QByteArray>{"05041PRE", "05043PRE"}));
        QVERIFY(callColumns(42).value(0).isNull());
        QCOMPARE(g_prompts.log, QStringList());
    }

    void doubleClick_data()
    {
        QTest::addColumn<QByteArray>("guiche");
        QTest::addColumn<QString>("error"); // empty: recorded
        QTest::newRow("records") << QByteArray() << QString();
        QTest::newRow("desk not a number") << QByteArray("guiche=x\n")
                                           << QStringLiteral("error: 'x' is not a valid integer value.");
    }
    // A double-click on a waiting ticket records it as called without telling the panel. Ticket 41
    // already has desk X9, which must survive although guicheselecao is 3; its time must be
    // replaced by the new one.
    void doubleClick()
    {
        QFETCH(QByteArray, guiche);
        QFETCH(QString, error);
        // Ticket 41 is back in the queue and keeps the desk of its first call.
        const QDateTime earlier = QDate::currentDate().startOfDay().addSecs(100);
        ticket(40, 1);
        ticket(41, 1, QStringLiteral("3"), QStringLiteral("X9"), earlier);
        ticket(42, 1);
        STEP(startStation("guicheselecao=3\n" + guiche));
        const QStringList before = table();

        QTableView* grid = window->Grid;
        // The rows the grid would fetch as it is scrolled.
        while (grid->model()->canFetchMore({}))
            grid->model()->fetchMore({});
        // Row 1 counts from 0 and is ticket 41, between 40 and 42.
        const QModelIndex cell = grid->model()->index(1, window->DataSource->columnOf(QStringLiteral("SENHA")));
        const QDateTime from = QDateTime::currentDateTime();
        // A widget's double-click follows the press of a first click.
        const QPoint at = grid->visualRect(cell).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
        const QDateTime to = QDateTime::currentDateTime();

        if (error.isEmpty()) {
            QCOMPARE(g_prompts.log, QStringList());
            // The desk stays X9 and DATAUSER2 moves from 100 seconds after midnight to the time of
            // the double-click.
            STEP(verifyCalledAt(41, QStringLiteral("X9"), from, to));
            QCOMPARE(senhas(window->GUICHE), (QList<int>{40, 42}));
            // The record after the one that left becomes current.
            QCOMPARE(currentSenha(window->GUICHE), 42);
        } else {
            // The desk is not a number, so nothing is written and 41 stays current, even though
            // the double-click sends no message.
            QCOMPARE(g_prompts.log, QStringList{error});
            QCOMPARE(table(), before);
            QCOMPARE(currentSenha(window->GUICHE), 41);
            QCOMPARE(window->GUICHE->state(), DataSet::State::Browse);
        }

        // A Call press afterwards is the first thing the panel hears of.
        g_prompts.log.clear();
        // Replaces the desk with a valid one while the station runs, so the press also works in
        // the row that had guiche=x.
        writeConfig("guiche=5\n", panel->port());
        press();
        QTRY_COMPARE(panel->messages.size(), 1);
        // After a recorded double-click the next in line is 42; after a failed one 41 is still
        // waiting. An earlier message from the double-click would take the first place and fail
        // here.
        QCOMPARE(panel->messages[0], error.isEmpty() ? QByteArray("05042PRE") : QByteArray("05041PRE"));
        QCOMPARE(g_prompts.log, QStringList());
    }
};

QTEST_MAIN(tst_calls)
#include "tst_calls.moc"
