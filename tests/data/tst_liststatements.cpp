// The ticket lists' statements against the form they had before, a DISTINCT
// over the inner join with the queue types, sorted: the same rows in the same
// order for every condition a station builds, on a database with and without
// the lists' indexes; and with them, a plan that walks the day's tickets in
// issue order instead of sorting them.
#include "base/IniFile.h"
#include "data/fb/Database.h"
#include "data/fb/FbStatus.h"
#include "data/fb/Statement.h"
#include "tests/support/ListStation.h"
#include "tests/support/TestServer.h"

#include <firebird/Interface.h>

#include <QTemporaryDir>
#include <QtTest>

namespace {

using Row = QVariantList;

// Runs each list statement as the station builds it, then again rewritten to the earlier DISTINCT
// form, and compares the two results. Two databases get identical rows, one of them without the
// lists' three indexes, and every data row is tried on both lists of both. allRows() reads a list
// to its end, difference() compares the results by groups of equal issue time, and planOf() asks
// the server how it would run the statement. The order matters: rows and plan are taken before the
// list's SQL is swapped.
QList<Row> allRows(DataSet* ds)
{
    while (!ds->allFetched())
        ds->fetchMore(100);
    QList<Row> out;
    for (int r = 0; r < ds->fetchedCount(); ++r) {
        Row row;
        for (const Field* f : ds->fields())
            row << ds->valueAt(r, f->resultColumn());
        out << row;
    }
    return out;
}

// A null is written as <null>, so it does not compare equal to an empty string.
QString text(const Row& row)
{
    QStringList parts;
    for (const QVariant& v : row)
        parts << (v.isNull() ? QStringLiteral("<null>") : v.toString());
    return parts.join(u'|');
}

// Both in the order of the issue times. Rows of one issue time (one ticket
// under two queue-type names, or two tickets issued at once) come in the
// order of the server's sort, which the statement leaves open; they are
// compared as a set.
QString difference(const QList<Row>& got, const QList<Row>& expected, int timeColumn)
{
    // Equal sizes are settled first because the loop below finds its bounds in expected and uses
    // the same indexes in got.
    if (got.size() != expected.size())
        return QStringLiteral("%1 rows instead of %2").arg(got.size()).arg(expected.size());
    for (int first = 0; first < got.size();) {
        int end = first + 1;
        // Extends the group while the issue time stays the same. Expected times 10:01, 10:02,
        // 10:02, 10:03 give the groups 0, 1 to 2, and 3. A row of got that belongs to another time
        // still shows up, since its text includes the time.
        while (end < expected.size() && expected[end][timeColumn] == expected[first][timeColumn])
            ++end;
        QStringList a, b;
        for (int i = first; i < end; ++i) {
            a << text(got[i]);
            b << text(expected[i]);
        }
        // Sorting drops the order inside the group but keeps repeated rows, so a ticket listed
        // twice on one side and once on the other is still a difference.
        a.sort();
        b.sort();
        if (a != b)
            return QStringLiteral("from row %1:\n  got      %2\n  expected %3")
                .arg(first)
                .arg(a.join(QStringLiteral("\n           ")), b.join(QStringLiteral("\n           ")));
        first = end;
    }
    return QString();
}

enum class Filter { None, Todos, DropDown };

} // namespace

// Lets the enum travel through addColumn and QFETCH. The macro specialises a Qt template, so it
// has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Filter)

class TestListStatements : public QObject {
    Q_OBJECT

    TestServer& server = TestServer::instance();
    QTemporaryDir cfgDir;
    QString indexed, plain;

    // Gives both databases the same rows, computed from the loop counter alone apart from the
    // current date, so a difference between them cannot come from the data.
    void fill(const QString& conn)
    {
        // Queue types: one twice alike, one under two names, one without a
        // name twice, one that no ticket can reach.
        for (const char* row : {"1, 'CONSULTA', 'CON', 1", "2, 'CONSULTA', 'CON', 1", "3, 'EXAMES', 'EXA', 2",
                                "4, 'EXAMES B', 'EXB', 2", "5, null, null, 5", "6, null, null, 5",
                                "7, 'RETORNO', 'RET', 3", "8, 'SEM NUMERO', 'SN', null"})
            server.exec(conn, QStringLiteral("insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (%1)")
                                  .arg(QLatin1String(row)));
        // Today's tickets of known and unknown types (7), in every status,
        // some issued at one moment, some with no issue time; and tickets of
        // other days.
        const QDateTime day = QDate::currentDate().startOfDay();
        const QVariantList types{1, 2, 3, 5, 7},
            statuses{QVariant(),          QStringLiteral("3"), QStringLiteral("1"),
                     QStringLiteral("2"), QStringLiteral("4"), QVariant()};
        const QVariantList priorities{QStringLiteral("S"), QStringLiteral("N"), QVariant()};
        const QVariantList ips{QStringLiteral("10.0.0.7"), QVariant(), QStringLiteral("10.0.0.8")};
        for (int i = 1; i <= 90; ++i) {
            // Tickets 85 to 90 fall on other days, odd ones yesterday and even ones tomorrow.
            // Their issue times below are still today's, so DATA alone tells them apart.
            const QDateTime data = i > 84 ? day.addDays(i % 2 ? -1 : 1) : day;
            // The integer division puts neighbouring tickets on one moment: 3, 4 and 5 are all
            // issued 61 minutes after the start of the day. Every eleventh ticket has no issue
            // time.
            const QVariant issued = i % 11 == 0 ? QVariant() : QVariant(day.addSecs(3600 + 60 * (i / 3)));
            const QVariant called = i % 4 == 0 ? QVariant(day.addSecs(7200 + i)) : QVariant();
            // INDICE falls from 999 to 910 while the issue times rise, so rows sorted by INDICE
            // cannot pass for rows in issue order.
            server.exec(
                conn,
                "insert into GUICHELISTA (INDICE, CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, "
                "DATAUSER1, DATAUSER2, NR_GUICHE_CHAMOU, IP) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
                {1000 - i, 500 + i % 7, data, types[i % 5], i, statuses[i % 6], priorities[i % 3], issued,
                 called, i % 4 == 0 ? QVariant(QStringLiteral("2")) : QVariant(), ips[i % 3]});
        }
    }

    void writeConfig(const QByteArray& chamador)
    {
        QFile f(cfgDir.filePath(QStringLiteral("config.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[chamador]\n" + chamador);
    }

private slots:
    void initTestCase()
    {
        indexed = server.newDatabase(QStringLiteral("indexed"));
        fill(indexed);
        plain = server.newDatabase(QStringLiteral("plain"));
        for (const char* index : {"GUICHELISTA_FILA", "GUICHELISTA_FILA_TIPO", "GUICHELISTA_LISTA",
                                  "GUICHELISTA_LISTA_TIPO", "GUICHELISTA_TIPO_SEM_DIA", "GUICHE_TIPO"})
            server.exec(plain, QStringLiteral("drop index %1").arg(QLatin1String(index)));
        fill(plain);
    }

    void sameRowsAsBefore_data()
    {
        QTest::addColumn<bool>("activated");
        QTest::addColumn<QString>("selecao");
        QTest::addColumn<QByteArray>("chamador");
        QTest::addColumn<Filter>("filter");
        QTest::addColumn<int>("tipo"); // INDICE of the queue type chosen
        QTest::addColumn<bool>("empty");
        QTest::newRow("before the activation") << false << "0" << QByteArray() << Filter::None << 0 << false;
        QTest::newRow("no filter") << true << "0" << QByteArray("filtroguiche=S\n") << Filter::None << 0
                                   << false;
        QTest::newRow("station") << true << "2" << QByteArray("filtroguiche=S\n") << Filter::None << 0
                                 << false;
        QTest::newRow("station without a queue type")
            << true << "7" << QByteArray("filtroguiche=S\n") << Filter::None << 0 << true;
        QTest::newRow("station filter off") << true << "2" << QByteArray() << Filter::None << 0 << false;
        QTest::newRow("ip") << true << "0" << QByteArray("ip_filtro=10.0.0.7\n") << Filter::None << 0
                            << false;
        QTest::newRow("station and ip") << true << "1" << QByteArray("filtroguiche=S\nip_filtro=10.0.0.8\n")
                                        << Filter::None << 0 << false;
        QTest::newRow("type under two names")
            << true << "0" << QByteArray() << Filter::DropDown << 2 << false;
        QTest::newRow("type without a name") << true << "0" << QByteArray() << Filter::DropDown << 5 << false;
        QTest::newRow("Todos unchecked, ip")
            << true << "0" << QByteArray("ip_filtro=10.0.0.7\n") << Filter::Todos << 1 << false;
        QTest::newRow("station and chosen type")
            << true << "2" << QByteArray("filtroguiche=S\n") << Filter::DropDown << 2 << false;
        QTest::newRow("everything") << true << "1" << QByteArray("filtroguiche=S\nip_filtro=10.0.0.8\n")
                                    << Filter::Todos << 1 << false;
    }
    void sameRowsAsBefore()
    {
        QFETCH(bool, activated);
        QFETCH(QString, selecao);
        QFETCH(QByteArray, chamador);
        QFETCH(Filter, filter);
        QFETCH(int, tipo);
        QFETCH(bool, empty);
        writeConfig(chamador);
        const IniFile config(cfgDir.path(), QStringLiteral("config.ini"));

        // The form before, on both: the statement of a database without the
        // lists' indexes, read first, with its DISTINCT and inner join.
        QMap<QString, QStringList> plainLines;
        for (const QString& conn : {plain, indexed}) {
            Station st(conn, server.password());
            dbwork::sync(st.lists.openQueueTypes());
            dbwork::sync(st.lists.shapeFirstLists());
            if (tipo != 0) {
                DataSet* lista = st.lists.Lista;
                const int column = lista->FieldByName(QStringLiteral("INDICE"))->resultColumn();
                int row = 0;
                while (row < lista->fetchedCount() && lista->valueAt(row, column).toInt() != tipo)
                    ++row;
                QVERIFY(row < lista->fetchedCount());
                lista->MoveTo(row + 1);
            }
            if (activated)
                dbwork::sync(st.lists.rebuildDayConditions(config, selecao, QDate::currentDate()));
            for (DataSet* list : {st.lists.GUICHE, st.lists.JACHAMADOS}) {
                if (filter == Filter::DropDown)
                    dbwork::sync(st.lists.applyQueueType(list));
                else if (filter == Filter::Todos)
                    dbwork::sync(st.lists.applyTodos(list, false, config));
                else
                    dbwork::sync(QueueLists::refresh(list));
                const QList<Row> rows = allRows(list);
                const QString plan = planOf(st, list);
                // No sort for every ticket read: stations reading at once
                // would wait on each other's sorts.
                QVERIFY2(!plan.contains(QStringLiteral("SORT (GN")), qPrintable(plan));
                if (conn == indexed) {
                    // A range of a list's index, and nothing gathered from
                    // another index first.
                    QVERIFY2(plan.contains(activated ? QStringLiteral("(G ORDER GUICHELISTA_LISTA")
                                                     : QStringLiteral("(G ORDER GUICHELISTA_TIPO_SEM_DIA")) &&
                                 !plan.contains(QRegularExpression(QStringLiteral("G ORDER \\w+ INDEX"))) &&
                                 !plan.startsWith(QStringLiteral("PLAN SORT")),
                             qPrintable(plan));
                } else {
                    QVERIFY2(!plan.contains(QStringLiteral("GUICHELISTA_LISTA")) &&
                                 !plan.contains(QStringLiteral("GUICHELISTA_TIPO_SEM_DIA")),
                             qPrintable(plan));
                }

                // The same conditions and parameters: for the rows of an
                // inner join, "GN.GUICHE is not null" always holds.
                const QStringList current = list->SelectSQL;
                if (conn == plain)
                    plainLines[list->Name] = current;
                QStringList before = plainLines.value(list->Name);
                before[0].replace(QStringLiteral("select "), QStringLiteral("select distinct "));
                before[2] = QStringLiteral("inner join GUICHE GN on (GN.GUICHE = G.GUICHE)");
                list->Close();
                list->SelectSQL = before;
                list->Open();
                const QList<Row> expected = allRows(list);
                list->Close();
                list->SelectSQL = current;

                QCOMPARE(expected.isEmpty(), empty);
                const QString diff = difference(
                    rows, expected, list->FieldByName(QStringLiteral("DATAUSER1"))->resultColumn());
                QVERIFY2(diff.isEmpty(),
                         qPrintable(QStringLiteral("%1, %2: %3")
                                        .arg(list->Name, conn == indexed ? "indexed" : "plain", diff)));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestListStatements)
#include "tst_liststatements.moc"
