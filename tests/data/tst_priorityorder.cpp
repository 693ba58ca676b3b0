// The waiting list of a station that serves by priority, against a real
// server: the order it shows (and so the ticket the next call takes), on a
// database with the ticket's level and its ranked indexes, without the
// indexes, and without the level's column; and the first row kept as the
// next by law when the list is read anew.
#include "base/IniFile.h"
#include "data/fb/Database.h"
#include "data/fb/FbStatus.h"
#include "data/fb/Statement.h"
#include "tests/support/ListStation.h"
#include "tests/support/TestServer.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

enum class Schema { Full, NoRankedIndex, NoLevelColumn };

} // namespace

Q_DECLARE_METATYPE(Schema)

class tst_priorityorder : public QObject {
    Q_OBJECT

    TestServer& server = TestServer::instance();
    QString conn;
    QTemporaryDir cfgDir;
    int m_databases = 0;

    void writeConfig(const QByteArray& chamador)
    {
        QFile f(cfgDir.filePath(QStringLiteral("config.ini")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("[chamador]\n" + chamador);
    }
    IniFile config() const { return IniFile(cfgDir.path(), QStringLiteral("config.ini")); }

    void freshDatabase(Schema schema)
    {
        conn = server.newDatabase(QStringLiteral("priority%1").arg(++m_databases));
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (5, 'EXAMES', 'EXA', 5)");
        if (schema != Schema::Full) {
            server.exec(conn, "drop index GUICHELISTA_LISTA_PRIOR");
            server.exec(conn, "drop index GUICHELISTA_LISTA_TIPO_PRIOR");
        }
        if (schema == Schema::NoLevelColumn)
            server.exec(conn, "alter table GUICHELISTA drop NIVEL_PRIORIDADE");
        m_schema = schema;
    }
    Schema m_schema = Schema::Full;

    // Tickets written "senha:type:mark[level][/status]" ("7:1:S2/3": number
    // 7 of type 1, PRIORIDADE 'S', level 2, back in the queue), issued in
    // the order given, a second apart.
    void tickets(const QString& issued)
    {
        const QDateTime day = QDate::currentDate().startOfDay();
        int second = 0;
        for (const QString& t : issued.split(u' ', Qt::SkipEmptyParts)) {
            const QStringList statusParts = t.split(u'/');
            const QStringList p = statusParts[0].split(u':');
            const QVariant status = statusParts.size() > 1 ? QVariant(statusParts[1]) : QVariant();
            const QString mark = p[2].left(1);
            const QVariant level = p[2].size() > 1 ? QVariant(p[2].mid(1).toInt()) : QVariant();
            const QVariantList values{
                p[0].toInt(), day, p[1].toInt(), p[0].toInt(), status, mark, day.addSecs(3600 + ++second)};
            if (m_schema == Schema::NoLevelColumn)
                server.exec(conn,
                            "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, "
                            "DATAUSER1) values (?, ?, ?, ?, ?, ?, ?)",
                            values);
            else
                server.exec(conn,
                            "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, "
                            "DATAUSER1, NIVEL_PRIORIDADE) values (?, ?, ?, ?, ?, ?, ?, ?)",
                            values + QVariantList{level});
        }
    }

private slots:
    void listOrder_data()
    {
        QTest::addColumn<Schema>("schema");
        QTest::addColumn<QByteArray>("chamador");
        QTest::addColumn<int>("tipo"); // a queue type chosen ("Todos" unchecked); 0: none
        QTest::addColumn<QString>("issued");
        QTest::addColumn<QList<int>>("order");
        const QString mixed = QStringLiteral("1:1:N 2:1:S1 3:5:N 4:1:S2 5:5:S1 6:1:N 7:5:S2 8:1:S1");
        for (Schema schema : {Schema::Full, Schema::NoRankedIndex, Schema::NoLevelColumn}) {
            const char* name = schema == Schema::Full            ? "full"
                               : schema == Schema::NoRankedIndex ? "no ranked index"
                                                                 : "no level column";
            const bool level = schema != Schema::NoLevelColumn;
            auto row = [name](const char* what) -> QTestData& {
                return QTest::newRow(
                    qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(name), QLatin1String(what))));
            };
            row("setting off: issue order alone")
                << schema << QByteArray() << 0 << mixed << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
            row("setting N: issue order alone")
                << schema << QByteArray("prioridade=N\n") << 0 << mixed << QList<int>{1, 2, 3, 4, 5, 6, 7, 8};
            row("80+, then priority, then ordinary, across types")
                << schema << QByteArray("prioridade=S\n") << 0 << mixed
                << (level ? QList<int>{4, 7, 2, 5, 8, 1, 3, 6} : QList<int>{2, 4, 5, 7, 8, 1, 3, 6});
            row("the station's type")
                << schema << QByteArray("prioridade=S\nfiltroguiche=S\nguicheselecao=5\n") << 0 << mixed
                << (level ? QList<int>{7, 5, 3} : QList<int>{5, 7, 3});
            row("a type chosen") << schema << QByteArray("prioridade=sim\n") << 1 << mixed
                                 << (level ? QList<int>{4, 2, 8, 1, 6} : QList<int>{2, 4, 8, 1, 6});
            if (level)
                row("a level without the mark is ordinary")
                    << schema << QByteArray("prioridade=S\n") << 0 << QStringLiteral("1:1:N 2:1:N2 3:1:S1")
                    << QList<int>{3, 1, 2};
            row("back in the queue keeps its rank; called ones are not listed")
                << schema << QByteArray("prioridade=S\n") << 0
                << QStringLiteral("1:1:N 2:1:S1/1 3:1:N 4:1:S1/3 5:1:S2/2") << QList<int>{4, 1, 3};
        }
    }
    void listOrder()
    {
        QFETCH(Schema, schema);
        QFETCH(QByteArray, chamador);
        QFETCH(int, tipo);
        QFETCH(QString, issued);
        QFETCH(QList<int>, order);
        freshDatabase(schema);
        tickets(issued);
        writeConfig(chamador);
        Station st(conn, server.password());
        const QString selecao = config().ReadString(QStringLiteral("chamador"),
                                                    QStringLiteral("guicheselecao"), QStringLiteral("0"));
        dbwork::sync(st.lists.openQueueTypes());
        dbwork::sync(st.lists.rebuildDayConditions(config(), selecao, QDate::currentDate()));
        DataSet* waiting = st.lists.GUICHE;
        if (tipo != 0) {
            QCOMPARE(st.lists.Lista->MoveTo(tipo == 1 ? 1 : 2), tipo == 1 ? 1 : 2); // CONSULTA, EXAMES
            dbwork::sync(st.lists.applyTodos(waiting, false, config()));
        }
        QCOMPARE(senhas(waiting), order);
        QCOMPARE(waiting->RecNo(), 1);

        // The list reads its first screen as a range of an index, as
        // without priority; only a database without the ranked indexes sorts.
        const QString plan = planOf(st, waiting);
        const bool on = QueueLists::prioritySetting(config());
        if (!on || schema == Schema::Full)
            QVERIFY2(!plan.startsWith(QStringLiteral("PLAN SORT")), qPrintable(plan));
        QCOMPARE(plan.contains(QStringLiteral("_PRIOR")), on && schema == Schema::Full);
        // The called list is never ranked.
        dbwork::sync(QueueLists::refresh(st.lists.JACHAMADOS));
        QVERIFY(!planOf(st, st.lists.JACHAMADOS).contains(QStringLiteral("_PRIOR")));
    }

    // A day longer than a page: the pages after the first go on in the same
    // order, nothing read twice or left out.
    void pagesKeepTheOrder()
    {
        freshDatabase(Schema::Full);
        QStringList issued;
        QList<int> eighty, priority, ordinary;
        for (int senha = 1; senha <= 130; ++senha) {
            const bool isEighty = senha % 23 == 0;
            const bool isPriority = !isEighty && senha % 7 == 0;
            issued << QStringLiteral("%1:1:%2").arg(senha).arg(isEighty     ? QStringLiteral("S2")
                                                               : isPriority ? QStringLiteral("S1")
                                                                            : QStringLiteral("N"));
            (isEighty ? eighty : isPriority ? priority : ordinary) << senha;
        }
        tickets(issued.join(u' '));
        writeConfig("prioridade=S\n");
        Station st(conn, server.password());
        dbwork::sync(st.lists.openQueueTypes());
        dbwork::sync(st.lists.rebuildDayConditions(config(), QStringLiteral("0"), QDate::currentDate()));
        QVERIFY(st.lists.GUICHE->PageRows < 130);
        QCOMPARE(senhas(st.lists.GUICHE), eighty + priority + ordinary);
    }

    // Read anew (another station's notice), the list keeps the first row
    // current when it serves by priority, and the ticket the operator
    // moved to otherwise; after a call, the first row.
    void readAnew_data()
    {
        QTest::addColumn<QByteArray>("chamador");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("afterNotice");
        QTest::addColumn<int>("afterCall");
        QTest::newRow("off, first row: the same ticket") << QByteArray() << 1 << 1 << 2;
        QTest::newRow("off, row chosen: the same ticket") << QByteArray() << 2 << 2 << 3;
        QTest::newRow("on, first row: the new priority ticket")
            << QByteArray("prioridade=S\n") << 1 << 9 << 1;
        QTest::newRow("on, row chosen: the same ticket") << QByteArray("prioridade=S\n") << 2 << 2 << 9;
    }
    void readAnew()
    {
        QFETCH(QByteArray, chamador);
        QFETCH(int, row);
        QFETCH(int, afterNotice);
        QFETCH(int, afterCall);
        freshDatabase(Schema::Full);
        tickets(QStringLiteral("1:1:N 2:1:N 3:1:N"));
        writeConfig(chamador);
        Station st(conn, server.password());
        dbwork::sync(st.lists.openQueueTypes());
        dbwork::sync(st.lists.rebuildDayConditions(config(), QStringLiteral("0"), QDate::currentDate()));
        DataSet* waiting = st.lists.GUICHE;
        QCOMPARE(waiting->MoveTo(row), row);
        // Issued later than all of them, at another desk's kiosk.
        server.exec(conn,
                    "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1, "
                    "NIVEL_PRIORIDADE) values (9, ?, 1, 9, 'S', ?, 1)",
                    {QDate::currentDate().startOfDay(), QDate::currentDate().startOfDay().addSecs(7200)});
        st.tr.CommitRetaining();
        dbwork::sync(QueueLists::reopenFollowing(waiting));
        QCOMPARE(waiting->FieldByName(QStringLiteral("SENHA"))->AsInteger(), afterNotice);

        // The current ticket is called elsewhere; the list is read as after
        // this station's own call.
        server.exec(conn, "update GUICHELISTA set STATUS = '1' where SENHA = ?",
                    {waiting->FieldByName(QStringLiteral("SENHA"))->AsInteger()});
        st.tr.CommitRetaining();
        dbwork::sync(QueueLists::reopenAfterCall(waiting));
        QCOMPARE(waiting->FieldByName(QStringLiteral("SENHA"))->AsInteger(), afterCall);
    }
};

QTEST_GUILESS_MAIN(tst_priorityorder)
#include "tst_priorityorder.moc"
