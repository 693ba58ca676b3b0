// Calling a ticket as the operator does it: the window and the data module
// built in the program's order on a fresh database, the Call button pressed,
// and a real listener on loopback standing for the call panel. Each connection
// the listener accepts is one message, complete when the station closes it.
// Other stations are second windows on the same database, or plain sessions
// writing behind the window's back.
#include "base/AppPaths.h"
#include "data/CallClaim.h"
#include "data/MoxArquivos.h"
#include "data/QueueLists.h"
#include "data/fb/DataSet.h"
#include "data/fb/DataSetModel.h"
#include "data/fb/Database.h"
#include "data/fb/DbWorker.h"
#include "data/fb/EventListener.h"
#include "data/fb/Statement.h"
#include "data/fb/WallClock.h"
#include "panel/ClientSocket.h"
#include "tests/support/ListRows.h"
#include "tests/support/PanelListener.h"
#include "tests/support/RecordingPrompts.h"
#include "tests/support/TestServer.h"
#include "tests/support/WindowStation.h"
#include "ui/Controls.h"
#include "ui/PPrincipal.h"
#include "ui/Prompts.h"
#include "widgets/CheckDBGrid.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <signal.h>
#include <sys/socket.h>

namespace {

RecordingPrompts g_prompts;

const QString kBusy = QStringLiteral("message: Painel de Chamada Ocupado. tentar\rNovamente.");

// A loopback port nobody listens on.
quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

int currentSenha(DataSet* ds)
{
    return ds->FieldByName(QStringLiteral("SENHA"))->AsInteger();
}

} // namespace

class tst_calls : public WindowStation {
    Q_OBJECT

public:
    tst_calls() : WindowStation(g_prompts) {}

private:
    int m_databases = 0;

    // Queue type 1 has a long APELIDO, of which the message carries three
    // characters; queue type 2 a three-character one.
    void freshDatabase()
    {
        conn = server->newDatabase(QStringLiteral("calls%1").arg(++m_databases));
        server->exec(conn, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) "
                           "values (1, 'ATENDIMENTO PREFERENCIAL', 'PREFERENCIAL', 1)");
        server->exec(conn,
                     "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (2, 'CONSULTA', 'CON', 2)");
    }

    // Today's ticket, issued in SENHA order.
    void ticket(int senha, int tipo, const QVariant& status = QVariant(),
                const QVariant& nrGuiche = QVariant(), const QVariant& dataUser2 = QVariant())
    {
        const QDateTime today = QDate::currentDate().startOfDay();
        server->exec(
            conn,
            "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, "
            "DATAUSER2, NR_GUICHE_CHAMOU) values (?, ?, ?, ?, ?, 'N', ?, ?, ?)",
            {1000 + senha, today, tipo, senha, status, today.addSecs(60 + senha), dataUser2, nrGuiche});
    }

    // Today's tickets written "senha:type:mark[level][/status]", issued in
    // the order given after those of ticket(): "4:1:S2" is a ticket aged 80
    // or more, "5:2:S1/3" a priority one back in the queue.
    void tickets(const QString& issued, int fromSecond = 0)
    {
        const QDateTime today = QDate::currentDate().startOfDay();
        int second = fromSecond;
        for (const QString& t : issued.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList statusParts = t.split(u'/');
            const QStringList p = statusParts[0].split(u':');
            server->exec(
                conn,
                "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, "
                "NIVEL_PRIORIDADE) values (?, ?, ?, ?, ?, ?, ?, ?)",
                {1000 + p[0].toInt(), today, p[1].toInt(), p[0].toInt(),
                 statusParts.size() > 1 ? QVariant(statusParts[1]) : QVariant(), p[2].left(1),
                 today.addSecs(3600 + ++second),
                 p[2].size() > 1 ? QVariant(p[2].mid(1).toInt()) : QVariant()});
        }
    }

    // Every column of every row, so that any change shows.
    QStringList table()
    {
        QStringList out;
        for (const QVariantList& row : server->rows(
                 conn, "select INDICE, CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, "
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
        return server
            ->rows(conn, "select STATUS, DATAUSER2, NR_GUICHE_CHAMOU from GUICHELISTA where SENHA = ?",
                   {senha})
            .value(0);
    }

    // The post a view asks for as the operator leaves the row is a request
    // whose refusal goes to the application's report: true once the row is
    // written, false when its post was refused.
    bool submitted(DataSetModel* model, DataSet* list)
    {
        const qsizetype boxes = g_prompts.log.size();
        if (!model->submit())
            return false;
        if (!QTest::qWaitFor([list] { return !list->posting(); }))
            return false;
        return g_prompts.log.size() == boxes && list->state() != DataSet::State::Edit;
    }

    // Shows the called list, then the waiting list, each refreshed by its
    // tab, with the given rows current.
    void selectRows(int calledRow, int waitingRow)
    {
        window->PageControl1->setCurrentIndex(1);
        STEP(settle());
        QCOMPARE(window->JACHAMADOS->MoveTo(calledRow), calledRow);
        window->PageControl1->setCurrentIndex(0);
        STEP(settle());
        QCOMPARE(window->GUICHE->MoveTo(waitingRow), waitingRow);
    }

    // The server process dies as in a crash: no attachment is told.
    void killServer()
    {
        const qint64 pid = server->pid();
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        // Gone, or a zombie nobody reaps.
        auto alive = [pid] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return false;
            const QByteArray text = stat.readAll();
            const QByteArray state = text.mid(text.lastIndexOf(')') + 2, 1);
            return state != "Z" && state != "X";
        };
        QTRY_VERIFY(!alive());
    }

    void press() { window->Chamada->click(); }

    // The panel hears a message before the station records the call (the
    // record waits for the panel to close its side), so what the database
    // and the lists hold is looked at once the station is done with it.
    void verifyCalledAt(int senha, const QVariant& nrGuiche, const QDateTime& from, const QDateTime& to)
    {
        const QVariantList row = callColumns(senha);
        QCOMPARE(row.value(0).toString(), QStringLiteral("1"));
        const QDateTime at = row.value(1).toDateTime();
        QVERIFY2(at >= toWallClock(from).addMSecs(-1) && at <= toWallClock(to).addMSecs(1),
                 qPrintable(at.toString(Qt::ISODateWithMs)));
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

    void cleanup() { tearDownStations(); }

    void deskNumberDefaults_data()
    {
        QTest::addColumn<QByteArray>("chamador");
        QTest::addColumn<QByteArray>("message");
        QTest::addColumn<QVariant>("nrGuiche");
        QTest::newRow("neither key") << QByteArray() << QByteArray("00007CON")
                                     << QVariant(QStringLiteral("0"));
        QTest::newRow("selection only")
            << QByteArray("guicheselecao=3\n") << QByteArray("03007CON") << QVariant(QStringLiteral("3"));
        QTest::newRow("desk over selection") << QByteArray("guiche=7\nguicheselecao=3\n")
                                             << QByteArray("07007CON") << QVariant(QStringLiteral("3"));
        QTest::newRow("desk over empty selection")
            << QByteArray("guiche=7\nguicheselecao=\n") << QByteArray("07007CON") << QVariant();
        QTest::newRow("selection empty")
            << QByteArray("guicheselecao=\n") << QByteArray("01007CON") << QVariant();
    }
    void deskNumberDefaults()
    {
        QFETCH(QByteArray, chamador);
        QFETCH(QByteArray, message);
        QFETCH(QVariant, nrGuiche);
        ticket(7, 2);
        STEP(startStation(chamador));
        const QDateTime from = QDateTime::currentDateTime();
        press();
        STEP(heard(1));
        QCOMPARE(panel->messages[0], message);
        verifyCalledAt(7, nrGuiche, from, QDateTime::currentDateTime());
        QCOMPARE(g_prompts.log, QStringList());
    }

    void callFromWaitingList()
    {
        ticket(30, 2, QStringLiteral("1"), QStringLiteral("2"), QDate::currentDate().startOfDay());
        ticket(31, 2, QStringLiteral("2"));
        for (int senha : {41, 42, 43, 44})
            ticket(senha, 1);
        STEP(startStation("guiche=5\nguicheselecao=3\n"));
        STEP(selectRows(2, 2));
        QStringList expected = table();

        const QDateTime from = QDateTime::currentDateTime();
        press();
        STEP(heard(1));
        const QDateTime to = QDateTime::currentDateTime();
        QCOMPARE(panel->messages[0], QByteArray("05042PRE"));
        QCOMPARE(g_prompts.log, QStringList());

        // The desk goes to the panel; the station's selection to the row.
        STEP(verifyCalledAt(42, QStringLiteral("3"), from, to));
        const QVariantList written = callColumns(42);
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
        QCOMPARE(window->Grid->currentIndex().row(), 1);
        // The called list is shown as it was until its tab is chosen again.
        DataSet* called = window->JACHAMADOS;
        QCOMPARE(called->RecNo(), 2);
        QCOMPARE(currentSenha(called), 31);
        QCOMPARE(senhas(called), (QList<int>{30, 31}));

        // The next press calls that ticket, on a connection of its own.
        press();
        STEP(heard(2));
        QCOMPARE(panel->messages[1], QByteArray("05043PRE"));
        STEP(verifyCalledAt(43, QStringLiteral("3"), to, QDateTime::currentDateTime()));
        QCOMPARE(currentSenha(waiting), 44);
        QCOMPARE(g_prompts.log, QStringList());
    }

    void callFromCalledList()
    {
        ticket(30, 2, QStringLiteral("1"), QStringLiteral("2"), QDate::currentDate().startOfDay());
        ticket(31, 1, QStringLiteral("2"), QStringLiteral("4"), QDate::currentDate().startOfDay().addSecs(5));
        ticket(32, 2, QStringLiteral("1"));
        ticket(41, 1);
        STEP(startStation("guiche=5\nguicheselecao=3\n"));
        window->PageControl1->setCurrentIndex(1);
        STEP(settle());
        QCOMPARE(window->JACHAMADOS->MoveTo(2), 2);
        const QStringList before = table();

        press();
        STEP(heard(1));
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
        const quint16 port = freePort();
        QVERIFY(port != 0);
        STEP(startStation("guiche=5\n", port));
        const QStringList before = table();

        press();
        QTRY_COMPARE(g_prompts.log.size(), 2);
        STEP(settle());
        QCOMPARE(g_prompts.log,
                 (QStringList{kBusy, QStringLiteral("error: Asynchronous socket error 10061.")}));
        QCOMPARE(table(), before);
        QCOMPARE(currentSenha(window->GUICHE), 41);

        // The panel comes up on its port: the next press goes through.
        g_prompts.log.clear();
        QVERIFY(panel->listen(port));
        press();
        STEP(heard(1));
        QCOMPARE(panel->messages[0], QByteArray("05041PRE"));
        QCOMPARE(callColumns(41).value(0).toString(), QStringLiteral("1"));
        QCOMPARE(g_prompts.log, QStringList());
    }

    void unusableAddress_data()
    {
        // Patterns of the boxes, in order.
        QTest::addColumn<QByteArray>("ip");
        QTest::addColumn<QStringList>("boxes");
        const QString rejected =
            QStringLiteral("^error: Windows socket error: .+ \\(\\d+\\), on API 'connect'$");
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
            QTRY_COMPARE(g_prompts.log.size(), attempt * boxes.size());
            QVERIFY(!window->ClientSocket1->busy());
            STEP(settle());
            for (int i = 0; i < boxes.size(); ++i) {
                const QString box = g_prompts.log[(attempt - 1) * boxes.size() + i];
                QVERIFY2(QRegularExpression(boxes[i]).match(box).hasMatch(), qPrintable(box));
            }
        }
        QCOMPARE(table(), before);
        QCOMPARE(panel->messages, QList<QByteArray>());
    }

    // A desk the display cannot announce (a sign, more than nine digits) is
    // told at start-up and refused at each press, naming the key it came
    // from; nothing is held, sent or written.
    void deskOutOfRange_data()
    {
        QTest::addColumn<QByteArray>("chamador");
        QTest::addColumn<QString>("named");
        QTest::newRow("negative desk") << QByteArray("guiche=-5\n") << "O guichê -5 da chave \"guiche\"";
        QTest::newRow("negative selection as the desk")
            << QByteArray("guicheselecao=-3\n") << "O guichê -3 da chave \"guicheselecao\"";
        QTest::newRow("ten digits") << QByteArray("guiche=1000000000\n")
                                    << "O guichê 1000000000 da chave \"guiche\"";
    }
    void deskOutOfRange()
    {
        QFETCH(QByteArray, chamador);
        QFETCH(QString, named);
        ticket(41, 1);
        ticket(42, 1);
        m_startBoxesAllowed = true;
        auto strict = qScopeGuard([this] { m_startBoxesAllowed = false; });
        STEP(startStation(chamador));
        QCOMPARE(g_prompts.log.size(), 1);
        QVERIFY2(g_prompts.log[0].startsWith(QStringLiteral("error: ") + named),
                 qPrintable(g_prompts.log[0]));
        QVERIFY2(g_prompts.log[0].contains(QStringLiteral("seção [chamador]")), qPrintable(g_prompts.log[0]));
        const QStringList before = table();

        QVERIFY2(!g_prompts.log[0].contains(QStringLiteral("Nada foi enviado")),
                 qPrintable(g_prompts.log[0]));
        press();
        QTRY_COMPARE(g_prompts.log.size(), 2);
        QCOMPARE(g_prompts.log[1], g_prompts.log[0] + QStringLiteral(" Nada foi enviado."));
        if (!chamador.startsWith("guicheselecao")) {
            QTableView* grid = window->Grid;
            const QPoint at = grid->visualRect(grid->model()->index(
                                                   1, window->DataSource->columnOf(QStringLiteral("SENHA"))))
                                  .center();
            QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);
            QTRY_COMPARE(g_prompts.log.size(), 3);
            QCOMPARE(g_prompts.log[2], g_prompts.log[1]);
        }
        STEP(settle());
        QVERIFY(!window->ClientSocket1->busy());
        QCOMPARE(panel->messages, QList<QByteArray>());
        QCOMPARE(table(), before);
    }

    void deskNotANumber()
    {
        ticket(41, 1);
        ticket(42, 1);
        STEP(startStation("guiche=5a\n"));
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        const QStringList before = table();

        // Stopped before anything is held or sent: no attempt at all.
        press();
        QTRY_COMPARE(g_prompts.log, QStringList{QStringLiteral("error: '5a' is not a valid integer value.")});
        QVERIFY(!window->callUnderWay());
        QVERIFY(!window->ClientSocket1->busy());
        QCOMPARE(table(), before);
        QCOMPARE(window->GUICHE->RecNo(), 2);
        QCOMPARE(window->GUICHE->state(), DataSet::State::Browse);
    }

    // A row being edited when Call (or F9) is pressed, the editor still open
    // or already closed: the edit is posted first; a ticket that the edit
    // takes out of the list is not replaced by the next one unseen, and the
    // operator is told.
    void pendingEditThenCall_data()
    {
        QTest::addColumn<bool>("editorOpen");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QList<QByteArray>>("heard");
        QTest::addColumn<QStringList>("boxes");
        const QStringList left{QStringLiteral(
            "message: A senha 042 foi gravada como digitada e saiu da lista; nenhuma senha foi chamada.")};
        QTest::newRow("stays waiting")
            << false << QStringLiteral("3") << QList<QByteArray>{"05042PRE"} << QStringList();
        QTest::newRow("leaves the list") << false << QStringLiteral("2") << QList<QByteArray>{} << left;
        QTest::newRow("editor open, stays waiting")
            << true << QStringLiteral("3") << QList<QByteArray>{"05042PRE"} << QStringList();
        QTest::newRow("editor open, leaves the list")
            << true << QStringLiteral("2") << QList<QByteArray>{} << left;
    }
    void pendingEditThenCall()
    {
        QFETCH(bool, editorOpen);
        QFETCH(QString, typed);
        QFETCH(QList<QByteArray>, heard);
        QFETCH(QStringList, boxes);
        for (int senha : {41, 42, 43})
            ticket(senha, 1);
        STEP(startStation("guiche=5\n"));
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        DataSetModel* model = window->DataSource;
        const QModelIndex cell = model->index(1, model->columnOf(QStringLiteral("STATUS")));
        if (editorOpen) {
            TCheckDBGrid* grid = window->Grid;
            grid->setFocus();
            QTRY_VERIFY(grid->hasFocus());
            grid->setCurrentIndex(cell);
            QTest::keyClick(grid, Qt::Key_F2);
            auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            QVERIFY(editor);
            QTest::keyClick(editor, Qt::Key_Backspace);
            QTest::keyClicks(editor, typed);
            QCOMPARE(window->GUICHE->state(), DataSet::State::Browse);
            QTest::keyClick(editor, Qt::Key_F9);
        } else {
            QVERIFY(model->setData(cell, typed, Qt::EditRole));
            QCOMPARE(window->GUICHE->state(), DataSet::State::Edit);
            press();
        }
        // The post comes first, the call (if any) after its reply.
        STEP(settle());
        QTest::qWait(100);
        QCOMPARE(panel->messages, heard);
        QCOMPARE(callColumns(42).value(0).toString(), heard.isEmpty() ? typed : QStringLiteral("1"));
        QCOMPARE(currentSenha(window->GUICHE), 43);
        QCOMPARE(g_prompts.log, boxes);
    }

    // A status command while this station's own call of the ticket is under
    // way (its claim still held): refused in silence, as the Call button is.
    void statusCommandDuringOwnCall()
    {
        for (int senha : {41, 42, 43})
            ticket(senha, 1);
        STEP(startStation("guiche=5\n"));
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        press();
        QVERIFY(window->callUnderWay());
        window->NoCompareceu1->trigger();
        window->ColocaremRetorno1->trigger();
        QCOMPARE(g_prompts.log, QStringList());
        QCOMPARE(window->GUICHE->state(), DataSet::State::Browse);
        QTRY_COMPARE(panel->messages, QList<QByteArray>{"05042PRE"});
        QTRY_VERIFY(!window->callUnderWay());
        QCOMPARE(callColumns(42).value(0).toString(), QStringLiteral("1"));
        QCOMPARE(g_prompts.log, QStringList());
    }

    // Another station got there first, after this one read its list: the
    // claim refuses, nothing is sent, the list is read anew on the same row
    // position, and the operator is told.
    void claimRefused_data()
    {
        QTest::addColumn<QByteArray>("chamador");
        QTest::addColumn<QString>("otherStation"); // committed behind the window's back; empty: held
        QTest::addColumn<QString>("box");
        QTest::addColumn<QList<int>>("waitingAfter");
        QTest::newRow("called by another desk")
            << QByteArray()
            << QStringLiteral("update GUICHELISTA set STATUS = '1', NR_GUICHE_CHAMOU = '9' where SENHA = 42")
            << QStringLiteral("message: A senha 042 já foi chamada por outra estação.") << QList<int>{41, 43};
        QTest::newRow("changed by another desk")
            << QByteArray() << QStringLiteral("update GUICHELISTA set STATUS = '3' where SENHA = 42")
            << QStringLiteral("message: A senha 042 foi alterada por outra estação.")
            << QList<int>{41, 42, 43};
        QTest::newRow("removed") << QByteArray() << QStringLiteral("delete from GUICHELISTA where SENHA = 42")
                                 << QStringLiteral("message: A senha 042 foi alterada por outra estação.")
                                 << QList<int>{41, 43};
        QTest::newRow("being called now")
            << QByteArray() << QString()
            << QStringLiteral("message: A senha 042 está sendo chamada por outra estação.")
            << QList<int>{41, 42, 43};
        QTest::newRow("selection too long for the column")
            << QByteArray("guicheselecao=" + QByteArray(51, '7') + "\n") << QString()
            << QStringLiteral("error: O valor do parâmetro NR_GUICHE_CHAMOU excede 50 caracteres.")
            << QList<int>{41, 42, 43};
    }
    void claimRefused()
    {
        QFETCH(QByteArray, chamador);
        QFETCH(QString, otherStation);
        QFETCH(QString, box);
        QFETCH(QList<int>, waitingAfter);
        ticket(41, 1);
        ticket(42, 1);
        ticket(43, 1);
        STEP(startStation("guiche=5\n" + chamador));
        QCOMPARE(window->GUICHE->MoveTo(2), 2);

        // A station that holds an uncommitted change of the ticket.
        Database other;
        other.DatabaseName = conn;
        other.setParam(1, QStringLiteral("password=") + server->password());
        Transaction otherTr(&other);
        other.DefaultTransaction = &otherTr;
        std::unique_ptr<Statement> pending;
        if (otherStation.isEmpty() && chamador.isEmpty()) {
            pending = std::make_unique<Statement>(
                &other, otherTr.handle(),
                QStringLiteral("update GUICHELISTA set PRIORIDADE = 'S' where SENHA = 42"));
            pending->execute(otherTr.handle(), {});
        } else if (!otherStation.isEmpty()) {
            server->exec(conn, otherStation);
        }
        const QStringList before = table();

        // The box comes before the list is read anew.
        QSignalSpy opened(window->GUICHE, &DataSet::opened);
        int openedAtBox = -1;
        g_prompts.shown = [&] { openedAtBox = int(opened.count()); };
        auto noHook = qScopeGuard([] { g_prompts.shown = nullptr; });
        press(); // before the window could hear of the change
        QTRY_COMPARE(g_prompts.log, QStringList{box});
        STEP(settle());
        if (box.startsWith(QStringLiteral("message: "))) {
            QCOMPARE(openedAtBox, 0);
            QVERIFY(opened.count() > 0);
        }
        QVERIFY(!window->callUnderWay());
        QCOMPARE(table(), before);
        QCOMPARE(senhas(window->GUICHE), waitingAfter);
        QCOMPARE(window->GUICHE->RecNo(), 2);
        otherTr.Rollback();
        QTest::qWait(50);
        QCOMPARE(panel->messages, QList<QByteArray>());
        QCOMPARE(table(), before);
    }

    // Two desks press at once on the ticket both show: one claim holds, the
    // other desk is told and sends nothing; its list then follows the call.
    void twoStationsOneTicket()
    {
        for (int senha : {41, 42, 43})
            ticket(senha, 1);
        STEP(startStation("guiche=5\nguicheselecao=5\n"));
        STEP(openStation(window2, dados2));
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        QCOMPARE(window2->GUICHE->MoveTo(2), 2);

        window->Chamada->click();
        window2->Chamada->click();
        QTRY_COMPARE(g_prompts.log, QStringList{QStringLiteral(
                                        "message: A senha 042 está sendo chamada por outra estação.")});
        QTRY_VERIFY(!window2->callUnderWay());
        STEP(heard(1));
        QCOMPARE(panel->messages[0], QByteArray("05042PRE"));
        QCOMPARE(callColumns(42).value(0).toString(), QStringLiteral("1"));
        QCOMPARE(callColumns(42).value(2).toString(), QStringLiteral("5"));
        // The other desk hears of the call and reads its list anew, keeping
        // its ticket; the next press there calls the next ticket.
        QTRY_COMPARE(senhas(window2->GUICHE), (QList<int>{41, 43}));
        QCOMPARE(currentSenha(window2->GUICHE), 43);
        STEP(settle(window2.get()));
        window2->Chamada->click();
        QTRY_COMPARE(panel->messages.size(), 2);
        QCOMPARE(panel->messages[1], QByteArray("05043PRE"));
        QCOMPARE(g_prompts.log.size(), 1);
    }

    // A status command of another desk meets the call's claim: refused in
    // the calls' words, nothing written, and that desk's list goes on
    // following the database, so that it shows the call once it is made.
    void statusCommandRacingCall()
    {
        for (int senha : {41, 42, 43})
            ticket(senha, 1);
        STEP(startStation("guiche=5\n"));
        STEP(openStation(window2, dados2));
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        QCOMPARE(window2->GUICHE->MoveTo(2), 2);

        window->Chamada->click();
        window2->NoCompareceu1->trigger();
        QTRY_COMPARE(g_prompts.log,
                     QStringList{QStringLiteral("error: A senha 042 está sendo alterada por outra "
                                                "estação; o status não foi gravado.")});
        QCOMPARE(window2->GUICHE->state(), DataSet::State::Browse);
        QTRY_COMPARE(panel->messages.size(), 1);
        QTRY_VERIFY(!window->callUnderWay());
        QCOMPARE(callColumns(42).value(0).toString(), QStringLiteral("1"));
        QTRY_COMPARE(senhas(window2->GUICHE), (QList<int>{41, 43}));
        QCOMPARE(g_prompts.log.size(), 1);
    }

    // Posts of either list write only over what they read.
    void postOfChangedRow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("gridEdit");
        QTest::newRow("status command, waiting list") << 0 << false;
        QTest::newRow("status command, called list") << 1 << false;
        QTest::newRow("grid edit, waiting list") << 0 << true;
    }
    void postOfChangedRow()
    {
        QFETCH(int, tab);
        QFETCH(bool, gridEdit);
        const QVariant status = tab == 0 ? QVariant() : QVariant(QStringLiteral("1"));
        ticket(41, 1, status);
        ticket(42, 1, status, QStringLiteral("4"));
        STEP(startStation("guiche=5\n"));
        window->PageControl1->setCurrentIndex(tab);
        STEP(settle());
        DataSet* list = window->activeList();
        QCOMPARE(list->MoveTo(2), 2);
        // Another desk's change lands between the read and the post.
        server->exec(conn, "update GUICHELISTA set NR_GUICHE_CHAMOU = '8', STATUS = ? where SENHA = 42",
                     {tab == 0 ? QVariant(QStringLiteral("3")) : QVariant(QStringLiteral("2"))});
        const QStringList before = table();

        if (gridEdit) {
            DataSetModel* model = window->DataSource;
            QVERIFY(model->setData(model->index(1, model->columnOf(QStringLiteral("STATUS"))),
                                   QStringLiteral("2"), Qt::EditRole));
            QVERIFY(!submitted(model, list));
        } else {
            window->NoCompareceu1->trigger();
        }
        QTRY_COMPARE(g_prompts.log,
                     QStringList{QStringLiteral("error: A senha 042 foi alterada por outra estação.")});
        STEP(settle());
        QCOMPARE(table(), before);
        QCOMPARE(list->state(), DataSet::State::Browse);
        // Read anew: the row shows what the other desk wrote.
        QTRY_COMPARE(list->FieldByName(QStringLiteral("NR_GUICHE_CHAMOU"))->AsString(), QStringLiteral("8"));
        QCOMPARE(currentSenha(list), 42);
    }

    // The one case left where a ticket is announced and not recorded: the
    // commit after the send fails. The operator is told so, and the ticket
    // stays waiting.
    // A value the field refuses is reported by the model itself, never
    // thrown into the view, and the next edit goes through as usual.
    void refusedValueThenNextEdit()
    {
        freshDatabase();
        for (int senha : {41, 42})
            ticket(senha, 1);
        STEP(startStation(QByteArray()));
        DataSetModel* model = window->DataSource;
        QVERIFY(!model->setData(model->index(0, model->columnOf(QStringLiteral("SENHA"))),
                                QStringLiteral("abc"), Qt::EditRole));
        QCOMPARE(g_prompts.log.size(), 1);
        QVERIFY2(g_prompts.log[0].startsWith(QStringLiteral("error: ")), qPrintable(g_prompts.log[0]));
        QVERIFY(model->setData(model->index(0, model->columnOf(QStringLiteral("STATUS"))),
                               QStringLiteral("3"), Qt::EditRole));
        QVERIFY(submitted(model, window->GUICHE));
        QCOMPARE(callColumns(41).value(0).toString(), QStringLiteral("3"));
        QCOMPARE(g_prompts.log.size(), 1);
    }

    void commitFailsAfterAnnouncement()
    {
        ticket(41, 1);
        ticket(42, 1);
        server->exec(conn, "create exception RECUSA 'recusado'");
        server->exec(conn, "create trigger RECUSA_41 on transaction commit as begin "
                           "if (exists(select 1 from GUICHELISTA where SENHA = 41 and STATUS = '1')) then "
                           "exception RECUSA; end");
        STEP(startStation("guiche=5\n"));
        const QStringList before = table();

        press();
        QTRY_COMPARE(g_prompts.log.size(), 1);
        QTRY_COMPARE(panel->messages.size(), 1);
        STEP(settle());
        QCOMPARE(panel->messages[0], QByteArray("05041PRE"));
        QVERIFY2(g_prompts.log[0].startsWith(QStringLiteral("error: A senha 041 foi anunciada no painel de "
                                                            "chamada, mas a chamada não foi registrada:\n")),
                 qPrintable(g_prompts.log[0]));
        QCOMPARE(table(), before);
        QCOMPARE(senhas(window->GUICHE), (QList<int>{41, 42}));
        QVERIFY(!window->callUnderWay());
    }

    // A panel that breaks the connection in the middle of a call: a failed
    // send shows the busy message and nothing more (a connection refused
    // also gives the socket's report); the ticket stays waiting, and the
    // next press tries the panel afresh and goes through.
    void panelBreaksTheCall_data()
    {
        QTest::addColumn<QString>("panel");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("reset after three bytes") << "reset" << QStringList{kBusy};
        QTest::newRow("closed unread") << "unread" << QStringList{kBusy};
        QTest::newRow("refused") << "refused"
                                 << QStringList{kBusy,
                                                QStringLiteral("error: Asynchronous socket error 10061.")};
    }
    void panelBreaksTheCall()
    {
        QFETCH(QString, panel);
        QFETCH(QStringList, boxes);
        ticket(41, 1);
        ticket(42, 1);
        QTcpServer breaking;
        QVERIFY(breaking.listen(QHostAddress::LocalHost));
        const quint16 port = breaking.serverPort();
        connect(&breaking, &QTcpServer::newConnection, this, [&] {
            while (QTcpSocket* s = breaking.nextPendingConnection()) {
                if (panel == u"unread") {
                    s->close();
                    s->deleteLater();
                    continue;
                }
                connect(s, &QTcpSocket::readyRead, s, [s] {
                    if (s->bytesAvailable() < 3)
                        return;
                    s->read(3);
                    // Gone at once, the rest unread: the system answers with a reset.
                    const linger now{1, 0};
                    ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &now, sizeof now);
                    s->abort();
                    s->deleteLater();
                });
            }
        });
        if (panel == u"refused")
            breaking.close();
        STEP(startStation("guiche=5\n", port));
        const QStringList before = table();

        press();
        QTRY_COMPARE(g_prompts.log.size(), boxes.size());
        STEP(settle());
        QTest::qWait(300);
        QCOMPARE(g_prompts.log, boxes);
        QCOMPARE(table(), before);

        g_prompts.log.clear();
        breaking.close();
        QVERIFY(this->panel->listen(port));
        press();
        STEP(heard(1));
        QCOMPARE(this->panel->messages[0], QByteArray("05041PRE"));
        QCOMPARE(callColumns(41).value(0).toString(), QStringLiteral("1"));
        QCOMPARE(g_prompts.log, QStringList());
    }

    // The server froze once the panel had the call, and came back after the
    // station gave up on the commit: the operator is told that the call may
    // not be recorded, then what the database holds, and the lists agree.
    void commitUnanswered()
    {
        QTemporaryDir dir;
        std::unique_ptr<TestServer> priv = TestServer::startPrivate(dir.path());
        server = priv.get();
        auto restore = qScopeGuard([this] { server = &TestServer::instance(); });
        freshDatabase();
        ticket(41, 1);
        ticket(42, 1);
        STEP(startStation("guiche=5\n"));
        const qint64 pid = server->pid();
        QVERIFY(pid > 0);
        auto thaw = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
        panel->heard = [pid] { ::kill(pid_t(pid), SIGSTOP); };

        press();
        QTRY_VERIFY_WITH_TIMEOUT(!g_prompts.log.isEmpty(), dbwork::BoundMs + 5000);
        QVERIFY2(g_prompts.log[0].startsWith(
                     QStringLiteral("error: A senha 041 foi anunciada no painel de "
                                    "chamada, mas a chamada pode não ter sido registrada")),
                 qPrintable(g_prompts.log[0]));
        QTest::qWait(1000);
        ::kill(pid_t(pid), SIGCONT);
        thaw.dismiss();
        panel->heard = nullptr;

        const QString recorded = QStringLiteral("message: A senha 041 foi registrada como chamada");
        const QString waiting = QStringLiteral("message: A senha 041 não foi registrada como chamada");
        auto told = [&] {
            return std::any_of(g_prompts.log.begin(), g_prompts.log.end(), [&](const QString& box) {
                return box.startsWith(recorded) || box.startsWith(waiting);
            });
        };
        QTRY_VERIFY_WITH_TIMEOUT(told(), 30000);
        STEP(settle());
        const bool inDatabase = callColumns(41).value(0).toString() == QStringLiteral("1");
        QVERIFY2(
            std::any_of(g_prompts.log.begin(), g_prompts.log.end(),
                        [&](const QString& box) { return box.startsWith(inDatabase ? recorded : waiting); }),
            qPrintable(g_prompts.log.join(u'\n')));
        QTRY_COMPARE_WITH_TIMEOUT(senhas(window->GUICHE).contains(41), !inDatabase, 10000);
        QCOMPARE(panel->messages, QList<QByteArray>{"05041PRE"});
        window.reset();
        dados.reset();
    }

    // A panel whose listener never accepts: one attempt, the busy message
    // within the limit, presses meanwhile ignored, nothing written; the next
    // press tries again.
    void panelNeverAnswers()
    {
        ticket(41, 1);
        ticket(42, 1);
        panel->server.setListenBacklogSize(0);
        QVERIFY(panel->listen());
        panel->server.pauseAccepting();
        // Connections the listener's queue holds and never hands over.
        std::vector<std::unique_ptr<QTcpSocket>> queued;
        for (int i = 0; i < 3; ++i) {
            queued.push_back(std::make_unique<QTcpSocket>());
            queued.back()->connectToHost(QHostAddress::LocalHost, panel->port());
        }
        QTest::qWait(200);
        STEP(startStation("guiche=5\n", panel->port()));
        const QStringList before = table();

        press();
        QVERIFY(window->callUnderWay());
        QTest::qWait(300);
        press();
        window->GridDblClick();
        QCOMPARE(g_prompts.log, QStringList());
        // The claim is not committed: every other station reads the ticket waiting.
        QCOMPARE(table(), before);
        QTRY_COMPARE_WITH_TIMEOUT(g_prompts.log.size(), 2, ClientSocket::ConnectTimeoutMs + 3000);
        STEP(settle());
        QCOMPARE(g_prompts.log,
                 (QStringList{kBusy, QStringLiteral("error: Asynchronous socket error 10060.")}));
        QVERIFY(!window->callUnderWay());
        QCOMPARE(table(), before);
        QCOMPARE(currentSenha(window->GUICHE), 41);

        g_prompts.log.clear();
        queued.clear();
        panel->server.resumeAccepting();
        press();
        QTRY_VERIFY(panel->messages.contains("05041PRE"));
        STEP(settle());
        QCOMPARE(callColumns(41).value(0).toString(), QStringLiteral("1"));
        QCOMPARE(g_prompts.log, QStringList());
    }

    // The server restarted under a running console: the next call, refresh
    // or command connects again without a word, and the notices come again.
    void serverRestarted()
    {
        QTemporaryDir dir;
        std::unique_ptr<TestServer> priv = TestServer::startPrivate(dir.path());
        server = priv.get();
        auto restore = qScopeGuard([this] { server = &TestServer::instance(); });
        freshDatabase();
        for (int senha : {41, 42, 43, 44})
            ticket(senha, 1);
        STEP(startStation("guiche=5\n"));

        // Before a call.
        server->stop();
        server->start();
        press();
        STEP(heard(1));
        QCOMPARE(panel->messages[0], QByteArray("05041PRE"));
        QCOMPARE(callColumns(41).value(0).toString(), QStringLiteral("1"));
        QCOMPARE(senhas(window->GUICHE), (QList<int>{42, 43, 44}));

        // Before a refresh, and before a status command.
        server->stop();
        server->start();
        window->PageControl1->setCurrentIndex(1);
        STEP(settle());
        QCOMPARE(senhas(window->JACHAMADOS), QList<int>{41});
        server->stop();
        server->start();
        window->ColocaremRetorno1->trigger();
        STEP(settle());
        QCOMPARE(callColumns(41).value(0).toString(), QStringLiteral("3"));
        QCOMPARE(g_prompts.log, QStringList());

        // Before the post of a row typed into the grid.
        window->PageControl1->setCurrentIndex(0);
        STEP(settle());
        server->stop();
        server->start();
        DataSetModel* model = window->DataSource;
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        QVERIFY(model->setData(model->index(1, model->columnOf(QStringLiteral("STATUS"))),
                               QStringLiteral("3"), Qt::EditRole));
        QVERIFY(submitted(model, window->GUICHE));
        QCOMPARE(callColumns(42).value(0).toString(), QStringLiteral("3"));
        QCOMPARE(g_prompts.log, QStringList());

        // Armed again on the new attachment: another desk's ticket shows.
        ticket(45, 1);
        QTRY_COMPARE(senhas(window->GUICHE), (QList<int>{41, 42, 43, 44, 45}));
        // The queue types are read anew too: the drop-down offers them, and
        // a choice there narrows the list.
        QTRY_COMPARE(window->DBLookupComboBox1->count(), 2);
        QTest::mouseClick(window->CheckBox1, Qt::LeftButton);
        STEP(settle());
        QCOMPARE(g_prompts.log, QStringList());
        QCOMPARE(senhas(window->GUICHE), (QList<int>{41, 42, 43, 44, 45}));
        QCOMPARE(g_prompts.log, QStringList());

        // A restart with no action meanwhile: the console connects again by
        // itself, and the lists follow again.
        server->stop();
        server->start();
        ticket(46, 1);
        QTRY_COMPARE_WITH_TIMEOUT(senhas(window->GUICHE), (QList<int>{41, 42, 43, 44, 45, 46}), 10000);
        QCOMPARE(g_prompts.log, QStringList());

        // A server that stays away: the second failure is the one reported,
        // once, and nothing is announced. A row typed into the grid stays as
        // typed, and is posted once the server is back.
        server->stop();
        press();
        QTRY_COMPARE(g_prompts.log.size(), 1);
        QVERIFY2(g_prompts.log[0].startsWith(QStringLiteral("error: ")), qPrintable(g_prompts.log[0]));
        QVERIFY(!window->callUnderWay());
        QCOMPARE(panel->messages.size(), 1);
        QVERIFY(model->setData(model->index(1, model->columnOf(QStringLiteral("STATUS"))),
                               QStringLiteral("2"), Qt::EditRole));
        QVERIFY(!submitted(model, window->GUICHE));
        QCOMPARE(g_prompts.log.size(), 2);
        QCOMPARE(window->GUICHE->state(), DataSet::State::Edit);
        server->start();
        QTRY_VERIFY(submitted(model, window->GUICHE));
        QCOMPARE(callColumns(42).value(0).toString(), QStringLiteral("2"));
        QCOMPARE(g_prompts.log.size(), 2);
        window.reset();
        dados.reset();
    }

    // The server dies as in a crash while the console only follows the
    // database: a refresh that falls while it is away waits for it, and a
    // server back soon gives no box. One that stays away is reported once,
    // however many notices or polling ticks come meanwhile: by the console
    // itself after a while, or by the operator's action that met it first.
    void serverKilled_data()
    {
        QTest::addColumn<bool>("notice");
        QTest::addColumn<bool>("pressWhileAway");
        QTest::newRow("change notice") << true << false;
        QTest::newRow("polling, a call while away") << false << true;
    }
    void serverKilled()
    {
        QFETCH(bool, notice);
        QFETCH(bool, pressWhileAway);
        QTemporaryDir dir;
        std::unique_ptr<TestServer> priv = TestServer::startPrivate(dir.path());
        server = priv.get();
        auto restore = qScopeGuard([this] { server = &TestServer::instance(); });
        freshDatabase();
        if (!notice)
            server->exec(conn, "drop trigger GUICHELISTA_AVISO");
        for (int senha : {41, 42, 43, 44})
            ticket(senha, 1);
        STEP(startStation(notice ? QByteArray("guiche=5\n") : QByteArray("guiche=5\natualizacao=1\n")));

        // A change noticed just after a refresh is read a moment later: the
        // server goes in that moment, and stays away for a few seconds.
        ticket(45, 1);
        QTRY_COMPARE(senhas(window->GUICHE), (QList<int>{41, 42, 43, 44, 45}));
        QSignalSpy posted(window->listener(), &EventListener::posted);
        ticket(46, 1);
        if (notice)
            QTRY_COMPARE(posted.count(), 1);
        STEP(killServer());
        QTest::qWait(2500);
        QCOMPARE(g_prompts.log, QStringList());
        server->start();
        ticket(47, 1);
        QTRY_COMPARE_WITH_TIMEOUT(senhas(window->GUICHE), (QList<int>{41, 42, 43, 44, 45, 46, 47}), 10000);
        QCOMPARE(g_prompts.log, QStringList());
        press();
        QTRY_COMPARE(panel->messages.size(), 1);
        QCOMPARE(panel->messages[0], QByteArray("05041PRE"));
        // The call is recorded once the panel has closed its side, a moment
        // after it heard the message, and its notice read: the server goes
        // only after that, with the station idle.
        QTRY_VERIFY(!window->callUnderWay());
        QTRY_COMPARE(senhas(window->GUICHE), (QList<int>{42, 43, 44, 45, 46, 47}));
        QTest::qWait(1500);

        // Away for good: one report.
        STEP(killServer());
        if (pressWhileAway) {
            QTest::qWait(1500);
            press();
            QTRY_COMPARE(g_prompts.log.size(), 1);
            QTRY_VERIFY(!window->callUnderWay());
        }
        QTest::qWait(TMOXPrincipal::ServerAwayReportMs + 3000);
        QCOMPARE(g_prompts.log.size(), 1);
        QVERIFY2(g_prompts.log[0].startsWith(QStringLiteral("error: ")), qPrintable(g_prompts.log[0]));
        QCOMPARE(panel->messages.size(), 1);
        // Back: the console follows again without a word.
        g_prompts.log.clear();
        server->start();
        ticket(48, 1);
        QTRY_COMPARE_WITH_TIMEOUT(senhas(window->GUICHE), (QList<int>{42, 43, 44, 45, 46, 47, 48}), 10000);
        QCOMPARE(g_prompts.log, QStringList());
        window.reset();
        dados.reset();
    }

    // The server's process stops answering (frozen, as a server swapping or
    // a network gone half-open) when the operator presses Chamar: the window
    // runs its loop and says it waits; the call is given up after the bound,
    // with one report and nothing announced or recorded; once the server
    // answers again the station connects by itself and calls as before.
    void serverFrozen()
    {
        QTemporaryDir dir;
        std::unique_ptr<TestServer> priv = TestServer::startPrivate(dir.path());
        server = priv.get();
        auto restore = qScopeGuard([this] { server = &TestServer::instance(); });
        freshDatabase();
        for (int senha : {41, 42, 43})
            ticket(senha, 1);
        STEP(startStation("guiche=5\n"));
        const qint64 pid = server->pid();
        QVERIFY(pid > 0);

        int beats = 0;
        bool saidWaiting = false;
        QTimer beat;
        beat.setInterval(50);
        connect(&beat, &QTimer::timeout, this, [&] {
            ++beats;
            saidWaiting =
                saidWaiting || window->statusText() == QStringLiteral("Aguardando o banco de dados…");
        });
        beat.start();
        QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
        auto thaw = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
        press();
        // The press returns at once; the report comes once the call is given up.
        QTRY_COMPARE_WITH_TIMEOUT(g_prompts.log.size(), 1, dbwork::BoundMs + 5000);
        // At least the bound of five seconds went by: a window held by the
        // server would have run no timer at all.
        QVERIFY2(beats > 50, qPrintable(QString::number(beats)));
        QVERIFY(saidWaiting);
        QCOMPARE(g_prompts.log.size(), 1);
        QVERIFY2(g_prompts.log[0].startsWith(QStringLiteral("error: Sem conexão com o banco de dados")),
                 qPrintable(g_prompts.log[0]));
        QVERIFY(!window->callUnderWay());
        QCOMPARE(panel->messages.size(), 0);
        // Still frozen: the station says so and asks nothing more of the operator.
        QTest::qWait(2000);
        QCOMPARE(g_prompts.log.size(), 1);
        QVERIFY(window->statusText().startsWith(QStringLiteral("Sem conexão")));

        ::kill(pid_t(pid), SIGCONT);
        thaw.dismiss();
        QTRY_VERIFY_WITH_TIMEOUT(window->statusText().isEmpty(), 10000);
        QTRY_COMPARE(senhas(window->GUICHE), (QList<int>{41, 42, 43}));
        QCOMPARE(callColumns(41).value(0), QVariant());
        press();
        QTRY_COMPARE(panel->messages.size(), 1);
        QCOMPARE(panel->messages[0], QByteArray("05041PRE"));
        QTRY_COMPARE(callColumns(41).value(0).toString(), QStringLiteral("1"));
        QCOMPARE(g_prompts.log.size(), 1);
        window.reset();
        dados.reset();
    }

    // Another desk's work shows without any action here, through the change
    // notice or by polling where the database posts none: the current ticket
    // stays current and the grid where it was scrolled; a row being edited
    // holds the refresh back until the edit ends.
    void listsFollowTheDatabase_data()
    {
        QTest::addColumn<bool>("notice");
        QTest::newRow("change notice") << true;
        QTest::newRow("polling") << false;
    }
    void listsFollowTheDatabase()
    {
        QFETCH(bool, notice);
        server->insertTodaysTickets(conn, 60);
        if (!notice)
            server->exec(conn, "drop trigger GUICHELISTA_AVISO");
        STEP(startStation(notice ? QByteArray() : QByteArray("atualizacao=1\n")));
        QCOMPARE(window->pollingSeconds(), notice ? 0 : 1);
        QSignalSpy broken(window->listener(), &EventListener::broken);
        DataSet* waiting = window->GUICHE;
        QCOMPARE(waiting->MoveTo(40), 40);
        QScrollBar* scroll = window->Grid->verticalScrollBar();
        scroll->setValue(scroll->value() - 5);
        const int scrolled = scroll->value();
        QVERIFY(scrolled > 0);

        // Ticket 2 called elsewhere: ticket 40 is now the 39th, still current.
        server->exec(conn, "update GUICHELISTA set STATUS = '1' where SENHA = 2");
        QTRY_COMPARE(waiting->RecNo(), 39);
        QCOMPARE(currentSenha(waiting), 40);
        QCOMPARE(scroll->value(), scrolled);

        // Held back while a row is being edited, and done once it is not.
        waiting->Edit();
        waiting->FieldByName(QStringLiteral("STATUS"))->setValue(QStringLiteral("3"));
        QSignalSpy posted(window->listener(), &EventListener::posted);
        server->exec(conn, "update GUICHELISTA set STATUS = '1' where SENHA = 1");
        if (notice)
            QTRY_VERIFY(posted.count() > 0);
        QTest::qWait(1500);
        QCOMPARE(waiting->state(), DataSet::State::Edit);
        QCOMPARE(waiting->RecNo(), 39);
        QCOMPARE(waiting->FieldByName(QStringLiteral("STATUS"))->AsString(), QStringLiteral("3"));
        waiting->Cancel();
        QTRY_COMPARE(waiting->RecNo(), 38);
        QCOMPARE(currentSenha(waiting), 40);
        QCOMPARE(g_prompts.log, QStringList());
        // Each notice has armed the next: none was taken for a lost server.
        QCOMPARE(broken.count(), 0);
        QVERIFY(window->listener()->armed());
    }

    // A notice lost while the server stayed there (its arming given up on a
    // busy server) is armed again by the watchdog, and what the station
    // missed meanwhile is read.
    void lostNoticeIsArmedAgain()
    {
        ticket(41, 1);
        STEP(startStation(QByteArray()));
        QVERIFY(window->listener()->armed());
        window->listener()->disarm();
        QVERIFY(!window->listener()->armed());
        ticket(42, 1);
        QTRY_VERIFY_WITH_TIMEOUT(window->listener()->armed(), 3000);
        QTRY_COMPARE(senhas(window->GUICHE), (QList<int>{41, 42}));
        QCOMPARE(g_prompts.log, QStringList());
    }

    // A minimised window reads nothing on a notice; it reads at its next
    // showing.
    void minimisedReadsWhenShown()
    {
        ticket(41, 1);
        STEP(startStation(QByteArray()));
        QSignalSpy posted(window->listener(), &EventListener::posted);
        QSignalSpy opened(window->GUICHE, &DataSet::opened);
        window->showMinimized();
        QTRY_VERIFY(window->isMinimized());
        ticket(42, 1);
        QTRY_COMPARE(posted.count(), 1);
        QTest::qWait(1300); // past the pause between two reads
        QCOMPARE(opened.count(), 0);
        window->showNormal();
        QTRY_COMPARE(opened.count(), 1);
        QCOMPARE(senhas(window->GUICHE), (QList<int>{41, 42}));
        QCOMPARE(g_prompts.log, QStringList());
    }

    // A console left running overnight: the first refresh of the new day
    // reads the new day's tickets, the date shown follows, and a call records
    // today's ticket.
    void newDay()
    {
        const QDate tomorrow = QDate::currentDate().addDays(1);
        ticket(41, 1);
        server->exec(conn,
                     "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1) "
                     "values (1, ?, 1, 1, 'N', ?)",
                     {tomorrow.startOfDay(), tomorrow.startOfDay().addSecs(5)});
        STEP(startStation("guiche=5\n"));
        QCOMPARE(senhas(window->GUICHE), QList<int>{41});

        QueueLists::setClock([tomorrow] { return tomorrow; });
        QTRY_COMPARE(senhas(window->GUICHE), QList<int>{1});
        QCOMPARE(window->w_Data->text(), QLocale::system().toString(tomorrow, QLocale::ShortFormat));
        press();
        STEP(heard(1));
        QCOMPARE(panel->messages[0], QByteArray("05001PRE"));
        QCOMPARE(
            server->scalar(conn, "select STATUS from GUICHELISTA where DATA = ?", {tomorrow.startOfDay()})
                .toString(),
            QStringLiteral("1"));
        QVERIFY(callColumns(41).value(0).isNull());
        QCOMPARE(g_prompts.log, QStringList());
    }

    void emptyActiveList_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QVariant>("status");
        QTest::newRow("waiting list") << 0 << QVariant();
        QTest::newRow("called list") << 1 << QVariant(QStringLiteral("1"));
    }
    void emptyActiveList()
    {
        QFETCH(int, tab);
        QFETCH(QVariant, status);
        STEP(startStation("guiche=5\n"));
        window->PageControl1->setCurrentIndex(tab);
        STEP(settle());
        QVERIFY(window->activeList()->Active());
        QVERIFY(window->activeList()->IsEmpty());

        press();
        // Whatever that press started has played out before a ticket arrives
        // and is shown; the press that finds it is the only one the panel hears.
        QTRY_VERIFY(!window->ClientSocket1->busy());
        ticket(41, 1, status);
        window->PageControl1Change();
        STEP(settle());
        QCOMPARE(currentSenha(window->activeList()), 41);
        press();
        QTRY_COMPARE(panel->messages.size(), 1);
        QCOMPARE(panel->messages, QList<QByteArray>{"05041PRE"});
        QCOMPARE(g_prompts.log, QStringList());
    }

    // A status command with no row to act on says so and writes nothing.
    void statusCommandWithoutRow_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<bool>("closed");
        QTest::addColumn<QString>("box");
        QTest::newRow("waiting list empty")
            << 0 << false << "error: A lista NA FILA está vazia: não há senha para mudar o status.";
        QTest::newRow("called list empty")
            << 1 << false << "error: A lista JÁ CHAMADOS está vazia: não há senha para mudar o status.";
        QTest::newRow("called list closed") << 1 << true
                                            << "error: A lista JÁ CHAMADOS não está aberta (a última leitura "
                                               "falhou): nenhum status foi gravado.";
    }
    void statusCommandWithoutRow()
    {
        QFETCH(int, tab);
        QFETCH(bool, closed);
        QFETCH(QString, box);
        if (closed)
            ticket(31, 1, QStringLiteral("1"));
        STEP(startStation("guiche=5\n"));
        window->PageControl1->setCurrentIndex(tab);
        STEP(settle());
        if (closed)
            window->activeList()->Close();
        const QStringList before = table();
        window->NoCompareceu1->trigger();
        QTRY_COMPARE(g_prompts.log, QStringList{box});
        STEP(settle());
        QCOMPARE(table(), before);
    }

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
        // marks the end of whatever the first two started. The panel has the
        // message before the call is recorded and the list read anew.
        QTRY_COMPARE(senhas(window->GUICHE), (QList<int>{42, 43, 44}));
        STEP(settle());
        QCOMPARE(window->GUICHE->MoveTo(2), 2);
        QCOMPARE(currentSenha(window->GUICHE), 43);
        press();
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
        QTest::newRow("desk not a number")
            << QByteArray("guiche=x\n") << QStringLiteral("error: 'x' is not a valid integer value.");
    }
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
        while (grid->model()->canFetchMore({})) {
            grid->model()->fetchMore({});
            STEP(settle());
        }
        const QModelIndex cell =
            grid->model()->index(1, window->DataSource->columnOf(QStringLiteral("SENHA")));
        const QDateTime from = QDateTime::currentDateTime();
        // A widget's double-click follows the press of a first click.
        const QPoint at = grid->visualRect(cell).center();
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, at);
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, at);

        // Announced like a press of the Call button, with the desk number's
        // own default; the row keeps the desk of its first call.
        if (error.isEmpty()) {
            STEP(heard(1));
            QCOMPARE(panel->messages[0], QByteArray("01041PRE"));
            QCOMPARE(g_prompts.log, QStringList());
            STEP(verifyCalledAt(41, QStringLiteral("X9"), from, QDateTime::currentDateTime()));
            QCOMPARE(senhas(window->GUICHE), (QList<int>{40, 42}));
            QCOMPARE(currentSenha(window->GUICHE), 42);
        } else {
            QCOMPARE(g_prompts.log, QStringList{error});
            QVERIFY(!window->callUnderWay());
            QCOMPARE(table(), before);
            QCOMPARE(currentSenha(window->GUICHE), 41);
            QCOMPARE(window->GUICHE->state(), DataSet::State::Browse);
        }

        // A Call press afterwards calls the row now current.
        g_prompts.log.clear();
        const auto heard = panel->messages.size();
        writeConfig("guiche=5\n", panel->port());
        press();
        QTRY_COMPARE(panel->messages.size(), heard + 1);
        QCOMPARE(panel->messages.last(), error.isEmpty() ? QByteArray("05042PRE") : QByteArray("05041PRE"));
        QCOMPARE(g_prompts.log, QStringList());
    }

    // Which tickets two presses of the Call button take. "first": nothing
    // chosen, the first row current as after every refresh; "row N": the
    // operator moved to row N; "called": the called list's tab, its first
    // row; "later S": ticket S (priority) issued after the list was shown.
    void firstCallTakes_data()
    {
        QTest::addColumn<QByteArray>("chamador");
        QTest::addColumn<QString>("issued");
        QTest::addColumn<QString>("action");
        QTest::addColumn<QList<QByteArray>>("messages");
        QTest::addColumn<QList<int>>("recorded"); // in the order called
        const QString mixed = QStringLiteral("1:1:N 2:2:S1 3:1:N 4:1:S2 5:2:S1");
        const QByteArray on("guiche=5\nprioridade=S\n");
        QTest::newRow("off: issue order") << QByteArray("guiche=5\n") << mixed << "first"
                                          << QList<QByteArray>{"05001PRE", "05002CON"} << QList<int>{1, 2};
        QTest::newRow("on: 80+, then priority")
            << on << mixed << "first" << QList<QByteArray>{"05004PRE", "05002CON"} << QList<int>{4, 2};
        QTest::newRow("on: priority before ordinary")
            << on << QStringLiteral("1:1:N 2:1:N 3:2:S1") << "first"
            << QList<QByteArray>{"05003CON", "05001PRE"} << QList<int>{3, 1};
        QTest::newRow("on: only the station's type")
            << QByteArray(on + "filtroguiche=S\nguicheselecao=1\n") << mixed << "first"
            << QList<QByteArray>{"05004PRE", "05001PRE"} << QList<int>{4, 1};
        QTest::newRow("on: back in the queue counts as priority")
            << on << QStringLiteral("1:1:N 2:1:S1/3 3:1:S1/1") << "first"
            << QList<QByteArray>{"05002PRE", "05001PRE"} << QList<int>{2, 1};
        QTest::newRow("on: a row chosen is called as chosen, then the first by law")
            << on << mixed << "row 4" << QList<QByteArray>{"05001PRE", "05004PRE"} << QList<int>{1, 4};
        QTest::newRow("on: issued after the list was shown")
            << on << QStringLiteral("1:1:N 2:1:N") << "later 9" << QList<QByteArray>{"05009PRE", "05001PRE"}
            << QList<int>{9, 1};
        QTest::newRow("off: issued after the list was shown")
            << QByteArray("guiche=5\n") << QStringLiteral("1:1:N 2:1:N") << "later 9"
            << QList<QByteArray>{"05001PRE", "05002PRE"} << QList<int>{1, 2};
        QTest::newRow("on: the called list announces its row again")
            << on << QStringLiteral("1:1:N/1 2:1:S2") << "called" << QList<QByteArray>{"05001PRE", "05001PRE"}
            << QList<int>{};
    }
    void firstCallTakes()
    {
        QFETCH(QByteArray, chamador);
        QFETCH(QString, issued);
        QFETCH(QString, action);
        QFETCH(QList<QByteArray>, messages);
        QFETCH(QList<int>, recorded);
        tickets(issued);
        STEP(startStation(chamador));
        if (action.startsWith(u"row ")) {
            const int row = action.mid(4).toInt();
            QCOMPARE(window->GUICHE->MoveTo(row), row);
        } else if (action.startsWith(u"later ")) {
            tickets(QStringLiteral("%1:1:S1").arg(action.mid(6)), 100);
            QTRY_COMPARE(senhas(window->GUICHE).size(), 3);
            STEP(settle());
        } else if (action == u"called") {
            window->PageControl1->setCurrentIndex(1);
            STEP(settle());
        }
        const QStringList before = table();
        for (qsizetype i = 0; i < messages.size(); ++i) {
            press();
            STEP(heard(i + 1));
        }
        QCOMPARE(panel->messages, messages);
        QCOMPARE(g_prompts.log, QStringList());
        if (recorded.isEmpty()) {
            QCOMPARE(table(), before);
            return;
        }
        QList<int> called;
        for (const QVariantList& row :
             server->rows(conn, "select SENHA from GUICHELISTA where STATUS = '1' and DATAUSER2 is not null "
                                "order by DATAUSER2"))
            called << row.value(0).toInt();
        QCOMPARE(called, recorded);
    }
};

QTEST_MAIN(tst_calls)
#include "tst_calls.moc"
