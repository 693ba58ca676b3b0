// The call key held down, as a foot pedal or a call button mapped to F9
// holds it: the real console under a display server of its own, the key
// pressed and released there (XTEST), the X server's own repeats in between,
// on an idle machine and on one whose every core is busy. One press is one
// call, whatever the load.
#include "tests/support/PanelListener.h"
#include "tests/support/StationFolder.h"
#include "tests/support/TestServer.h"
#include "tests/support/XDisplay.h"

#include <QProcess>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>

#include <memory>
#include <vector>

namespace {

// Every core kept busy while it lives, at the console's own priority.
class Load {
public:
    explicit Load(bool on)
    {
        if (!on)
            return;
        const int n = 2 * QThread::idealThreadCount();
        for (int i = 0; i < n; ++i) {
            auto p = std::make_unique<QProcess>();
            p->start(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("while :; do :; done")});
            m_spinners.push_back(std::move(p));
        }
    }
    ~Load()
    {
        for (auto& p : m_spinners) {
            p->kill();
            p->waitForFinished();
        }
    }

private:
    std::vector<std::unique_ptr<QProcess>> m_spinners;
};

} // namespace

class tst_heldkey : public QObject {
    Q_OBJECT

private slots:
    void heldKeyCallsOnce_data();
    void heldKeyCallsOnce();
};

void tst_heldkey::heldKeyCallsOnce_data()
{
    QTest::addColumn<bool>("busy");
    QTest::newRow("idle machine") << false;
    QTest::newRow("every core busy") << true;
}

void tst_heldkey::heldKeyCallsOnce()
{
    QFETCH(bool, busy);
    XDisplay x;
    if (!x.start())
        QSKIP("needs Xvfb and xdotool");
    TestServer& server = TestServer::instance();
    const QString db = server.newDatabase(QStringLiteral("heldkey"));
    server.exec(db, "INSERT INTO GUICHE (INDICE, NOME, APELIDO, GUICHE) VALUES (1, 'CONSULTA', 'CON', 1)");
    server.insertTodaysTickets(db, 20);
    auto called = [&] {
        return server.scalar(db, "SELECT COUNT(*) FROM GUICHELISTA WHERE STATUS = '1'").toInt();
    };
    PanelListener panel;
    QVERIFY(panel.listen());

    StationFolder station(QStringLiteral(MOX_PATH), db, server.password(), panel.port());
    QProcess console;
    console.setProcessEnvironment(x.env());
    console.setWorkingDirectory(station.dir.path());
    console.start(station.program(), {});
    QVERIFY(console.waitForStarted());
    auto stop = qScopeGuard([&] {
        console.terminate();
        if (!console.waitForFinished(10000)) {
            console.kill();
            console.waitForFinished();
        }
    });
    const QString window = x.window(QStringLiteral("Controle de Fila - Ordanix"));
    QVERIFY(!window.isEmpty());
    x.xdo({"windowfocus", "--sync", window});
    // Up, its lists read: a first tap calls the first ticket.
    QTest::qWait(1000);
    x.xdo({"key", "F9"});
    QTRY_COMPARE_WITH_TIMEOUT(called(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(panel.messages.size(), 1, 10000);

    {
        Load load(busy);
        QTest::qWait(300);
        x.xdo({"keydown", "F9"});
        // Long past the X server's repeat delay, at its repeat rate.
        QTest::qWait(3000);
        x.xdo({"keyup", "F9"});
        QTest::qWait(500);
    }
    QTRY_COMPARE_WITH_TIMEOUT(called(), 2, 10000);
    // Whatever the console still had of the key in its queue has come by now.
    QTest::qWait(2000);
    QCOMPARE(called(), 2);
    QCOMPARE(panel.messages.size(), 2);

    // Released: the next press calls again.
    x.xdo({"key", "F9"});
    QTRY_COMPARE_WITH_TIMEOUT(called(), 3, 10000);
    QTest::qWait(500);
    QCOMPARE(panel.messages.size(), 3);
}

QTEST_MAIN(tst_heldkey)
#include "tst_heldkey.moc"
