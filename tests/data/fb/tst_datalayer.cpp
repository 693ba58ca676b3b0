// The data set's rows and statements against a real server: every column
// type read from the compact rows as the plain decoder reads it, a posted row
// read back, statements prepared once for the life of a list, and the
// server's error texts in the stations' code page.
#include "base/IniFile.h"
#include "data/CallClaim.h"
#include "data/QueueLists.h"
#include "data/fb/DataSet.h"
#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/DbWorker.h"
#include "data/fb/EventListener.h"
#include "data/fb/Statement.h"
#include "data/fb/WallClock.h"
#include "tests/support/TestConnection.h"
#include "tests/support/TestServer.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

const char* const kTypes =
    "create table TIPOS (ID integer not null primary key, S smallint, I integer, B bigint, "
    "N numeric(9,2), NB numeric(18,4), D double precision, F float, C char(3), "
    "V varchar(30), DT date, T time, TS timestamp, L boolean)";
// The tests address columns by their place in this list, counted from 0: N is 4, NB 5, C 8, V 9,
// DT 10, T 11, TS 12. A change of order here has to be followed in those numbers, in the inserted
// values and in the order of the fields in postedRowReadsBack().
const char* const kColumns = "ID, S, I, B, N, NB, D, F, C, V, DT, T, TS, L";

// The numbers 0 to 9999 as H (ID), for filling a table in one statement.
const char* const kHundreds =
    "with recursive C (I) as (select 0 from rdb$database union all select I + 1 from C where I < 99), "
    "H (ID) as (select A.I * 100 + B.I from C A cross join C B)";

} // namespace

class TestDataLayer : public QObject {
    Q_OBJECT

    TestServer& server = TestServer::instance();

    // The data set keeps plain pointers into the connection, so the Connection must be declared
    // before the DataSet and thus outlive it.
    void bind(DataSet& ds, Connection& c)
    {
        ds.DatabaseRef = &c.db;
        ds.TransactionRef = &c.tr;
    }

private slots:
    // The same select is read twice, by the test server's plain decoder and by the DataSet, and
    // compared cell by cell. The checks after that pin a few values by hand, so that an error
    // common to both readers would still show.
    void rowsReadAsTheServerSentThem()
    {
        const QString conn = server.newDatabase(QStringLiteral("types"));
        server.exec(conn, kTypes);
        // Values at the edges: the lowest smallint and bigint, the highest integer, day zero of
        // Firebird's date count (17 November 1858) and the last tick of a day, as its times count
        // ten-thousandths of a second.
        server.exec(conn, QStringLiteral("insert into TIPOS (%1) values (1, -32768, 2147483647, "
                                         "-9223372036854775808, -1234567.89, 12345678901234.5678, 0.1, 2.5, "
                                         "'AÇ', 'Guichê ATENÇÃO', '1858-11-17', '23:59:59.9999', "
                                         "'2024-09-08 00:30:15.1230', true)")
                              .arg(QLatin1String(kColumns)));
        // Nulls next to an empty string, midnight and false, so a value that is all zeros must not
        // be mistaken for a missing one. The dates are the first and last the server can hold.
        server.exec(conn, QStringLiteral("insert into TIPOS (%1) values (2, 7, null, null, null, null, null, "
                                         "null, null, '', '0001-01-01', '00:00:00', '9999-12-31 23:59:59', "
                                         "false)")
                              .arg(QLatin1String(kColumns)));
        server.exec(conn, "insert into TIPOS (ID) values (3)");
        const QString select =
            QStringLiteral("select %1 from TIPOS order by ID").arg(QLatin1String(kColumns));
        const QList<QVariantList> plain = server.rows(conn, select);

        Connection c(conn, server.password());
        DataSet ds(QStringLiteral("TIPOS"));
        bind(ds, c);
        ds.SelectSQL = {select};
        ds.Open();
        // Asks for more rows than there are; the read must simply end at three.
        ds.fetchMore(10);
        QCOMPARE(ds.fetchedCount(), 3);
        // The type is compared as well because QVariant treats numbers of different types as
        // equal: an int 7 and a 64-bit 7 would pass on the value alone.
        for (int r = 0; r < plain.size(); ++r)
            for (int col = 0; col < plain[r].size(); ++col)
                QVERIFY2(ds.valueAt(r, col) == plain[r][col] &&
                             ds.valueAt(r, col).typeId() == plain[r][col].typeId(),
                         qPrintable(QStringLiteral("row %1 column %2: %3 against %4")
                                        .arg(r)
                                        .arg(col)
                                        .arg(ds.valueAt(r, col).toString(), plain[r][col].toString())));
        // A char(3) comes padded to its length, counted in characters, so the two letters are
        // followed by one blank.
        QCOMPARE(ds.valueAt(0, 8).toString(), QStringLiteral("AÇ "));
        QCOMPARE(ds.valueAt(0, 9).toString(), QStringLiteral("Guichê ATENÇÃO"));
        QCOMPARE(ds.valueAt(0, 4).toDouble(), -1234567.89);
        // Empty and null have to stay apart: the second row holds '' and the third holds nothing,
        // though both turn into an empty QString.
        QCOMPARE(ds.valueAt(1, 9).toString(), QString());
        QVERIFY(!ds.valueAt(1, 9).isNull());
        QVERIFY(ds.valueAt(2, 9).isNull());

        // Dates and times as the server itself writes them.
        const auto text = server.rows(conn, "select cast(DT as varchar(10)), cast(T as varchar(13)), "
                                            "cast(TS as varchar(24)) from TIPOS where ID < 3 order by ID");
        for (int r = 0; r < 2; ++r) {
            QCOMPARE(ds.valueAt(r, 10).toDate().toString(Qt::ISODate), text[r][0].toString());
            // The server writes four decimals and QTime keeps three, so the last digit is cut off
            // the server's text: 23:59:59.9999 must read as 23:59:59.999. Rounding up instead
            // would run into the next day.
            QCOMPARE(ds.valueAt(r, 11).toTime().toString(QStringLiteral("HH:mm:ss.zzz")),
                     text[r][1].toString().left(12));
            QCOMPARE(ds.valueAt(r, 12).toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")),
                     text[r][2].toString().left(23));
        }
        QCOMPARE(ds.valueAt(0, 12).toDateTime(), wallClock(QDate(2024, 9, 8), QTime(0, 30, 15, 123)));
    }

    // After a Post the data set shows the row from its own memory, so that copy must equal what
    // the server stored. The first pass writes a value to each column the update covers, the
    // second writes null over them all.
    void postedRowReadsBack()
    {
        const QString conn = server.newDatabase(QStringLiteral("posted"));
        server.exec(conn, kTypes);
        server.exec(conn, "insert into TIPOS (ID, V, C) values (1, 'antes', 'X')");
        server.exec(conn, "insert into TIPOS (ID) values (2)");
        Connection c(conn, server.password());
        DataSet ds(QStringLiteral("TIPOS"));
        bind(ds, c);
        ds.SelectSQL = {QStringLiteral("select %1 from TIPOS order by ID").arg(QLatin1String(kColumns))};
        // Scaled numbers are read, never written, by the program.
        ds.ModifySQL = {
            QStringLiteral("update TIPOS set S = :S, I = :I, B = :B, D = :D, F = :F, C = :C, V = :V, "
                           "DT = :DT, T = :T, TS = :TS, L = :L where ID = :OLD_ID")};
        // The type follows from the first letter: C and V are text, N, D and F are floating point,
        // and what is left (ID, S, I, B) is integer. DT, T and TS would be sorted wrongly by that
        // rule, so they are added by name below, in the order of the select.
        for (const char* name : {"ID", "S", "I", "B", "N", "NB", "D", "F", "C", "V"})
            ds.addField(QString::fromLatin1(name), name[0] == 'C' || name[0] == 'V' ? FieldType::String
                                                   : name[0] == 'N' || name[0] == 'D' || name[0] == 'F'
                                                       ? FieldType::Float
                                                       : FieldType::Integer);
        ds.addField(QStringLiteral("DT"), FieldType::Date);
        ds.addField(QStringLiteral("T"), FieldType::Time);
        ds.addField(QStringLiteral("TS"), FieldType::DateTime);
        ds.addField(QStringLiteral("L"), FieldType::Boolean);
        ds.Open();
        // One value for each column in the order of kColumns, so that the index serves both lists.
        // Those at 4 and 5, the scaled numbers, only hold the place: the loop skips them.
        const QVariantList values{1,
                                  -5,
                                  100000,
                                  1234567,
                                  12.25,
                                  -0.5,
                                  1.5,
                                  2.0,
                                  QStringLiteral("Ç"),
                                  QStringLiteral("São João"),
                                  QDate(2024, 9, 8),
                                  QTime(0, 30),
                                  wallClock(QDate(2024, 9, 8), QTime(0, 45, 1)),
                                  true};
        for (int pass = 0; pass < 2; ++pass) {
            ds.Edit();
            for (int col = 1; col < values.size(); ++col)
                if (col != 4 && col != 5)
                    ds.fields()[col]->setValue(pass == 0 ? values[col] : QVariant());
            ds.Post();
            // The check below reads through the test server's own connection, which sees the
            // update only once it is committed. The retaining form keeps the transaction going, so
            // the data set can be edited again in the next pass.
            c.tr.CommitRetaining();
            const QVariantList stored =
                server
                    .rows(conn,
                          QStringLiteral("select %1 from TIPOS where ID = 1").arg(QLatin1String(kColumns)))
                    .value(0);
            // The scaled columns are compared too: they were not written, so both sides must still
            // be null.
            for (int col = 1; col < values.size(); ++col) {
                const QVariant held = ds.valueAt(0, col);
                QVERIFY2(held == stored[col], qPrintable(QStringLiteral("pass %1 column %2: %3 against %4")
                                                             .arg(pass)
                                                             .arg(col)
                                                             .arg(held.toString(), stored[col].toString())));
            }
        }
        // The row after it is untouched.
        QCOMPARE(ds.MoveTo(2), 2);
        // Both edits were made on the first row; the second must keep its key and its nulls.
        QCOMPARE(ds.FieldByName(QStringLiteral("ID"))->AsInteger(), 2);
        QVERIFY(ds.FieldByName(QStringLiteral("V"))->IsNull());
    }

    // A list read in pages holds what one execution would have given, in the
    // same order, whichever way it is walked; and the server reads a page,
    // not what the client would ask for in one fetch.
    void pagedReadIsTheWholeResult_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("step");
        QTest::newRow("empty") << 0 << 5 << 3;
        QTest::newRow("less than a page") << 3 << 5 << 2;
        QTest::newRow("exactly a page") << 5 << 5 << 5;
        QTest::newRow("one past a page") << 6 << 5 << 1;
        QTest::newRow("pages that grow, small steps") << 47 << 5 << 4;
        QTest::newRow("steps past a page") << 47 << 5 << 32;
        QTest::newRow("whole result in one fetch") << 47 << 5 << 1000;
        QTest::newRow("past the bounded pages") << 2500 << 5 << 300;
    }

    void pagedReadIsTheWholeResult()
    {
        QFETCH(int, rows);
        QFETCH(int, page);
        QFETCH(int, step);
        // Static, so all data rows share one database and one table; the delete below empties it
        // for each of them.
        static QString conn;
        if (conn.isEmpty()) {
            conn = server.newDatabase(QStringLiteral("paged"));
            server.exec(conn, "create table N (ID integer not null primary key, K integer)");
        }
        server.exec(conn, "delete from N");
        // Many equal keys: their order must be the same in every page.
        server.exec(conn, QStringLiteral("insert into N %1 select ID, mod(ID * 7, 5) from H where ID < %2")
                              .arg(QLatin1String(kHundreds))
                              .arg(rows));
        // The numbers start at 0, so "ID < rows" gives exactly that many. K has just five values
        // (IDs 0, 5 and 10 all get 0), and the order by names K alone, which leaves the order of
        // equal keys to the server. A page boundary that falls within a key must neither repeat
        // nor lose a row.
        const QString select = QStringLiteral("select ID, K from N where ID >= :DESDE order by K");
        Connection c(conn, server.password());
        DataSet whole(QStringLiteral("N"));
        DataSet paged(QStringLiteral("N"));
        bind(whole, c);
        bind(paged, c);
        for (DataSet* ds : {&whole, &paged}) {
            ds->SelectSQL = {select};
            ds->setParam(QStringLiteral("DESDE"), 0);
        }
        // Only this one gets a page size; the other runs the select as it stands and is the
        // yardstick.
        paged.PageRows = page;
        whole.Open();
        while (!whole.allFetched())
            whole.fetchMore(100);
        paged.Open();
        int calls = 0;
        // The limit on calls ends the test if fetchMore() should stop making progress; the count
        // below then fails instead of the loop hanging.
        while (!paged.allFetched() && ++calls < 1000)
            paged.fetchMore(step);
        QCOMPARE(paged.fetchedCount(), rows);
        QCOMPARE(whole.fetchedCount(), rows);
        for (int r = 0; r < rows; ++r)
            QCOMPARE(paged.valueAt(r, 0), whole.valueAt(r, 0));

        // Moving far down reads on from where the list stands.
        paged.Close();
        paged.Open();
        // MoveTo counts rows from 1 and valueAt from 0, so moving to row 47 is checked at index
        // 46. On an empty result the move ends at 0.
        QCOMPARE(paged.MoveTo(rows), rows > 0 ? rows : 0);
        QCOMPARE(paged.fetchedCount(), rows);
        if (rows > 0)
            QCOMPARE(paged.valueAt(rows - 1, 0), whole.valueAt(rows - 1, 0));
    }

    // A list read anew shares the rows it held that came back the same:
    // what it shows after must be the server's rows, whatever moved, left,
    // came or changed in between, read after read.
    void readAnewIsTheServersRows_data()
    {
        QTest::addColumn<QString>("change");
        QTest::addColumn<int>("reads");
        QTest::newRow("nothing changed") << QString() << 1;
        QTest::newRow("the first rows left") << "delete from R where ID <= 30" << 1;
        QTest::newRow("more rows left than are looked past") << "delete from R where ID <= 600" << 1;
        QTest::newRow("a row came in the middle") << "insert into R (ID, V) values (505, 'novo')" << 1;
        QTest::newRow("a text changed, its length kept")
            << "update R set V = 'w' || substring(V from 2) where ID = 500" << 1;
        QTest::newRow("a text grew") << "update R set V = V || 'mais' where ID = 500" << 1;
        QTest::newRow("a null became a value, and back") << "update R set N = iif(N is null, 7.5, null)" << 1;
        QTest::newRow("a text became null") << "update R set V = null where ID = 10" << 1;
        QTest::newRow("every row changed") << "update R set V = V || 'x'" << 1;
        // Each read drops the first row and adds one at the end: blocks
        // emptied of the rows they held go, their last rows copied anew.
        QTest::newRow("rows leaving and coming over many reads")
            << "delete from R where ID = (select min(ID) from R); "
               "insert into R (ID, V) select max(ID) + 10, 'fim' || max(ID) from R"
            << 60;
    }

    void readAnewIsTheServersRows()
    {
        QFETCH(QString, change);
        QFETCH(int, reads);
        const QString conn = server.newDatabase(QStringLiteral("reread"));
        server.exec(conn, "create table R (ID integer not null primary key, V varchar(30), N numeric(9,2))");
        server.exec(conn, QStringLiteral("insert into R %1 select ID * 10, 'v' || ID, iif(mod(ID, 2) = 0, "
                                         "ID / 4.0, null) from H where ID < 400")
                              .arg(QLatin1String(kHundreds)));
        Connection c(conn, server.password());
        DataSet shown(QStringLiteral("R"));
        bind(shown, c);
        shown.SelectSQL = {QStringLiteral("select ID, V, N from R order by ID")};
        shown.PageRows = 40;
        shown.Open();
        shown.MoveTo(std::numeric_limits<int>::max());
        for (int read = 0; read < reads; ++read) {
            for (const QString& statement : change.split(QStringLiteral("; "), Qt::SkipEmptyParts))
                server.exec(conn, statement);
            dbwork::sync(shown.reopen(shown.fetchedCount() + 100));
            while (!shown.allFetched())
                shown.fetchMore(100);
            Connection fresh(conn, server.password());
            DataSet expected(QStringLiteral("R"));
            bind(expected, fresh);
            expected.SelectSQL = shown.SelectSQL;
            expected.Open();
            while (!expected.allFetched())
                expected.fetchMore(1000);
            QCOMPARE(shown.fetchedCount(), expected.fetchedCount());
            for (int r = 0; r < expected.fetchedCount(); ++r)
                for (int col = 0; col < 3; ++col)
                    QCOMPARE(shown.valueAt(r, col), expected.valueAt(r, col));
        }
    }

    void aPageIsAllTheServerReads()
    {
        const QString conn = server.newDatabase(QStringLiteral("pagecost"));
        server.exec(conn, "create table N (ID integer not null primary key, V varchar(10))");
        server.exec(conn, QStringLiteral("insert into N %1 select ID, 'x' from H where ID < 5000")
                              .arg(QLatin1String(kHundreds)));
        Connection c(conn, server.password());
        DataSet me(QStringLiteral("EU"));
        bind(me, c);
        me.SelectSQL = {QStringLiteral("select current_connection from rdb$database")};
        me.Open();
        const QVariant id = me.valueAt(0, 0);
        me.Close();
        // The attachment's index reads, as another attachment sees them.
        const auto reads = [&] {
            return server
                .scalar(conn,
                        "select R.MON$RECORD_IDX_READS from MON$ATTACHMENTS A join MON$RECORD_STATS R "
                        "on R.MON$STAT_ID = A.MON$STAT_ID where A.MON$ATTACHMENT_ID = ?",
                        {id})
                .toLongLong();
        };
        qint64 whole[2] = {};
        for (const int page : {0, 20}) {
            DataSet ds(QStringLiteral("N"));
            bind(ds, c);
            ds.SelectSQL = {QStringLiteral("select ID, V from N order by ID")};
            ds.PageRows = page;
            const qint64 before = reads();
            ds.Open();
            ds.fetchMore(9);
            const qint64 cost = reads() - before;
            QCOMPARE(ds.fetchedCount(), 10);
            if (page == 0)
                QVERIFY2(cost > 100, qPrintable(QString::number(cost))); // the yardstick: a client's fetch
            else
                QVERIFY2(cost <= page + 1, qPrintable(QString::number(cost)));
            // Read whole, the paged list walks its rows about once, as one
            // plain execution does: the pages' walks again over the rows
            // before them stop early.
            while (!ds.allFetched())
                ds.fetchMore(1000);
            QCOMPARE(ds.fetchedCount(), 5000);
            whole[page > 0] = reads() - before;
        }
        QVERIFY2(whole[1] < whole[0] * 16 / 10,
                 qPrintable(QStringLiteral("%1 against %2").arg(whole[1]).arg(whole[0])));
    }

    // The window asks for work with the connection it has; queued behind it,
    // work it did not wait for finds the connection gone. What it asked for
    // then fails as a lost connection (it ran on freed memory before), and
    // the next request connects again.
    void workQueuedBehindALossFailsCleanly()
    {
        const QString conn = server.newDatabase(QStringLiteral("lost"));
        dbwork::start();
        // The checks return early on failure, so stopping the worker is left to the scope. It is
        // declared outside the loop and so runs after each round's connection is gone.
        auto stop = qScopeGuard([] { dbwork::stop(); });
        for (int round = 0; round < 3; ++round) {
            Connection c(conn, server.password());
            // Taken while the connection still stands, as a caller would hold it; the statement
            // below is handed this pointer after the server has shut the attachment.
            Firebird::ITransaction* tr = c.tr.handle();
            DataSet me(QStringLiteral("EU"));
            bind(me, c);
            me.SelectSQL = {QStringLiteral("select current_connection from rdb$database")};
            me.Open();
            const QVariant id = me.valueAt(0, 0);
            me.Close();
            // Deleting an attachment's row from this Firebird monitoring table makes the server
            // close it, here from another connection, so the client has not noticed yet.
            server.exec(conn, "delete from MON$ATTACHMENTS where MON$ATTACHMENT_ID = ?", {id});
            QObject context;
            bool pinged = false;
            // post() does not wait, so the ping is still pending when the statement below is asked
            // for. The ping is the first to meet the loss; its error is ignored, as the flag only
            // tells that it has ended.
            dbwork::post([&c] { c.db.ping(); }, &context, [&pinged](std::exception_ptr) { pinged = true; });
            try {
                // Building a Statement prepares it. It must throw a DbError that says the
                // connection is lost, so that callers can tell this from a refused statement.
                Statement st(&c.db, tr, QStringLiteral("select 1 from rdb$database"));
                QFAIL("prepared on a connection the server shut");
            } catch (const DbError& e) {
                QVERIFY2(e.connectionLost(), qPrintable(e.text()));
            }
            // The callback comes through the event loop, which this runs while it waits. It must
            // have come before the round ends, as the flag and the context are locals.
            QTRY_VERIFY(pinged);
            QVERIFY(!c.db.Connected());
            // Nothing is reset by hand: opening the same data set is enough to connect again.
            me.Open();
            QCOMPARE(me.fetchedCount(), 1);
            me.Close();
        }
    }

    // The arming of a notice is a request answered later. A server already
    // past the count answers the arming and delivers at once, and the
    // delivery may come before the arming's reply: it is the interest's
    // only one, and must be heard.
    void aDeliveryDuringTheArmingIsHeard()
    {
        const QString conn = server.newDatabase(QStringLiteral("events"));
        const QString post = QStringLiteral("execute block as begin post_event 'AVISO'; end");
        dbwork::start();
        auto stop = qScopeGuard([] { dbwork::stop(); });
        Connection c(conn, server.password());
        c.db.Open();
        EventListener listener(&c.db, "AVISO");
        QSignalSpy posted(&listener, &EventListener::posted);
        dbwork::sync(listener.arm());
        server.exec(conn, post);
        // The first delivery after an arming counts too: once or twice.
        QTRY_VERIFY(posted.count() > 0);
        QTest::qWait(100);
        const int heard = int(posted.count());
        listener.disarm();
        server.exec(conn, post);
        // The arming waits behind other work, and the window is busy while
        // the server answers it.
        QObject context;
        dbwork::post([] { QThread::msleep(300); }, &context, [](std::exception_ptr) {});
        QTimer::singleShot(100, [] { QThread::msleep(500); });
        dbwork::sync(listener.arm());
        QTRY_COMPARE(posted.count(), heard + 1);
        // Armed again by the delivery's own request, which is answered later.
        QTRY_VERIFY(listener.armed());
        server.exec(conn, post);
        QTRY_COMPARE(posted.count(), heard + 2);
        // That delivery's own arming is answered before the listener goes,
        // or its sequence would wait forever on a reply never delivered.
        QTRY_VERIFY(listener.armed());
    }

    void statementsKeptForTheListsLife()
    {
        const QString conn = server.newDatabase(QStringLiteral("kept"));
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
        server.insertTodaysTickets(conn, 5);
        Connection c(conn, server.password());
        QueueLists lists;
        lists.bind(&c.db, &c.tr);
        QTemporaryDir dir;
        dbwork::sync(lists.rebuildDayConditions(IniFile(dir.path(), QStringLiteral("config.ini")),
                                                QStringLiteral("0"), QDate::currentDate()));
        DataSet* ds = lists.GUICHE;
        for (int i = 0; i < 3; ++i)
            dbwork::sync(QueueLists::refresh(ds));
        QCOMPARE(ds->selectPreparations(), 1);
        // Each post commits and reads the list anew: neither statement again.
        dbwork::sync(QueueLists::setStatus(ds, QStringLiteral("2")));
        dbwork::sync(QueueLists::setStatus(ds, QStringLiteral("2")));
        QCOMPARE(ds->updatePreparations(), 1);
        QCOMPARE(ds->selectPreparations(), 1);
        QCOMPARE(ds->fetchedCount(), 1);
        QCOMPARE(ds->FieldByName(QStringLiteral("SENHA"))->AsInteger(), 3);

        // Another text is prepared, and then kept in turn.
        dbwork::sync(lists.openQueueTypes());
        dbwork::sync(lists.applyQueueType(ds));
        QCOMPARE(ds->selectPreparations(), 2);
        dbwork::sync(QueueLists::refresh(ds));
        QCOMPARE(ds->selectPreparations(), 2);
        QCOMPARE(ds->FieldByName(QStringLiteral("SENHA"))->AsInteger(), 3);

        // A new attachment prepares both again.
        ds->Close();
        c.db.Close();
        dbwork::sync(QueueLists::refresh(ds));
        QCOMPARE(ds->selectPreparations(), 3);
    }

    // The claim's update is prepared once per connection and form (with
    // the station and without); the server restarted, the new attachment
    // prepares it again and the claim writes as before.
    void claimStatementKeptUntilAReconnect()
    {
        QTemporaryDir serverDir;
        std::unique_ptr<TestServer> own = TestServer::startPrivate(serverDir.path());
        const QString conn = own->newDatabase(QStringLiteral("claims"));
        own->exec(conn,
                  "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
        own->insertTodaysTickets(conn, 6);
        dbwork::start();
        auto stop = qScopeGuard([] { dbwork::stop(); });
        Connection c(conn, own->password());
        QueueLists lists;
        lists.bind(&c.db, &c.tr);
        QTemporaryDir dir;
        dbwork::sync(lists.rebuildDayConditions(IniFile(dir.path(), QStringLiteral("config.ini")),
                                                QStringLiteral("0"), QDate::currentDate()));
        DataSet* waiting = lists.GUICHE;
        QObject context;
        auto call = [&](std::optional<QVariant> station, bool commit) {
            CallClaim claim(&c.db);
            const QVariant indice = waiting->FieldByName(QStringLiteral("INDICE"))->Value();
            const CallClaim::Outcome outcome =
                dbwork::sync(claim.claim(&context, waiting, QDateTime::currentDateTime(), station));
            if (outcome == CallClaim::Outcome::Claimed && commit)
                dbwork::sync(claim.commit(&context));
            dbwork::sync(QueueLists::refresh(waiting));
            return std::make_pair(outcome, indice);
        };
        auto recorded = [&](const QVariant& indice) {
            return own
                ->rows(conn,
                       QStringLiteral("select STATUS, NR_GUICHE_CHAMOU from GUICHELISTA where INDICE = ?"),
                       {indice})
                .value(0);
        };

        auto [first, firstIndice] = call(QVariant(QStringLiteral("5")), true);
        QCOMPARE(first, CallClaim::Outcome::Claimed);
        QCOMPARE(recorded(firstIndice), (QVariantList{QStringLiteral("1"), QStringLiteral("5")}));
        // Rolled back: still waiting, and the next claim, in the same kept
        // transaction, is the one on top again.
        auto [undone, undoneIndice] = call(std::nullopt, false);
        QCOMPARE(undone, CallClaim::Outcome::Claimed);
        QCOMPARE(recorded(undoneIndice), (QVariantList{QVariant(), QVariant()}));
        auto [second, secondIndice] = call(std::nullopt, true);
        QCOMPARE(second, CallClaim::Outcome::Claimed);
        QCOMPARE(secondIndice, undoneIndice);
        QCOMPARE(recorded(secondIndice).value(0), QVariant(QStringLiteral("1")));
        QCOMPARE(c.db.keptPreparations(), 2);
        auto [third, thirdIndice] = call(QVariant(QStringLiteral("5")), true);
        QCOMPARE(third, CallClaim::Outcome::Claimed);
        QCOMPARE(c.db.keptPreparations(), 2);

        // The server restarted: the list finds its connection gone and
        // connects again; the claim's statements are prepared on the new one.
        const quint64 before = c.db.generation();
        own->stop();
        own->start();
        for (int attempt = 0; attempt < 3 && c.db.generation() == before; ++attempt) {
            try {
                dbwork::sync(QueueLists::refresh(waiting));
            } catch (const DbError& e) {
                QVERIFY2(e.connectionLost(), qPrintable(e.text()));
            }
        }
        QVERIFY(c.db.generation() != before);
        dbwork::sync(QueueLists::refresh(waiting));
        auto [after, afterIndice] = call(QVariant(QStringLiteral("5")), true);
        QCOMPARE(after, CallClaim::Outcome::Claimed);
        QCOMPARE(recorded(afterIndice), (QVariantList{QStringLiteral("1"), QStringLiteral("5")}));
        QCOMPARE(c.db.keptPreparations(), 3);
    }

    void fileNamesInErrorsReadAsGiven()
    {
        // File names travel as UTF-8, unlike the rest of the texts.
        Database db;
        db.DatabaseName = server.connectionString(server.dir() + QStringLiteral("/db/não há.fdb"));
        db.setParam(1, QStringLiteral("password=") + server.password());
        try {
            db.Open();
            QFAIL("there is no such database");
        } catch (const DbError& e) {
            // The closing quote is part of the check, so the name must be right up to its end.
            // Read in the stations' code page, its UTF-8 bytes would show "nÃ£o hÃ¡" instead.
            QVERIFY2(e.text().contains(QStringLiteral("/não há.fdb\"")), qPrintable(e.text()));
        }
    }

    // Accented text reaches an error in two ways: in the message of an exception defined in the
    // database, and in a stored value that the server quotes when it cannot convert it to a
    // number.
    void serverErrorsInTheStationsCodePage_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QString>("expected");
        QTest::newRow("exception message")
            << QStringLiteral("create exception GUICHE_FECHADO 'Guichê fechado para atendimento'")
            << QStringLiteral(
                   "execute block returns (X integer) as begin exception GUICHE_FECHADO; suspend; end")
            << QStringLiteral("Guichê fechado para atendimento");
        QTest::newRow("value of a name")
            << QStringLiteral(
                   "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (9, 'JOSÉ CONCEIÇÃO', 'J', 9)")
            << QStringLiteral("select cast(NOME as integer) from GUICHE")
            << QStringLiteral("\"JOSÉ CONCEIÇÃO\"");
    }
    void serverErrorsInTheStationsCodePage()
    {
        QFETCH(QString, setup);
        QFETCH(QString, failing);
        QFETCH(QString, expected);
        // Asked for anew for each row, so the setup of one is not there for the other.
        const QString conn = server.newDatabase(QStringLiteral("errors"));
        server.exec(conn, setup);
        Connection c(conn, server.password());
        DataSet ds(QStringLiteral("ERRO"));
        bind(ds, c);
        ds.SelectSQL = {failing};
        try {
            ds.Open();
            // The server may refuse at execution or only when the first row is fetched, so both
            // calls stand inside the try.
            ds.fetchMore(10);
            QFAIL("the server should have refused the statement");
        } catch (const DbError& e) {
            // The server puts words of its own around the message, so only the accented part is
            // looked for.
            QVERIFY2(e.text().contains(expected), qPrintable(e.text()));
        }
    }
};

// An application object is needed here, since the worker's callbacks are delivered through its
// event loop.
QTEST_MAIN(TestDataLayer)
#include "tst_datalayer.moc"
