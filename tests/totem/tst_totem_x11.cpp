// The kiosk program as a reception runs it: full screen on a real display
// server (Xvfb), touched where a person touches (xdotool), printing to a
// receipt printer on loopback, ended with Ctrl+Q.
#include "tests/support/TestServer.h"
#include "tests/support/XDisplay.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

// A display server of the test's own, as tall as the kiosk's screen; the
// kiosk's window once it is on it.
QString janela(const XDisplay& tela)
{
    return tela.visible(QStringLiteral("Totem de senhas"));
}

// A receipt printer on loopback: each status request it reads (DLE EOT n,
// wherever it comes) is answered "ready"; the rest is what it printed.
class Impressora : public QObject {
public:
    Impressora()
    {
        m_servidor.listen(QHostAddress::LocalHost);
        connect(&m_servidor, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* s = m_servidor.nextPendingConnection();
            auto pendente = std::make_shared<QByteArray>();
            connect(s, &QTcpSocket::readyRead, s, [this, s, pendente] {
                *pendente += s->readAll();
                while (!pendente->isEmpty()) {
                    if (pendente->startsWith('\x10')) {
                        if (pendente->size() < 3)
                            return;
                        if (pendente->at(1) == '\x04') {
                            s->write(QByteArray("\x12", 1));
                            pendente->remove(0, 3);
                            continue;
                        }
                    }
                    impresso += pendente->at(0);
                    pendente->remove(0, 1);
                }
            });
        });
    }
    quint16 porta() const { return m_servidor.serverPort(); }
    QByteArray impresso;

private:
    QTcpServer m_servidor;
};

bool impresso(const Impressora& i, const char* texto)
{
    return i.impresso.contains(texto);
}

QString configuracao(const QTemporaryDir& dir, const QString& banco, const QString& senha, quint16 impressora)
{
    const QString conf = dir.filePath(QStringLiteral("totem.conf"));
    QFile f(conf);
    f.open(QIODevice::WriteOnly);
    f.write(QStringLiteral("[sgbd]\nfatura=%1\nusuario=SYSDBA\nsenha=%2\n[totem]\nip=PORTA-NORTE\ntipos=1,2\n"
                           "prioridade=S\nintervalo=2\ncabecalho=Clínica X11\n[impressora]\ntipo=escpos\n"
                           "endereco=127.0.0.1:%3\n")
                .arg(banco, senha)
                .arg(impressora)
                .toUtf8());
    return conf;
}

} // namespace

class tst_totem_x11 : public QObject {
    Q_OBJECT

private slots:
    void touchedOnARealDisplay();
    void endsWhileTheServerIsFrozen_data();
    void endsWhileTheServerIsFrozen();
    void pinMadeWithoutADisplay();
};

// An administrator makes the PIN line over a remote shell, with no display.
void tst_totem_x11::pinMadeWithoutADisplay()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    auto gerar = [&](const QByteArray& entrada) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(TOTEM_PATH), {QStringLiteral("--gerar-pin")});
        p.write(entrada);
        p.closeWriteChannel();
        p.waitForFinished(20000);
        return std::pair{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()).trimmed()};
    };
    const auto [codigo, linha] = gerar("2468\n");
    QCOMPARE(codigo, 0);
    QVERIFY2(QRegularExpression(QStringLiteral("^pin=pbkdf2-sha256:[0-9]+:[0-9a-f]{32}:[0-9a-f]{64}$"))
                 .match(linha)
                 .hasMatch(),
             qPrintable(linha));
    // The PIN is in no field of the line (its hex digits may hold the four
    // digits by chance).
    QVERIFY(!linha.mid(4).split(u':').contains(QStringLiteral("2468")));
    QCOMPARE(gerar("12\n").first, 2);   // too short
    QCOMPARE(gerar("12ab\n").first, 2); // the keypad has digits only
}

void tst_totem_x11::touchedOnARealDisplay()
{
    XDisplay tela;
    if (!tela.start(QStringLiteral("1080x1920x24")))
        QSKIP("needs Xvfb and xdotool");
    TestServer& server = TestServer::instance();
    const QString db = server.newDatabase(QStringLiteral("x11"));
    server.exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    server.exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('EXAMES', 'EXA', 2)");
    Impressora impressora;
    QTemporaryDir dir;
    const QString conf = configuracao(dir, db, server.password(), impressora.porta());

    QProcess totem;
    totem.setProcessEnvironment(tela.env());
    totem.start(QStringLiteral(TOTEM_PATH), {QStringLiteral("--config"), conf});
    QVERIFY(totem.waitForStarted());
    auto stopTotem = qScopeGuard([&] {
        if (totem.state() != QProcess::NotRunning) {
            totem.kill();
            totem.waitForFinished();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(!janela(tela).isEmpty(), 20000);
    QTest::qWait(1500); // connected to the local server by now

    // A child's hand: four touches in a row on the first button take one
    // ticket, and those that land on the ticket shown leave it there.
    tela.xdo({"mousemove", "540", "700", "click", "--repeat", "4", "--delay", "150", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(impresso(impressora, "CONSULTA\n"), 10000);
    QVERIFY(impressora.impresso.contains("001\n"));
    QVERIFY(impressora.impresso.contains("Cl\xEDnica X11"));
    QTest::qWait(500);
    QCOMPARE(server.scalar(db, "SELECT COUNT(*) FROM GUICHELISTA").toInt(), 1);
    QCOMPARE(server.scalar(db, "SELECT IP FROM GUICHELISTA").toString(), QStringLiteral("PORTA-NORTE"));

    // Past the guard, a touch on the header's height goes back from the
    // ticket (and does nothing on the buttons' page, were it back already);
    // then the priority choice and the second queue type (the layout of two
    // types on a portrait screen: each button a third high).
    QTest::qWait(2000);
    tela.xdo({"mousemove", "540", "100", "click", "1"});
    QTest::qWait(300);
    tela.xdo({"mousemove", "540", "340", "click", "1"});
    QTest::qWait(300);
    tela.xdo({"mousemove", "540", "1450", "click", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(
        server.scalar(db, "SELECT PRIORIDADE FROM GUICHELISTA WHERE GUICHE = 2 AND SENHA = 1").toString(),
        QStringLiteral("S"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(impresso(impressora, "PRIORIT\xC1RIO\n"), 10000);

    tela.xdo({"windowfocus", "--sync", janela(tela)});
    tela.xdo({"key", "ctrl+q"});
    QVERIFY(totem.waitForFinished(10000));
    QCOMPARE(totem.exitStatus(), QProcess::NormalExit);
    QCOMPARE(totem.exitCode(), 0);
}

// The kiosk is ended while its database server has been frozen for a while
// (SIGSTOP: the kernel still takes the connection, nothing answers): it
// ends, and well, though the server stays frozen all along.
void tst_totem_x11::endsWhileTheServerIsFrozen_data()
{
    QTest::addColumn<bool>("sinal"); // SIGTERM; otherwise Ctrl+Q on the screen
    QTest::newRow("SIGTERM") << true;
    QTest::newRow("Ctrl+Q") << false;
}

void tst_totem_x11::endsWhileTheServerIsFrozen()
{
    QFETCH(bool, sinal);
    XDisplay tela;
    if (!tela.start(QStringLiteral("1080x1920x24")))
        QSKIP("needs Xvfb and xdotool");
    QTemporaryDir dir;
    std::unique_ptr<TestServer> server = TestServer::startPrivate(dir.path());
    const QString db = server->newDatabase(QStringLiteral("congelado"));
    server->exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    Impressora impressora;
    const QString conf = configuracao(dir, db, server->password(), impressora.porta());
    QProcess totem;
    totem.setProcessEnvironment(tela.env());
    totem.start(QStringLiteral(TOTEM_PATH), {QStringLiteral("--config"), conf});
    QVERIFY(totem.waitForStarted());
    auto stopTotem = qScopeGuard([&] {
        if (totem.state() != QProcess::NotRunning) {
            totem.kill();
            totem.waitForFinished();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(!janela(tela).isEmpty(), 20000);
    QTest::qWait(1500);
    const QString id = janela(tela);

    const qint64 pid = server->pid();
    QVERIFY(pid > 0);
    QCOMPARE(::kill(pid_t(pid), SIGSTOP), 0);
    auto degela = qScopeGuard([pid] { ::kill(pid_t(pid), SIGCONT); });
    // Long enough for the check to be cut (at 5 s of no answer) and for
    // attempts to connect again (4 s each) to have been given up inside the
    // client library, which does not let go of them while the server is
    // frozen: the end must not wait for them.
    QTest::qWait(16000);
    if (sinal) {
        QCOMPARE(::kill(pid_t(totem.processId()), SIGTERM), 0);
    } else {
        tela.xdo({"windowfocus", "--sync", id});
        tela.xdo({"key", "ctrl+q"});
    }
    // The server is still frozen while this waits.
    QVERIFY(totem.waitForFinished(15000));
    QCOMPARE(totem.exitStatus(), QProcess::NormalExit);
    QCOMPARE(totem.exitCode(), 0);
}

QTEST_MAIN(tst_totem_x11)
#include "tst_totem_x11.moc"
