// The call from claim to record, without a window: the outcomes an
// operator's press can have, against the test server and a real listener.
#include "base/IniFile.h"
#include "data/fb/Statement.h"
#include "panel/CallWorkflow.h"
#include "panel/ClientSocket.h"
#include "tests/support/ListStation.h"
#include "tests/support/TestServer.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include <sys/socket.h>

namespace {

// Stands for the call panel: one message per connection, read when the
// station closes its side. Besides the display's way, the ways a panel may
// leave a station's message untaken.
class Listener : public QObject {
public:
    // Reads gathers bytes until the station closes. Resets and ClosesUnread drop the connection
    // without recording anything, the first once data arrives, the second as soon as the
    // connection is accepted. HoldsOpen takes the message but does not close its side.
    enum class Way { Reads, Resets, ClosesUnread, HoldsOpen };
    QTcpServer server;
    QList<QByteArray> messages;
    Way way = Way::Reads;

    Listener()
    {
        connect(&server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may cover several waiting connections, so the queue is
            // emptied each time.
            while (QTcpSocket* s = server.nextPendingConnection()) {
                if (way == Way::ClosesUnread) {
                    s->abort();
                    s->deleteLater();
                    continue;
                }
                // Each connection has its own buffer, shared by the two handlers below and freed
                // when the last of them is destroyed.
                auto bytes = std::make_shared<QByteArray>();
                connect(s, &QTcpSocket::readyRead, s, [this, s, bytes] {
                    // Refused as the message comes in, unread.
                    if (way == Way::Resets) {
                        // Lingering for zero seconds makes the close send a reset instead of an
                        // orderly end, so the station sees its connection fail.
                        const linger hard{1, 0};
                        ::setsockopt(int(s->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
                        // Handlers are detached before the abort; otherwise its disconnected
                        // signal would run the handler below and record a message.
                        s->disconnect();
                        s->abort();
                        s->deleteLater();
                        return;
                    }
                    *bytes += s->readAll();
                    // With no close to mark the end, the length does: "05001CON" is 8 bytes.
                    if (way == Way::HoldsOpen && bytes->size() == 8)
                        messages << *bytes;
                });
                connect(s, &QTcpSocket::disconnected, this, [this, s, bytes] {
                    // A held connection has had its message recorded on arrival, so recording it
                    // here again would count it twice.
                    if (way != Way::HoldsOpen)
                        messages << *bytes + s->readAll();
                    s->deleteLater();
                });
            }
        });
    }
};

} // namespace

class tst_callworkflow : public QObject {
    Q_OBJECT

    TestServer& server = TestServer::instance();
    QTemporaryDir cfgDir;
    // Numbers the databases workflow1, workflow2 and so on, so no row starts from tickets another
    // row has changed.
    int m_databases = 0;

private slots:
    // Each outcome leaves the ticket as the database then says it is: called
    // only when the panel took the message and the claim was committed.
    void outcomes_data()
    {
        QTest::addColumn<QString>("situation");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<QVariant>("status"); // of the ticket afterwards
        QTest::addColumn<int>("messages");    // the panel heard
        QTest::newRow("called") << "listening"
                                << "announcedAndRecorded" << QVariant(QStringLiteral("1")) << 1;
        // The panel's silence past the bound is taken as its having the message.
        QTest::newRow("panel holds the connection")
            << "holds open"
            << "announcedAndRecorded" << QVariant(QStringLiteral("1")) << 1;
        QTest::newRow("panel resets the connection") << "resets"
                                                     << "panelBusy" << QVariant() << 0;
        // As a display with its connection table full.
        QTest::newRow("panel closes unread") << "closes unread"
                                             << "panelBusy" << QVariant() << 0;
        QTest::newRow("panel away") << "no panel"
                                    << "panelBusy" << QVariant() << 0;
        QTest::newRow("another desk called it") << "called elsewhere"
                                                << "refused" << QVariant(QStringLiteral("1")) << 0;
        QTest::newRow("another desk holds it") << "locked elsewhere"
                                               << "refused" << QVariant() << 0;
    }
    void outcomes()
    {
        QFETCH(QString, situation);
        QFETCH(QString, signal);
        QFETCH(QVariant, status);
        QFETCH(int, messages);

        const QString conn = server.newDatabase(QStringLiteral("workflow%1").arg(++m_databases));
        server.exec(conn,
                    "insert into GUICHE (INDICE, NOME, APELIDO, GUICHE) values (1, 'CONSULTA', 'CON', 1)");
        server.insertTodaysTickets(conn, 3);
        QFile cfg(cfgDir.filePath(QStringLiteral("config.ini")));
        QVERIFY(cfg.open(QIODevice::WriteOnly | QIODevice::Truncate));
        cfg.close();
        Station st(conn, server.password());
        dbwork::sync(st.lists.rebuildDayConditions(IniFile(cfgDir.path(), QStringLiteral("config.ini")),
                                                   QStringLiteral("0"), QDate::currentDate()));
        DataSet* waiting = st.lists.GUICHE;
        QCOMPARE(senhas(waiting).value(0), 1);
        waiting->MoveTo(1);

        Listener panel;
        QVERIFY(panel.server.listen(QHostAddress::LocalHost, 0));
        ClientSocket socket;
        socket.Address = QStringLiteral("127.0.0.1");
        socket.Port = panel.server.serverPort();
        if (situation == u"no panel")
            panel.server.close();
        if (situation == u"resets")
            panel.way = Listener::Way::Resets;
        if (situation == u"closes unread")
            panel.way = Listener::Way::ClosesUnread;
        if (situation == u"holds open")
            panel.way = Listener::Way::HoldsOpen;
        if (situation == u"called elsewhere")
            server.exec(conn, "update GUICHELISTA set STATUS = '1' where SENHA = 1");
        // Another desk's claim, not yet committed.
        std::unique_ptr<SqlSession> other = server.session(conn);
        Transaction otherTr(&other->database());
        if (situation == u"locked elsewhere") {
            Statement hold(&other->database(), otherTr.handle(),
                           QStringLiteral("update GUICHELISTA set STATUS = '1' where SENHA = 1"));
            hold.execute(otherTr.handle(), {});
        }

        CallWorkflow call(&socket);
        connect(&socket, &ClientSocket::Connected, &call, &CallWorkflow::connected);
        connect(&socket, &ClientSocket::Delivered, &call, &CallWorkflow::delivered);
        connect(&socket, &ClientSocket::Error, &call, &CallWorkflow::failed);
        QSignalSpy recorded(&call, &CallWorkflow::announcedAndRecorded);
        QSignalSpy notRecorded(&call, &CallWorkflow::announcedNotRecorded);
        QSignalSpy busy(&call, &CallWorkflow::panelBusy);
        QSignalSpy refused(&call, &CallWorkflow::refused);
        const bool started = dbwork::sync(call.start("05001CON", waiting, QVariant(QStringLiteral("5"))));
        QCOMPARE(started, signal != u"refused");
        QTRY_VERIFY_WITH_TIMEOUT(!call.underWay(), 2 * ClientSocket::ConfirmTimeoutMs);
        QCOMPARE(recorded.count(), signal == u"announcedAndRecorded" ? 1 : 0);
        QCOMPARE(busy.count(), signal == u"panelBusy" ? 1 : 0);
        QCOMPARE(refused.count(), signal == u"refused" ? 1 : 0);
        QCOMPARE(notRecorded.count(), 0);
        // Only a connection that could not be made brings the system's
        // report; a message that did not get through is the busy message alone.
        if (signal == u"panelBusy")
            QCOMPARE(busy[0][0].toString().isEmpty(), situation != u"no panel");
        if (signal == u"refused")
            QVERIFY2(refused[0][0].toString().contains(QStringLiteral("001")),
                     qPrintable(refused[0][0].toString()));
        QTRY_COMPARE(panel.messages.size(), messages);
        if (messages)
            QCOMPARE(panel.messages[0], QByteArray("05001CON"));
        otherTr.Rollback();
        QCOMPARE(server.scalar(conn, "select STATUS from GUICHELISTA where SENHA = 1"), status);
    }

    // A ticket already called is announced again and nothing is written.
    void announcedAgain()
    {
        Listener panel;
        QVERIFY(panel.server.listen(QHostAddress::LocalHost, 0));
        ClientSocket socket;
        socket.Address = QStringLiteral("127.0.0.1");
        socket.Port = panel.server.serverPort();
        CallWorkflow call(&socket);
        connect(&socket, &ClientSocket::Connected, &call, &CallWorkflow::connected);
        connect(&socket, &ClientSocket::Delivered, &call, &CallWorkflow::delivered);
        QSignalSpy recorded(&call, &CallWorkflow::announcedAndRecorded);
        QVERIFY(dbwork::sync(call.start("05007CON", nullptr, std::nullopt)));
        // One call at a time: a second start while it is under way does nothing.
        QVERIFY(!dbwork::sync(call.start("05008CON", nullptr, std::nullopt)));
        QTRY_COMPARE(panel.messages, QList<QByteArray>{"05007CON"});
        QTRY_VERIFY(!call.underWay());
        QCOMPARE(recorded.count(), 0);
    }
};

// Sockets and timeouts need an event loop but no window, so a core application is enough.
QTEST_GUILESS_MAIN(tst_callworkflow)
#include "tst_callworkflow.moc"
