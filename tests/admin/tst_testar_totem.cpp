// fila-admin testar-totem against the real server and a receipt printer on
// loopback: what it finds right, what it finds wrong, and the test page.
#include "tests/support/TestServer.h"

#include <QFile>
#include <QProcess>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// codigo keeps -1 unless the process exits by itself. A crash or a kill is reported as -1 too, so
// neither can pass for one of the program's own exit codes.
struct Saida {
    int codigo = -1;
    QString texto;
};

} // namespace

class tst_testar_totem : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void checks_data();
    void checks();
    void testPageOnlyWhenAsked();
    void refusalsInPortuguese_data();
    void refusalsInPortuguese();

private:
    QString escrever(const QString& usuario, const QString& senha, const QString& tipos,
                     const QString& impressora);
    // Run with the printer served by the test's event loop meanwhile.
    Saida rodar(const QStringList& args, const QString& caminho = QString());

    // Borrowed from TestServer::instance(), so it is not deleted here.
    TestServer* m_server = nullptr;
    QString m_db;
    QTemporaryDir m_dir;
    QString m_emissor; // made by fila-admin usuarios --emissor
    // Stands for the printer. It listens from initTestCase on, across all the tests.
    QTcpServer m_impressora;
    // What the printer got, without the status queries. It adds up over connections and runs, so a
    // test that looks at it has to clear it first.
    QByteArray m_recebido;
};

void tst_testar_totem::initTestCase()
{
    m_server = &TestServer::instance();
    m_db = m_server->newDatabase(QStringLiteral("testar"));
    m_server->exec(m_db, "INSERT INTO GUICHE (NOME, APELIDO, GUICHE) VALUES ('CONSULTA', 'CON', 1)");
    m_server->createUser(QStringLiteral("TOTEM_SO_LE"), QStringLiteral("le-s3nha"));
    m_server->exec(m_db, "GRANT SELECT ON GUICHELISTA TO USER TOTEM_SO_LE");
    m_server->exec(m_db, "GRANT SELECT ON GUICHE TO USER TOTEM_SO_LE");
    // The least-privileged user a kiosk is given, made as the README says.
    m_emissor = QStringLiteral("TOTEM_E%1").arg(QCoreApplication::applicationPid());
    QProcess u;
    u.start(QStringLiteral(FILA_ADMIN_PATH),
            {QStringLiteral("usuarios"), QStringLiteral("--banco"), m_db, QStringLiteral("--senha-stdin"),
             QStringLiteral("--emissor"), m_emissor});
    u.write(m_server->password().toUtf8() + "\nemissor-s3nha\n");
    u.closeWriteChannel();
    QVERIFY(u.waitForFinished(60000));
    QVERIFY2(u.exitCode() == 0, u.readAllStandardError().constData());
    QVERIFY(m_impressora.listen(QHostAddress::LocalHost, 0));
    connect(&m_impressora, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* s = m_impressora.nextPendingConnection()) {
            // Status requests (DLE EOT n) come before the job and after it;
            // each is answered "ready", the rest is what was printed.
            connect(s, &QTcpSocket::readyRead, this, [this, s] {
                m_recebido += s->readAll();
                for (qsizetype i = m_recebido.indexOf(QByteArray("\x10\x04", 2));
                     i >= 0 && i + 2 < m_recebido.size();
                     i = m_recebido.indexOf(QByteArray("\x10\x04", 2), i)) {
                    s->write(QByteArray("\x12", 1));
                    m_recebido.remove(i, 3);
                }
            });
        }
    });
}

// The six values go in with a single arg() call, so a percent sign inside a password is not taken
// for a place marker. For the same reason a %1 left in impressora would reach the file as it is.
// That argument may hold several lines of the section.
QString tst_testar_totem::escrever(const QString& usuario, const QString& senha, const QString& tipos,
                                   const QString& impressora)
{
    // Numbers the files totem1.conf, totem2.conf and so on, so a later call does not overwrite an
    // earlier configuration.
    static int n = 0;
    const QString arquivo = m_dir.filePath(QStringLiteral("totem%1.conf").arg(++n));
    QFile f(arquivo);
    f.open(QIODevice::WriteOnly);
    f.write(
        QStringLiteral(
            "[sgbd]\nfatura=%1\nusuario=%2\nsenha=%3\n[totem]\ntipos=%4\npin=%5\n[impressora]\n%6\n")
            .arg(m_db, usuario, senha, tipos,
                 QStringLiteral("pbkdf2-sha256:1000:00112233445566778899aabbccddeeff:") + QString(64, u'a'),
                 impressora)
            .toUtf8());
    // Flushes the text to disk before another process reads it.
    f.close();
    // The file holds a database password in clear text, so access is narrowed to its owner.
    f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    return arquivo;
}

Saida tst_testar_totem::rodar(const QStringList& args, const QString& caminho)
{
    QProcess p;
    if (!caminho.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("PATH"), caminho + u':' + env.value(QStringLiteral("PATH")));
        p.setProcessEnvironment(env);
    }
    p.start(QStringLiteral(FILA_ADMIN_PATH), QStringList{QStringLiteral("testar-totem")} + args);
    p.closeWriteChannel();
    if (!QTest::qWaitFor([&] { return p.state() == QProcess::NotRunning; }, 60000))
        p.kill();
    p.waitForFinished();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
}

void tst_testar_totem::checks_data()
{
    QTest::addColumn<QString>("usuario");
    QTest::addColumn<QString>("tipos");
    QTest::addColumn<QString>("impressora");
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QStringList>("linhas");
    // The %1 is the printer's port, filled in by checks().
    const QString escpos = QStringLiteral("tipo=escpos\nendereco=127.0.0.1:%1");
    // The entries of linhas are fragments searched for in the output. The printer's stops at the
    // colon because the port differs from run to run.
    QTest::newRow("tudo certo") << QStringLiteral("SYSDBA") << QStringLiteral("1") << escpos << 0
                                << QStringList{
                                       QStringLiteral("ok     banco: conectado"),
                                       QStringLiteral("ok     tipos: o tipo de fila 1 está cadastrado"),
                                       QStringLiteral("ok     emitir: SYSDBA pode emitir senhas"),
                                       QStringLiteral("ok     impressora: 127.0.0.1:"),
                                       QStringLiteral("O totem está pronto.")};
    // m_emissor already has its value here, since Qt Test runs initTestCase before the data
    // functions.
    QTest::newRow("o usuário de emissor")
        << m_emissor << QStringLiteral("1") << QStringLiteral("tipo=nenhuma") << 0
        << QStringList{QStringLiteral("ok     emitir: %1 pode emitir senhas").arg(m_emissor),
                       QStringLiteral("O totem está pronto.")};
    // The row above also has no printer and ends with 0, so the 2 here comes from the missing
    // right and not from the printer warning.
    QTest::newRow("sem direito de inserir")
        << QStringLiteral("TOTEM_SO_LE") << QString() << QStringLiteral("tipo=nenhuma") << 2
        << QStringList{QStringLiteral("FALHA  emitir: TOTEM_SO_LE não pode emitir senhas"),
                       QStringLiteral("fila-admin usuarios --emissor NOME"),
                       QStringLiteral("aviso  impressora: sem impressora")};
    // Two faults in one configuration: the run must go on after the first and count both.
    QTest::newRow("tipo que não existe e impressora desligada")
        << QStringLiteral("SYSDBA") << QStringLiteral("1,7")
        << QStringLiteral("tipo=escpos\nendereco=127.0.0.1:1") << 2
        << QStringList{
               QStringLiteral("FALHA  tipos: o tipo de fila 7 de \"tipos\" não está na tabela GUICHE"),
               QStringLiteral("FALHA  impressora: a impressora não responde em 127.0.0.1:1"),
               QStringLiteral("2 teste(s) falharam.")};
}

void tst_testar_totem::checks()
{
    QFETCH(QString, usuario);
    QFETCH(QString, tipos);
    QFETCH(QString, impressora);
    QFETCH(int, codigo);
    QFETCH(QStringList, linhas);
    const QString senha = usuario == u"SYSDBA"   ? m_server->password()
                          : usuario == m_emissor ? QStringLiteral("emissor-s3nha")
                                                 : QStringLiteral("le-s3nha");
    // Only a text with a place marker goes through arg(), which would otherwise warn about a
    // missing one. The row with the fixed port 1 is passed on unchanged.
    const Saida s =
        rodar({escrever(usuario, senha, tipos,
                        impressora.contains(u'%') ? impressora.arg(m_impressora.serverPort()) : impressora)});
    QVERIFY2(s.codigo == codigo, qPrintable(s.texto));
    for (const QString& l : linhas)
        QVERIFY2(s.texto.contains(l), qPrintable(l + QStringLiteral("\n--- not in:\n") + s.texto));
    // The check issues nothing.
    QCOMPARE(m_server->scalar(m_db, "SELECT COUNT(*) FROM GUICHELISTA").toInt(), 0);
}

// The same configuration is run twice, without and with --pagina-teste. The first run may query
// the printer's status, which m_recebido leaves out, but must send it nothing else.
void tst_testar_totem::testPageOnlyWhenAsked()
{
    const QString conf =
        escrever(QStringLiteral("SYSDBA"), m_server->password(), QStringLiteral("1"),
                 QStringLiteral("tipo=escpos\nendereco=127.0.0.1:%1").arg(m_impressora.serverPort()));
    m_recebido.clear();
    QCOMPARE(rodar({conf}).codigo, 0);
    // Gives bytes still on their way time to arrive before the test claims there were none.
    QTest::qWait(100);
    QCOMPARE(m_recebido, QByteArray());
    const Saida s = rodar({conf, QStringLiteral("--pagina-teste")});
    QVERIFY2(s.codigo == 0, qPrintable(s.texto));
    // The page is sent in a single-byte encoding, where C1 is the accented A of PÁGINA. The G
    // after it is no hex digit, so the escape ends there.
    QTRY_VERIFY(m_recebido.contains("P\xC1GINA DE TESTE"));
    // The page must end with the ESC/POS paper cut, GS V. The length is given because the last
    // byte is zero and would be lost from a plain C string.
    QVERIFY(m_recebido.endsWith(QByteArray("\x1dV\x42\x00", 4)));
}

// What the server and CUPS say in English reaches the administrator in
// Portuguese, the original after it. CUPS is a stand-in lpstat here, saying
// what CUPS 2.4 says in the C locale.
void tst_testar_totem::refusalsInPortuguese_data()
{
    QTest::addColumn<QString>("senha"); // empty: the right one
    QTest::addColumn<QString>("impressora");
    QTest::addColumn<QString>("lpstat"); // the stand-in's body; empty: none
    QTest::addColumn<int>("codigo");
    QTest::addColumn<QStringList>("linhas");
    QTest::addColumn<QStringList>("nunca");

    QTest::newRow("senha errada") << "errada"
                                  << "tipo=nenhuma" << QString() << 2
                                  << QStringList{"FALHA  banco: ",
                                                 "o servidor recusou o usuário SYSDBA com essa senha",
                                                 "\"senha\" de [sgbd]", "Texto original: Your user name"}
                                  << QStringList{};
    QTest::newRow("fila pronta")
        << QString() << "tipo=cups\nendereco=bilhete_pdf"
        << "case \"$1\" in -p) echo 'printer bilhete_pdf is idle.  enabled since Tue 05 Jan 2027 02:00:00 "
           "AM';;"
           " -a) echo 'bilhete_pdf accepting requests since Tue 05 Jan 2027 02:00:00 AM';; esac"
        << 0
        << QStringList{"ok     impressora: a fila CUPS \"bilhete_pdf\" está ativa e aceita trabalhos "
                       "(ociosa)"}
        << QStringList{"idle", "enabled since"};
    QTest::newRow("fila desativada")
        << QString() << "tipo=cups\nendereco=bilhete_pdf"
        << "printf 'printer bilhete_pdf disabled since Tue 05 Jan 2027 -\\n\\tPaused\\n'" << 2
        << QStringList{"FALHA  impressora: a fila CUPS \"bilhete_pdf\" está desativada (o CUPS disse: "
                       "printer",
                       "sudo cupsenable bilhete_pdf"}
        << QStringList{};
    QTest::newRow("fila que não existe")
        << QString() << "tipo=cups\nendereco=nada"
        << "echo 'lpstat: Invalid destination name in list \"nada\".' >&2; exit 1" << 2
        << QStringList{"FALHA  impressora: a fila CUPS \"nada\" não existe neste PC (o CUPS disse: lpstat:",
                       "lpstat -p lista as filas"}
        << QStringList{};
    QTest::newRow("sem fila padrão") << QString() << "tipo=cups"
                                     << "echo 'no system default destination'" << 2
                                     << QStringList{"FALHA  impressora: não há fila CUPS padrão neste PC",
                                                    "sudo lpadmin -d FILA"}
                                     << QStringList{};
    QTest::newRow("CUPS parado") << QString() << "tipo=cups\nendereco=bilhete_pdf"
                                 << "echo 'lpstat: Scheduler is not running.' >&2; exit 1" << 2
                                 << QStringList{"FALHA  impressora: o serviço de impressão CUPS não responde",
                                                "sudo systemctl start cups"}
                                 << QStringList{};
}

void tst_testar_totem::refusalsInPortuguese()
{
    QFETCH(QString, senha);
    QFETCH(QString, impressora);
    QFETCH(QString, lpstat);
    QFETCH(int, codigo);
    QFETCH(QStringList, linhas);
    QFETCH(QStringList, nunca);

    QTemporaryDir bin;
    if (!lpstat.isEmpty()) {
        QFile f(bin.filePath(QStringLiteral("lpstat")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + lpstat.toUtf8() + "\n");
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QString conf = escrever(QStringLiteral("SYSDBA"), senha.isEmpty() ? m_server->password() : senha,
                                  QStringLiteral("1"), impressora);
    const Saida s = rodar({conf}, bin.path());
    QVERIFY2(s.codigo == codigo, qPrintable(s.texto));
    for (const QString& l : linhas)
        QVERIFY2(s.texto.contains(l), qPrintable(l + QStringLiteral("\n--- not in:\n") + s.texto));
    const QString impressoraLinha = s.texto.split(u'\n').filter(QStringLiteral("impressora:")).join(u'\n');
    for (const QString& l : nunca)
        QVERIFY2(!impressoraLinha.contains(l), qPrintable(impressoraLinha));
}

QTEST_MAIN(tst_testar_totem)
#include "tst_testar_totem.moc"
