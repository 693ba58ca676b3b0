#include "Anuncio.h"
#include "CallMessage.h"
#include "MensagemPainel.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>

#include <memory>
#include <sys/socket.h>

namespace {

QByteArray bytes(const char* hex) { return QByteArray::fromHex(hex); }

// The display as the stations see it: a real process, headless, on a free
// loopback port, read one output line at a time.
class Painel {
public:
    explicit Painel(const QStringList& extra = {})
    {
        m_proc.setProgram(QStringLiteral(PAINEL_EXE));
        m_proc.setArguments(QStringList{QStringLiteral("--headless"), QStringLiteral("--port"), QStringLiteral("0")} + extra);
        m_proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proc.start();
        const QString ouvindo = linha();
        if (ouvindo.startsWith(QLatin1String("OUVINDO endereco=127.0.0.1 porta=")))
            m_porta = quint16(ouvindo.section(QLatin1Char('='), 2).toUInt());
    }
    ~Painel()
    {
        m_proc.kill();
        m_proc.waitForFinished(5000);
    }
    quint16 porta() const { return m_porta; }
    bool vivo() const { return m_proc.state() == QProcess::Running; }

    // The next line, or an empty text after `ms` without one.
    QString linha(int ms = 10000)
    {
        QDeadlineTimer prazo(ms);
        while (!m_proc.canReadLine()) {
            if (m_proc.state() == QProcess::NotRunning || prazo.hasExpired())
                return QString();
            m_proc.waitForReadyRead(int(qMax<qint64>(1, prazo.remainingTime())));
        }
        return QString::fromUtf8(m_proc.readLine()).chopped(1);
    }

    std::unique_ptr<QTcpSocket> conectar()
    {
        auto s = std::make_unique<QTcpSocket>();
        s->connectToHost(QHostAddress::LocalHost, m_porta);
        return s->waitForConnected(5000) ? std::move(s) : nullptr;
    }

    // What a station does: connect, send, close.
    QString enviar(const QByteArray& b)
    {
        auto s = conectar();
        if (!s)
            return QStringLiteral("<no connection>");
        s->write(b);
        s->flush();
        s->disconnectFromHost();
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->waitForDisconnected(5000);
        return linha();
    }

    // After any abuse the panel must still take a call and report it.
    bool atende()
    {
        return vivo() && enviar("05042PRE") == QLatin1String("CHAMADA guiche=05 senha=042 tipo=PRE bruto=05042PRE hex=3035303432505245");
    }

private:
    QProcess m_proc;
    quint16 m_porta = 0;
};

} // namespace

class TestPainel : public QObject {
    Q_OBJECT
private slots:
    void interpretar_data();
    void interpretar();
    void fala();

    void recebe_data();
    void recebe();
    void mensagemDoConsole();
    void meioFechadaEntrega();
    void ociosaFechadaPorTempo_data();
    void ociosaFechadaPorTempo();
    void excessoDeBytes();
    void muitasAoMesmoTempo();
    void conexoesLimitadas_data();
    void conexoesLimitadas();
    void anuncioSemEnxurrada();
};

void TestPainel::interpretar_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<bool>("chamada");
    QTest::addColumn<QString>("guiche");
    QTest::addColumn<QString>("senha");
    QTest::addColumn<QString>("tipo");
    QTest::addColumn<QString>("texto");
    QTest::newRow("call") << QByteArray("05042PRE") << true << "05" << "042" << "PRE" << "05042PRE";
    QTest::newRow("code with blanks") << QByteArray("99999 A ") << true << "99" << "999" << " A " << "99999 A ";
    QTest::newRow("code any byte") << bytes("3030303030c9000a") << true << "00" << "000"
                                   << QStringLiteral("É") + QChar(0) + QChar(10) << QStringLiteral("00000É") + QChar(0) + QChar(10);
    QTest::newRow("letter in ticket") << QByteArray("0504xPRE") << false << "" << "" << "" << "0504xPRE";
    QTest::newRow("sign in desk") << QByteArray("-1042PRE") << false << "" << "" << "" << "-1042PRE";
    QTest::newRow("blank in desk") << QByteArray(" 5042PRE") << false << "" << "" << "" << " 5042PRE";
    QTest::newRow("7 bytes") << QByteArray("12007EX") << false << "" << "" << "" << "12007EX";
    QTest::newRow("9 bytes") << QByteArray("051234PRE") << false << "" << "" << "" << "051234PRE";
    QTest::newRow("empty") << QByteArray() << false << "" << "" << "" << "";
    QTest::newRow("cp1252 high bytes") << bytes("80819f") << false << "" << "" << "" << QStringLiteral("€\u0081Ÿ");
}

void TestPainel::interpretar()
{
    QFETCH(QByteArray, entrada);
    QFETCH(bool, chamada);
    const MensagemPainel m = interpretarMensagem(entrada);
    QCOMPARE(m.chamada, chamada);
    QTEST(m.guiche, "guiche");
    QTEST(m.senha, "senha");
    QTEST(m.tipo, "tipo");
    QTEST(m.texto, "texto");
    QCOMPARE(m.bruto, entrada);
}

void TestPainel::fala()
{
    QCOMPARE(textoFalado(interpretarMensagem("05042PRE")), QStringLiteral("Senha 0 4 2, guichê 5"));
    QCOMPARE(textoFalado(interpretarMensagem("00100EX ")), QStringLiteral("Senha 1 0 0, guichê 0"));
    QCOMPARE(textoFalado(interpretarMensagem("12007EX")), QString());
}

// What the program prints for what a connection carried: the line is the
// contract with the console's end-to-end tests.
void TestPainel::recebe_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<QString>("linha");
    QTest::newRow("call") << QByteArray("05042PRE") << "CHAMADA guiche=05 senha=042 tipo=PRE bruto=05042PRE hex=3035303432505245";
    QTest::newRow("call, blanks escaped") << QByteArray("05042A B")
                                          << "CHAMADA guiche=05 senha=042 tipo=A\\x20B bruto=05042A\\x20B hex=3035303432412042";
    QTest::newRow("call, accented code") << bytes("3035303432c9c7c3")
                                         << QStringLiteral("CHAMADA guiche=05 senha=042 tipo=ÉÇÃ bruto=05042ÉÇÃ hex=3035303432c9c7c3");
    QTest::newRow("other length") << QByteArray("12007EX") << "MENSAGEM bruto=12007EX hex=31323030374558";
    QTest::newRow("junk") << bytes("000a0d5c7f81a0ff")
                          << QStringLiteral("MENSAGEM bruto=\\x00\\x0A\\x0D\\x5C\\x7F\\x81\\xA0ÿ hex=000a0d5c7f81a0ff");
    QTest::newRow("nothing sent") << QByteArray() << "VAZIA";
    QTest::newRow("at the cap") << QByteArray(256, 'A')
                                << "MENSAGEM bruto=" + QString(256, QLatin1Char('A')) + " hex=" + QString::fromLatin1(QByteArray(256, 'A').toHex());
    QTest::newRow("one past the cap") << QByteArray(257, 'A') << "REJEITADA motivo=tamanho limite=256";
}

void TestPainel::recebe()
{
    QFETCH(QByteArray, entrada);
    QFETCH(QString, linha);
    Painel p;
    QVERIFY(p.porta());
    QCOMPARE(p.enviar(entrada), linha);
    QVERIFY(p.atende());
}

// The bytes the console composes arrive as the call they name.
void TestPainel::mensagemDoConsole()
{
    Painel p;
    QVERIFY(p.porta());
    QCOMPARE(p.enviar(montarMensagem(QStringLiteral("5"), 42, QStringLiteral("PREFERENCIAL"))),
             QStringLiteral("CHAMADA guiche=05 senha=042 tipo=PRE bruto=05042PRE hex=3035303432505245"));
    QCOMPARE(p.enviar(montarMensagem(QStringLiteral("3"), QVariant(), QVariant())),
             QStringLiteral("MENSAGEM bruto=03000 hex=3033303030"));
}

// A peer that stops sending but keeps its side open to read still ends its
// message: the panel must not wait for the idle timeout.
void TestPainel::meioFechadaEntrega()
{
    Painel p({QStringLiteral("--idle-timeout"), QStringLiteral("60")});
    auto s = p.conectar();
    QVERIFY(s);
    s->write("12345ABC");
    QVERIFY(s->waitForBytesWritten(5000));
    QCOMPARE(::shutdown(int(s->socketDescriptor()), SHUT_WR), 0);
    QCOMPARE(p.linha(), QStringLiteral("CHAMADA guiche=12 senha=345 tipo=ABC bruto=12345ABC hex=3132333435414243"));
    QVERIFY(p.atende());
}

void TestPainel::ociosaFechadaPorTempo_data()
{
    QTest::addColumn<QByteArray>("parcial");
    QTest::addColumn<QString>("linha");
    QTest::newRow("silent") << QByteArray() << "REJEITADA motivo=tempo bytes=0 hex=";
    QTest::newRow("stalled mid-message") << QByteArray("0504") << "REJEITADA motivo=tempo bytes=4 hex=30353034";
}

// A peer that never closes, whether it vanished or stalled, is dropped; what
// it sent is not taken for a call, and the panel goes on serving others.
void TestPainel::ociosaFechadaPorTempo()
{
    QFETCH(QByteArray, parcial);
    QFETCH(QString, linha);
    Painel p({QStringLiteral("--idle-timeout"), QStringLiteral("0.5")});
    auto s = p.conectar();
    QVERIFY(s);
    if (!parcial.isEmpty()) {
        s->write(parcial);
        QVERIFY(s->waitForBytesWritten(5000));
    }
    // Served while the stalled one is still open.
    QVERIFY(p.atende());
    QCOMPARE(p.linha(), linha);
    QVERIFY(s->state() == QAbstractSocket::UnconnectedState || s->waitForDisconnected(5000));
    QVERIFY(p.atende());
}

// Bytes keep coming past the cap: the panel drops the connection instead of
// holding what is sent.
void TestPainel::excessoDeBytes()
{
    Painel p;
    auto s = p.conectar();
    QVERIFY(s);
    const QByteArray bloco(64 * 1024, 'x');
    for (int i = 0; i < 16 && s->state() == QAbstractSocket::ConnectedState; ++i) {
        s->write(bloco);
        s->waitForBytesWritten(1000);
    }
    QCOMPARE(p.linha(), QStringLiteral("REJEITADA motivo=tamanho limite=256"));
    QVERIFY(s->state() == QAbstractSocket::UnconnectedState || s->waitForDisconnected(5000));
    QVERIFY(p.atende());
}

// Fifty stations hold their connections open at once, each message split
// across the others', and every call arrives whole and apart. Here they all
// share one address, so its own limit is lifted.
void TestPainel::muitasAoMesmoTempo()
{
    constexpr int n = 50;
    Painel p({QStringLiteral("--max-per-peer"), QString::number(n)});
    std::vector<std::unique_ptr<QTcpSocket>> socks;
    QStringList esperadas;
    for (int i = 0; i < n; ++i) {
        socks.push_back(p.conectar());
        QVERIFY(socks.back());
        const QByteArray m = montarMensagem(i, 100 + i, QStringLiteral("Q%1Z").arg(i % 10));
        esperadas << QStringLiteral("CHAMADA guiche=%1 senha=%2 tipo=Q%3Z bruto=%4 hex=%5")
                         .arg(PreencheZeros(i, 2), PreencheZeros(100 + i, 3)).arg(i % 10)
                         .arg(QString::fromLatin1(m), QString::fromLatin1(m.toHex()));
        socks.back()->write(m.left(3));
        socks.back()->flush();
    }
    for (int i = 0; i < n; ++i) {
        socks[size_t(i)]->write(montarMensagem(i, 100 + i, QStringLiteral("Q%1Z").arg(i % 10)).mid(3));
        socks[size_t(i)]->flush();
    }
    for (int i = n - 1; i >= 0; --i)
        socks[size_t(i)]->disconnectFromHost();
    QStringList recebidas;
    for (int i = 0; i < n; ++i) {
        const QString l = p.linha();
        QVERIFY2(!l.isEmpty(), qPrintable(QStringLiteral("only %1 lines").arg(i)));
        recebidas << l;
    }
    esperadas.sort();
    recebidas.sort();
    QCOMPARE(recebidas, esperadas);
    QVERIFY(p.atende());
}

void TestPainel::conexoesLimitadas_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("presas");
    QTest::newRow("table full") << QStringList{QStringLiteral("--max-connections"), QStringLiteral("3")} << 3;
    QTest::newRow("peer at its own limit") << QStringList() << 8;
}

// Silent connections held open to fill every slot cannot lock the stations
// out: the oldest silent one gives way, the call arrives, and a slot is free
// again once its peer is gone.
void TestPainel::conexoesLimitadas()
{
    QFETCH(QStringList, args);
    QFETCH(int, presas);
    Painel p(args);
    std::vector<std::unique_ptr<QTcpSocket>> silenciosas;
    for (int i = 0; i < presas; ++i) {
        silenciosas.push_back(p.conectar());
        QVERIFY(silenciosas.back());
    }
    QCOMPARE(p.enviar("05042PRE"), QStringLiteral("REJEITADA motivo=excesso"));
    QCOMPARE(p.linha(), QStringLiteral("CHAMADA guiche=05 senha=042 tipo=PRE bruto=05042PRE hex=3035303432505245"));
    QTcpSocket& velha = *silenciosas.front();
    QVERIFY(velha.state() == QAbstractSocket::UnconnectedState || velha.waitForDisconnected(5000));

    silenciosas.back()->disconnectFromHost();
    QCOMPARE(p.linha(), QStringLiteral("VAZIA"));
    QVERIFY(p.atende());
}

// A burst of calls runs the player and the speech engine one at a time, says
// the latest call last, and leaves no chime file behind.
void TestPainel::anuncioSemEnxurrada()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Each program logs its arguments and notes if another copy of it is
    // already running, then lingers so the burst lands while it plays.
    const QString script = QStringLiteral(
        "#!/bin/sh\n"
        "trava=\"$0.trava\"\n"
        "mkdir \"$trava\" 2>/dev/null || echo SOBREPOSTO >> \"$0.log\"\n"
        "echo \"$*\" >> \"$0.log\"\n"
        "sleep 0.2\n"
        "rmdir \"$trava\" 2>/dev/null\n");
    const QString toque = dir.filePath(QStringLiteral("toque"));
    const QString fala = dir.filePath(QStringLiteral("fala"));
    for (const QString& nome : {toque, fala}) {
        QFile f(nome);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        f.close();
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    auto ler = [](const QString& nome) {
        QFile f(nome + QStringLiteral(".log"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)
                                           : QStringList();
    };

    constexpr int n = 100;
    auto a = std::make_unique<Anuncio>(Anuncio::Programas{toque, {}, fala});
    for (int i = 1; i <= n; ++i)
        a->anunciar(interpretarMensagem(montarMensagem(i % 100, i, QStringLiteral("PRE"))));
    QTRY_VERIFY_WITH_TIMEOUT(!a->ocupado(), 20000);

    const QStringList toques = ler(toque);
    const QStringList falas = ler(fala);
    QVERIFY2(!toques.contains(QStringLiteral("SOBREPOSTO")) && !falas.contains(QStringLiteral("SOBREPOSTO")),
             "two copies of a program ran at once");
    QVERIFY2(toques.size() <= 2 && falas.size() <= 2, qPrintable(QStringLiteral("%1 chimes, %2 speeches")
                                                                     .arg(toques.size()).arg(falas.size())));
    QCOMPARE(falas.last(), QStringLiteral("-v pt-br ") + textoFalado(interpretarMensagem(montarMensagem(0, n, QStringLiteral("PRE")))));

    const QString som = toques.last();
    QVERIFY(QFile::exists(som));
    a.reset();
    QVERIFY2(!QFile::exists(som), qPrintable(som));
}

QTEST_GUILESS_MAIN(TestPainel)
#include "tst_painel.moc"
