// The kiosk program as a reception runs it: full screen on a real display
// server (Xvfb), touched where a person touches (xdotool), printing to a
// receipt printer on loopback, ended with Ctrl+Q.
#include "TestServer.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

class tst_totem_x11 : public QObject {
    Q_OBJECT

private slots:
    void touchedOnARealDisplay();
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
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString xdotool = QStandardPaths::findExecutable(QStringLiteral("xdotool"));
    if (xvfb.isEmpty() || xdotool.isEmpty())
        QSKIP("needs Xvfb and xdotool");
    QProcess display;
    display.start(xvfb, {"-displayfd", "1", "-screen", "0", "1080x1920x24", "-nolisten", "tcp"});
    if (!display.waitForStarted() || !QTest::qWaitFor([&] { return display.canReadLine(); }, 10000))
        QSKIP("Xvfb did not start a display");
    const QString displayName = QStringLiteral(":") + QString::fromLatin1(display.readLine().trimmed());
    auto stopDisplay = qScopeGuard([&] {
        display.terminate();
        display.waitForFinished();
    });
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), displayName);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    auto xdo = [&](const QStringList& args) {
        QProcess x;
        x.setProcessEnvironment(env);
        x.start(xdotool, args);
        x.waitForFinished(10000);
        return QString::fromLatin1(x.readAllStandardOutput()).trimmed();
    };

    TestServer& server = TestServer::instance();
    const QString db = server.newDatabase(QStringLiteral("x11"));
    server.exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    server.exec(db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('EXAMES', 'EXA', 2)");
    QTcpServer impressora;
    QVERIFY(impressora.listen(QHostAddress::LocalHost));
    QByteArray impresso;
    connect(&impressora, &QTcpServer::newConnection, this, [&] {
        QTcpSocket* s = impressora.nextPendingConnection();
        // Status requests (DLE EOT n) come before the job and after it;
        // each is answered "ready", the rest is what was printed.
        connect(s, &QTcpSocket::readyRead, s, [&impresso, s] {
            impresso += s->readAll();
            for (qsizetype i = impresso.indexOf(QByteArray("\x10\x04", 2)); i >= 0 && i + 2 < impresso.size();
                 i = impresso.indexOf(QByteArray("\x10\x04", 2), i)) {
                s->write(QByteArray("\x12", 1));
                impresso.remove(i, 3);
            }
        });
    });
    QTemporaryDir dir;
    const QString conf = dir.filePath(QStringLiteral("totem.conf"));
    QFile f(conf);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("[sgbd]\nfatura=%1\nusuario=SYSDBA\nsenha=%2\n[totem]\nip=PORTA-NORTE\ntipos=1,2\n"
                           "prioridade=S\nintervalo=2\ncabecalho=Clínica X11\n[impressora]\ntipo=escpos\n"
                           "endereco=127.0.0.1:%3\n")
                .arg(db, server.password())
                .arg(impressora.serverPort())
                .toUtf8());
    f.close();

    QProcess totem;
    totem.setProcessEnvironment(env);
    totem.start(QStringLiteral(TOTEM_PATH), {QStringLiteral("--config"), conf});
    QVERIFY(totem.waitForStarted());
    auto stopTotem = qScopeGuard([&] {
        if (totem.state() != QProcess::NotRunning) {
            totem.kill();
            totem.waitForFinished();
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(!xdo({"search", "--onlyvisible", "--name", "Totem de senhas"}).isEmpty(), 20000);
    QTest::qWait(1500); // connected to the local server by now

    // A child's hand: four touches in a row on the first button take one
    // ticket, and those that land on the ticket shown leave it there.
    xdo({"mousemove", "540", "700", "click", "--repeat", "4", "--delay", "150", "1"});
    QTRY_VERIFY_WITH_TIMEOUT(impresso.contains("CONSULTA\n"), 10000);
    QVERIFY(impresso.contains("001\n"));
    QVERIFY(impresso.contains("Cl\xEDnica X11"));
    QTest::qWait(500);
    QCOMPARE(server.scalar(db, "SELECT COUNT(*) FROM GUICHELISTA").toInt(), 1);
    QCOMPARE(server.scalar(db, "SELECT IP FROM GUICHELISTA").toString(), QStringLiteral("PORTA-NORTE"));

    // Past the guard, a touch on the header's height goes back from the
    // ticket (and does nothing on the buttons' page, were it back already);
    // then the priority choice and the second queue type (the layout of two
    // types on a portrait screen: each button a third high).
    QTest::qWait(2000);
    xdo({"mousemove", "540", "100", "click", "1"});
    QTest::qWait(300);
    xdo({"mousemove", "540", "340", "click", "1"});
    QTest::qWait(300);
    xdo({"mousemove", "540", "1450", "click", "1"});
    QTRY_COMPARE_WITH_TIMEOUT(
        server.scalar(db, "SELECT PRIORIDADE FROM GUICHELISTA WHERE GUICHE = 2 AND SENHA = 1").toString(),
        QStringLiteral("S"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(impresso.contains("PRIORIT\xC1RIO\n"), 10000);

    const QString janela = xdo({"search", "--onlyvisible", "--name", "Totem de senhas"}).section(u'\n', 0, 0);
    xdo({"windowfocus", "--sync", janela});
    xdo({"key", "ctrl+q"});
    QVERIFY(totem.waitForFinished(10000));
    QCOMPARE(totem.exitStatus(), QProcess::NormalExit);
    QCOMPARE(totem.exitCode(), 0);
}

QTEST_MAIN(tst_totem_x11)
#include "tst_totem_x11.moc"
