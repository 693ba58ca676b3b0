// Dates and times as the wall clock reads them, against a real server. Run
// as it is, and again under TZ=America/Santiago on 2024-09-08, a day whose
// midnight daylight saving skipped: the day's lists are still found, and a
// time inside the skipped hour reads valid and is written back unchanged.
#include "base/IniFile.h"
#include "data/fb/Database.h"
#include "data/fb/WallClock.h"
#include "tests/support/ListStation.h"
#include "tests/support/TestServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QVariant value(DataSet* ds, int row, const char* field)
{
    return ds->valueAt(row, ds->FieldByName(QString::fromLatin1(field))->resultColumn());
}

} // namespace

class TestWallClock : public QObject {
    Q_OBJECT

    TestServer& server = TestServer::instance();
    QTemporaryDir cfgDir;
    const QDate today = QDate::currentDate();
    // The run under a faked clock names its databases apart.
    const QString suffix =
        qEnvironmentVariable("FILA_EXPECT_SKIPPED_MIDNIGHT").isEmpty() ? QString() : QStringLiteral("-dst");

    QString freshDatabase(const char* name)
    {
        const QString conn = server.newDatabase(QString::fromLatin1(name) + suffix);
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
        return conn;
    }

    IniFile config() const { return IniFile(cfgDir.path(), QStringLiteral("config.ini")); }

private slots:
    void initTestCase()
    {
        // The faked run must really meet a day without midnight; otherwise it
        // proves nothing.
        if (!suffix.isEmpty())
            QVERIFY2(today.startOfDay().time() != QTime(0, 0),
                     qPrintable(today.startOfDay().toString(Qt::ISODate)));
    }

    void dayWithoutMidnight()
    {
        const QString conn = freshDatabase("day");
        const QDateTime midnight = wallClockDayStart(today);
        QCOMPARE(midnight.time(), QTime(0, 0));
        const QDateTime skipped = wallClock(today, QTime(0, 30, 15, 250));
        // Issued at 00:10 and 00:30 (inside the hour skipped there) and at
        // 01:30; the second was called at 00:30 and put back in the queue.
        const QList<QTime> issued{QTime(0, 10), QTime(0, 30), QTime(1, 30)};
        for (int i = 0; i < issued.size(); ++i)
            server.exec(
                conn,
                "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, STATUS, PRIORIDADE, DATAUSER1, "
                "DATAUSER2) values (?, ?, 1, ?, ?, 'N', ?, ?)",
                {i + 1, midnight, i + 1, i == 1 ? QVariant(QStringLiteral("3")) : QVariant(),
                 wallClock(today, issued[i]), i == 1 ? QVariant(skipped) : QVariant()});
        // Yesterday's ticket stays out.
        server.exec(conn,
                    "insert into GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1) "
                    "values (9, ?, 1, 9, 'N', ?)",
                    {wallClockDayStart(today.addDays(-1)), wallClock(today.addDays(-1), QTime(23, 0))});

        Station st(conn, server.password());
        DataSet* ds = st.lists.GUICHE;
        dbwork::sync(st.lists.rebuildDayConditions(config(), QStringLiteral("0"), today));
        ds->fetchMore(100);
        QCOMPARE(ds->fetchedCount(), 3);
        for (int i = 0; i < issued.size(); ++i) {
            const QDateTime at = value(ds, i, "DATAUSER1").toDateTime();
            QVERIFY(at.isValid());
            QCOMPARE(at, wallClock(today, issued[i]));
            QCOMPARE(value(ds, i, "DATA").toDateTime(), midnight);
        }
        QCOMPARE(ds->FieldByName(QStringLiteral("DATAUSER1"))->displayText(value(ds, 1, "DATAUSER1")),
                 QStringLiteral("00:30:00"));
        QCOMPARE(value(ds, 1, "DATAUSER2").toDateTime(), skipped);

        // The row called inside the skipped hour posts, its time written back
        // as read.
        QCOMPARE(ds->MoveTo(2), 2);
        dbwork::sync(QueueLists::setStatus(ds, QVariant()));
        const auto row = server.rows(conn, "select STATUS, DATAUSER2 from GUICHELISTA where SENHA = 2");
        QVERIFY(row[0][0].isNull());
        QCOMPARE(row[0][1].toDateTime(), skipped);

        // A call records the local clock's own reading.
        const QDateTime before = wallClockNow();
        ds->MoveTo(1);
        ds->Edit();
        ds->FieldByName(QStringLiteral("STATUS"))->setValue(QStringLiteral("1"));
        ds->FieldByName(QStringLiteral("DATAUSER2"))->setValue(wallClockNow());
        ds->Post();
        const QDateTime after = wallClockNow();
        const QDateTime called =
            server.scalar(conn, "select DATAUSER2 from GUICHELISTA where SENHA = 1").toDateTime();
        QVERIFY2(called >= before.addMSecs(-1) && called <= after.addMSecs(1),
                 qPrintable(called.toString(Qt::ISODateWithMs)));
    }

    void issuedTicketsAreInTheDaysList()
    {
        const QString conn = freshDatabase("issued");
        // The issuer runs under the same clock and zone as this test.
        QProcess issuer;
        issuer.start(QStringLiteral(EMISSOR_PATH),
                     {QStringLiteral("--database"), conn, QStringLiteral("--type"), QStringLiteral("1"),
                      QStringLiteral("--count"), QStringLiteral("2"), QStringLiteral("--password-stdin")});
        QVERIFY(issuer.waitForStarted());
        issuer.write(server.password().toUtf8() + '\n');
        issuer.closeWriteChannel();
        QVERIFY(issuer.waitForFinished(60000));
        QVERIFY2(issuer.exitCode() == 0, issuer.readAllStandardError().constData());

        QCOMPARE(server.scalar(conn, "select min(DATA) from GUICHELISTA").toDateTime(),
                 wallClockDayStart(today));
        Station st(conn, server.password());
        dbwork::sync(st.lists.rebuildDayConditions(config(), QStringLiteral("0"), today));
        st.lists.GUICHE->fetchMore(10);
        QCOMPARE(st.lists.GUICHE->fetchedCount(), 2);
    }
};

QTEST_MAIN(TestWallClock)
#include "tst_wallclock.moc"
