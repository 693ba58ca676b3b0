// The three lists against a real server: conditions, filters, the refresh
// after a post, status commands, lazy fetching, lock conflicts between two
// stations and a server that goes away.
#include "base/IniFile.h"
#include "data/fb/DataSetModel.h"
#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/Statement.h"
#include "data/fb/WallClock.h"
#include "tests/support/ListStation.h"
#include "tests/support/TestServer.h"

#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Reads the ticket number of the row the list stands on. An empty list gives 0 here, which the
// "only" case of afterPostPosition relies on.
int currentSenha(DataSet* ds)
{
    return ds->FieldByName(QStringLiteral("SENHA"))->AsInteger();
}

} // namespace

class TestQueueLists : public QObject {
    Q_OBJECT

    TestServer& server = TestServer::instance();
    // Replaced by each call of freshDatabase, so a Station must be created after it. The restart
    // test leaves it alone and keeps a string for its private server.
    QString conn;
    // Shared by the tests of the class: a config.ini written by one test stays until the next
    // writeConfig, so a test that calls config() writes its own first.
    QTemporaryDir cfgDir;

    // Replaces the whole file, with the given lines under [chamador]. An empty argument leaves the
    // section without keys, which means no station filter and no IP filter. The file is closed on
    // return, so a following config() finds the bytes on disk.
    void writeConfig(const QByteArray& chamador)
    {
        QFile f(cfgDir.filePath(QStringLiteral("config.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[chamador]\n" + chamador);
    }
    // Builds a new reader at each call, so a test can rewrite the file and pass the change to the
    // next list command. selectorSequences depends on this.
    IniFile config() const { return IniFile(cfgDir.path(), QStringLiteral("config.ini")); }

    // SENHA, GUICHE, STATUS, optional IP; DATAUSER1 in SENHA order.
    void ticket(int senha, int guiche, const QVariant& status = QVariant(), const QVariant& ip = QVariant(),
                const QDateTime& data = QDate::currentDate().startOfDay())
    {
        // The issue time is one hour plus senha seconds after midnight: ticket 1 gets 01:00:01 and
        // ticket 5 gets 01:00:05. It stays on today even when DATA is another day. A status left
        // out is stored as null, which is a waiting ticket.
        server.exec(
            conn,
            "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, IP) "
            "values (?, ?, ?, ?, ?, 'N', ?, ?)",
            {senha, data, guiche, senha, status, QDate::currentDate().startOfDay().addSecs(3600 + senha),
             ip});
    }

    void freshDatabase(const char* name)
    {
        conn = server.newDatabase(QString::fromLatin1(name));
        // Names out of number order, so "first by name" is seen.
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (2, 'ATENDIMENTO', 'ATE', 2)");
        // Number 5 is third by name, so a test that mixes up position and queue number gets a
        // different ticket. Type 7 is left out on purpose for neitherList.
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (5, 'EXAMES', 'EXA', 5)");
    }

private slots:
    void stationPart_data()
    {
        QTest::addColumn<QString>("selecao");
        QTest::addColumn<QByteArray>("extra");
        QTest::addColumn<QList<int>>("waiting");
        QTest::addColumn<bool>("fails");
        const QList<int> all{1, 2, 3, 4};
        QTest::newRow("no station") << "0" << QByteArray("filtroguiche=S\n") << all << false;
        QTest::newRow("station, filter on")
            << "5" << QByteArray("filtroguiche=S\n") << QList<int>{3, 4} << false;
        QTest::newRow("station, filter off") << "5" << QByteArray("filtroguiche=N\n") << all << false;
        QTest::newRow("lower-case s is off") << "5" << QByteArray("filtroguiche=s\n") << all << false;
        QTest::newRow("00 is not 0") << "00" << QByteArray("filtroguiche=S\n") << QList<int>{} << false;
        QTest::newRow("empty selection filters")
            << "" << QByteArray("filtroguiche=S\n") << QList<int>{} << true;
        QTest::newRow("ip filter") << "0" << QByteArray("ip_filtro=10.0.0.7\n") << QList<int>{2} << false;
        QTest::newRow("ip text is only a value")
            << "0" << QByteArray("ip_filtro=' OR 1=1 --\n") << QList<int>{} << false;
        QTest::newRow("selection text is only a value")
            << "' OR 1=1 --" << QByteArray("filtroguiche=S\n") << QList<int>{} << true;
    }
    void stationPart()
    {
        QFETCH(QString, selecao);
        QFETCH(QByteArray, extra);
        QFETCH(QList<int>, waiting);
        QFETCH(bool, fails);
        freshDatabase("station");
        ticket(1, 1);
        ticket(2, 2, QVariant(), QStringLiteral("10.0.0.7"));
        ticket(3, 5, QStringLiteral("3"));
        ticket(4, 5);
        ticket(9, 5, QStringLiteral("1")); // called: never in the waiting list
        writeConfig(extra);
        Station st(conn, server.password());
        try {
            dbwork::sync(st.lists.rebuildDayConditions(config(), selecao, QDate::currentDate()));
            QVERIFY2(!fails, "the open should have failed");
            QCOMPARE(senhas(st.lists.GUICHE), waiting);
            QVERIFY(!st.lists.JACHAMADOS->Active()); // rebuilt, not opened
            dbwork::sync(QueueLists::refresh(st.lists.JACHAMADOS));
            QCOMPARE(senhas(st.lists.JACHAMADOS).contains(9), waiting.contains(3) || waiting.size() == 4);
        } catch (const AppError& e) {
            QVERIFY2(fails, qPrintable(e.text()));
            QVERIFY(!st.lists.GUICHE->Active());
            QVERIFY(e.text().contains(QStringLiteral("not a valid integer")));
        }
    }

    void neitherList()
    {
        freshDatabase("neither");
        ticket(1, 1);
        ticket(2, 1, QVariant(), QVariant(), QDate::currentDate().addDays(-1).startOfDay()); // yesterday
        ticket(3, 1, QStringLiteral("4"));                                                   // unknown status
        ticket(4, 1, QVariant(), QVariant(), QDate::currentDate().startOfDay().addSecs(60)); // time of day
        ticket(5, 7);                                                                        // no queue type
        ticket(6, 1, QStringLiteral("2"));
        writeConfig("");
        Station st(conn, server.password());
        dbwork::sync(st.lists.rebuildDayConditions(config(), QStringLiteral("0"), QDate::currentDate()));
        QCOMPARE(senhas(st.lists.GUICHE), QList<int>{1});
        dbwork::sync(QueueLists::refresh(st.lists.JACHAMADOS));
        QCOMPARE(senhas(st.lists.JACHAMADOS), QList<int>{6});
    }

    void initialConditionBeforeActivation()
    {
        freshDatabase("initial");
        ticket(1, 1);
        ticket(2, 2);
        ticket(3, 1, QVariant(), QVariant(), QDate::currentDate().addDays(-3).startOfDay());
        Station st(conn, server.password());
        dbwork::sync(QueueLists::refresh(st.lists.GUICHE));
        // Queue type 1, any day.
        QCOMPARE(senhas(st.lists.GUICHE), (QList<int>{1, 3}));
    }

    void selectorSequences()
    {
        freshDatabase("selector");
        ticket(1, 1);
        ticket(2, 2);
        ticket(3, 5);
        ticket(4, 1, QStringLiteral("1"));
        ticket(5, 2, QStringLiteral("2"));
        writeConfig("ip_filtro=\n");
        Station st(conn, server.password());
        QueueLists& l = st.lists;
        dbwork::sync(l.rebuildDayConditions(config(), QStringLiteral("0"), QDate::currentDate()));
        l.Lista->Open();
        QCOMPARE(l.Lista->FieldByName(QStringLiteral("NOME"))->AsString(), QStringLiteral("ATENDIMENTO"));

        // "Todos" unchecked before any choice: the first queue type by name.
        dbwork::sync(l.applyTodos(l.GUICHE, false, config()));
        QCOMPARE(senhas(l.GUICHE), QList<int>{2});
        // A queue type chosen, then the drop-down left.
        l.Lista->MoveTo(3); // EXAMES
        dbwork::sync(l.applyQueueType(l.GUICHE));
        QCOMPARE(senhas(l.GUICHE), QList<int>{3});
        // The called list keeps its own filter: none.
        dbwork::sync(QueueLists::refresh(l.JACHAMADOS));
        QCOMPARE(senhas(l.JACHAMADOS), (QList<int>{4, 5}));
        // Todos checked again: everything.
        dbwork::sync(l.applyTodos(l.GUICHE, true, config()));
        QCOMPARE(senhas(l.GUICHE), (QList<int>{1, 2, 3}));

        // ip_filtro edited while running reaches only the next "Todos" filter.
        writeConfig("ip_filtro=10.9.9.9\n");
        dbwork::sync(l.applyTodos(l.GUICHE, false, config()));
        QCOMPARE(senhas(l.GUICHE), QList<int>{});
        dbwork::sync(l.applyTodos(l.GUICHE, true, config()));
        QCOMPARE(senhas(l.GUICHE), (QList<int>{1, 2, 3}));
    }

    void emptyQueueTypeListFailsTheFilter()
    {
        conn = server.newDatabase(QStringLiteral("notypes"));
        writeConfig("");
        Station st(conn, server.password());
        dbwork::sync(st.lists.rebuildDayConditions(config(), QStringLiteral("0"), QDate::currentDate()));
        st.lists.Lista->Open();
        QVERIFY(st.lists.Lista->IsEmpty());
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 dbwork::sync(st.lists.applyTodos(st.lists.GUICHE, false, config())));
        QVERIFY(!st.lists.GUICHE->Active());
    }

    void afterPostPosition_data()
    {
        QTest::addColumn<int>("tickets");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("expectedRecNo");
        QTest::addColumn<int>("expectedSenha");
        QTest::newRow("middle") << 5 << 3 << 3 << 4;
        QTest::newRow("last") << 5 << 5 << 4 << 4;
        QTest::newRow("only") << 1 << 1 << 0 << 0;
        QTest::newRow("first") << 3 << 1 << 1 << 2;
    }
    void afterPostPosition()
    {
        QFETCH(int, tickets);
        QFETCH(int, at);
        QFETCH(int, expectedRecNo);
        QFETCH(int, expectedSenha);
        freshDatabase("afterpost");
        for (int i = 1; i <= tickets; ++i)
            ticket(i, 1);
        writeConfig("");
        Station st(conn, server.password());
        QueueLists& l = st.lists;
        dbwork::sync(l.rebuildDayConditions(config(), QStringLiteral("0"), QDate::currentDate()));
        dbwork::sync(QueueLists::refresh(l.JACHAMADOS));
        QCOMPARE(l.JACHAMADOS->fetchedCount(), 0);
        QCOMPARE(l.GUICHE->MoveTo(at), at);

        dbwork::sync(QueueLists::setStatus(l.GUICHE, QStringLiteral("2"))); // "Não Compareceu"
        QCOMPARE(l.GUICHE->RecNo(), expectedRecNo);
        QCOMPARE(currentSenha(l.GUICHE), expectedSenha);
        QCOMPARE(l.GUICHE->state(), DataSet::State::Browse);
        // Committed: another station sees it; the other list is not refreshed.
        QCOMPARE(server.scalar(conn, "select STATUS from GUICHELISTA where SENHA = ?", {at}).toString(),
                 QStringLiteral("2"));
        QCOMPARE(l.JACHAMADOS->fetchedCount(), 0);
        dbwork::sync(QueueLists::refresh(l.JACHAMADOS));
        QCOMPARE(senhas(l.JACHAMADOS), QList<int>{at});
    }

    void statusCommandsMoveTickets()
    {
        freshDatabase("commands");
        ticket(1, 1);
        ticket(2, 1, QStringLiteral("1"));
        ticket(3, 1);
        server.exec(conn, "update GUICHELISTA set DATAUSER2 = ?, NR_GUICHE_CHAMOU = 'X' where SENHA = 1",
                    {QDateTime(QDate(2020, 1, 2), QTime(3, 4, 5))});
        writeConfig("");
        Station st(conn, server.password());
        QueueLists& l = st.lists;
        dbwork::sync(l.rebuildDayConditions(config(), QStringLiteral("0"), QDate::currentDate()));
        dbwork::sync(QueueLists::refresh(l.JACHAMADOS));

        // Back in the queue from the called list: in its place by issue time.
        dbwork::sync(QueueLists::setStatus(l.JACHAMADOS, QStringLiteral("3")));
        QVERIFY(l.JACHAMADOS->IsEmpty());
        dbwork::sync(QueueLists::refresh(l.GUICHE));
        QCOMPARE(senhas(l.GUICHE), (QList<int>{1, 2, 3}));

        // Clearing a waiting ticket keeps it where it is; the call columns are
        // written back as read.
        l.GUICHE->MoveTo(1);
        dbwork::sync(QueueLists::setStatus(l.GUICHE, QVariant()));
        QCOMPARE(l.GUICHE->RecNo(), 1);
        const auto row =
            server.rows(conn, "select STATUS, DATAUSER2, NR_GUICHE_CHAMOU from GUICHELISTA where SENHA = 1");
        QVERIFY(row[0][0].isNull());
        QCOMPARE(row[0][1].toDateTime(), wallClock(QDate(2020, 1, 2), QTime(3, 4, 5)));
        QCOMPARE(row[0][2].toString(), QStringLiteral("X"));
    }

    void commandOnClosedOrEmptyListWritesNothing()
    {
        freshDatabase("closed");
        writeConfig("");
        Station st(conn, server.password());
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 dbwork::sync(QueueLists::setStatus(st.lists.GUICHE, QStringLiteral("2"))));
        dbwork::sync(st.lists.rebuildDayConditions(config(), QStringLiteral("0"), QDate::currentDate()));
        QVERIFY(st.lists.GUICHE->IsEmpty());
        QVERIFY_THROWS_EXCEPTION(AppError,
                                 dbwork::sync(QueueLists::setStatus(st.lists.GUICHE, QStringLiteral("2"))));
        QCOMPARE(st.lists.GUICHE->state(), DataSet::State::Browse);
    }

    void lockConflictBetweenStations()
    {
        freshDatabase("conflict");
        ticket(1, 1);
        ticket(2, 1);
        writeConfig("");
        Station a(conn, server.password());
        Station b(conn, server.password());
        dbwork::sync(a.lists.rebuildDayConditions(config(), QStringLiteral("0"), QDate::currentDate()));

        // Station B changes ticket 1 and has not committed yet.
        Statement pending(&b.db, b.tr.handle(),
                          QStringLiteral("update GUICHELISTA set STATUS = '3' where SENHA = 1"));
        pending.execute(b.tr.handle(), {});

        try {
            dbwork::sync(QueueLists::setStatus(a.lists.GUICHE, QStringLiteral("2")));
            QFAIL("the update should meet the other station's lock");
        } catch (const DbError& e) {
            QVERIFY2(e.lockConflict(), qPrintable(e.text()));
        }
        QCOMPARE(a.lists.GUICHE->state(), DataSet::State::Edit);
        QCOMPARE(a.lists.GUICHE->FieldByName(QStringLiteral("STATUS"))->AsString(), QStringLiteral("2"));

        // Once B commits, A's post no longer finds the row as A read it:
        // B's change stays, and A's edit is dropped.
        b.tr.CommitRetaining();
        try {
            a.lists.GUICHE->Post();
            QFAIL("the post should find the row changed");
        } catch (const RowChangedError& e) {
            QCOMPARE(e.text(), QStringLiteral("A senha 001 foi alterada por outra estação."));
        }
        QCOMPARE(a.lists.GUICHE->state(), DataSet::State::Browse);
        QCOMPARE(server.scalar(conn, "select STATUS from GUICHELISTA where SENHA = 1").toString(),
                 QStringLiteral("3"));
        QVERIFY(a.lists.GUICHE->FieldByName(QStringLiteral("STATUS"))->IsNull());
    }

    void fetchesOnlyWhatTheGridShows()
    {
        freshDatabase("many");
        server.insertTodaysTickets(conn, 50000);
        writeConfig("");
        Station st(conn, server.password());
        DataSet* ds = st.lists.GUICHE;
        dbwork::sync(st.lists.rebuildDayConditions(config(), QStringLiteral("0"), QDate::currentDate()));
        QCOMPARE(ds->totalFetched(), 1);

        DataSetModel model(ds);
        QTableView view;
        view.resize(600, 400);
        view.setModel(&model);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QCoreApplication::processEvents();
        const qint64 afterShow = ds->totalFetched();
        QVERIFY2(afterShow < 200, qPrintable(QString::number(afterShow)));

        // Moving to a position fetches up to it, not beyond by much.
        ds->MoveTo(1000);
        QCOMPARE(ds->RecNo(), 1000);
        QVERIFY(ds->totalFetched() < 1200);
        QVERIFY(!ds->allFetched());
    }

    void serverRestartedWhileRunning()
    {
        QTemporaryDir dir;
        auto priv = TestServer::startPrivate(dir.path());
        const QString c = priv->newDatabase(QStringLiteral("restart"));
        priv->exec(c, "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
        priv->exec(c, "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, DATAUSER1) "
                      "values (1, current_date, 1, 1, current_timestamp)");
        for (int senha : {7, 8})
            priv->exec(c,
                       "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, DATAUSER1) "
                       "values (?, current_date, 1, ?, '1', current_timestamp)",
                       {senha, senha});
        writeConfig("");
        Station st(c, priv->password());
        dbwork::sync(st.lists.rebuildDayConditions(config(), QStringLiteral("0"), QDate::currentDate()));
        QCOMPARE(senhas(st.lists.GUICHE), QList<int>{1});
        dbwork::sync(QueueLists::refresh(st.lists.JACHAMADOS)); // one row read, one still on the server
        QCOMPARE(st.lists.JACHAMADOS->fetchedCount(), 1);

        priv->stop();
        priv->start();
        // The first access finds the attachment gone and says so...
        QVERIFY_THROWS_EXCEPTION(DbError, dbwork::sync(QueueLists::refresh(st.lists.GUICHE)));
        QVERIFY(!st.lists.GUICHE->Active());
        // ...and the next one connects again.
        dbwork::sync(QueueLists::refresh(st.lists.GUICHE));
        QCOMPARE(senhas(st.lists.GUICHE), QList<int>{1});
        // The other list was opened on the old attachment: it says so and
        // closes, and reads anew at its next refresh.
        QVERIFY_THROWS_EXCEPTION(AppError, st.lists.JACHAMADOS->fetchMore(10));
        QVERIFY(!st.lists.JACHAMADOS->Active());
        dbwork::sync(QueueLists::refresh(st.lists.JACHAMADOS));
        QCOMPARE(senhas(st.lists.JACHAMADOS), (QList<int>{7, 8}));
        dbwork::sync(QueueLists::setStatus(st.lists.GUICHE, QStringLiteral("2")));
        QVERIFY(st.lists.GUICHE->IsEmpty());
    }
};

// The variant with a full application object is needed because the grid test shows a QTableView.
QTEST_MAIN(TestQueueLists)
#include "tst_queuelists.moc"
