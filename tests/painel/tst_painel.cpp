#include "painel/Anuncio.h"
#include "painel/ServidorWeb.h"
#include "panel/CallMessage.h"
#include "perifericos/ConfiguracaoPainel.h"
#include "perifericos/MensagemPainel.h"
#include "tests/painel/PainelProcesso.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QScopeGuard>

#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QByteArray bytes(const char* hex)
{
    return QByteArray::fromHex(hex);
}

QString chamada(const QByteArray& m)
{
    return linhaMensagem(interpretarMensagem(m));
}

// Stand-ins for the player and the speech engine in one folder; each logs
// what it was asked (the player its file, the speech its text) and notes if
// another copy of it was already running.
struct Programas {
    QTemporaryDir dir;
    QString toque = dir.filePath(QStringLiteral("toque"));
    QString fala = dir.filePath(QStringLiteral("fala"));

    bool criar(const QByteArray& corpoToque = "sleep 0.02\n", const QByteArray& corpoFala = "sleep 0.02\n")
    {
        const QByteArray trava = "mkdir \"$0.trava\" 2>/dev/null || touch \"$0.sobreposto\"\n";
        const QByteArray solta = "rmdir \"$0.trava\"\n";
        return dir.isValid() && escreverPrograma(toque, trava + corpoToque + solta) &&
               escreverPrograma(fala, trava + corpoFala + solta);
    }
    QStringList falas() const { return linhasDe(fala + QStringLiteral(".log")); }
    QStringList toques() const { return linhasDe(toque + QStringLiteral(".log")); }
    // Only for programs that always end by themselves.
    bool sobrepostos() const
    {
        return QFile::exists(toque + QStringLiteral(".sobreposto")) ||
               QFile::exists(fala + QStringLiteral(".sobreposto"));
    }
    QStringList args() const { return {QStringLiteral("--player"), toque, QStringLiteral("--speech"), fala}; }
};

QString falado(const QByteArray& m)
{
    return textoFalado(interpretarMensagem(m));
}

// One request on its own connection; the answer as far as the server sends it.
QByteArray pedir(quint16 porta, const QByteArray& pedido, int ms = 5000)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, porta);
    if (!s.waitForConnected(5000))
        return "<no connection>";
    s.write(pedido);
    QByteArray resposta;
    QDeadlineTimer prazo(ms);
    while (s.state() == QAbstractSocket::ConnectedState && !prazo.hasExpired()) {
        s.waitForReadyRead(int(qMax<qint64>(1, prazo.remainingTime())));
        resposta += s.readAll();
    }
    return resposta + s.readAll();
}

} // namespace

class TestPainel : public QObject {
    Q_OBJECT
private slots:
    void porExtenso_data();
    void porExtenso();
    void fala_data();
    void fala();
    void configuracao_data();
    void configuracao();
    void configuracaoNoProcesso();
    void valorRecusado_data();
    void valorRecusado();

    void recebe_data();
    void recebe();
    void mensagemDoConsole_data();
    void mensagemDoConsole();
    void meioFechadaEntrega();
    void ociosaFechadaPorTempo_data();
    void ociosaFechadaPorTempo();
    void excessoDeBytes();
    void muitasAoMesmoTempo();
    void conexoesLimitadas_data();
    void conexoesLimitadas();
    void inundacaoDeEnderecos();

    void anuncioEmOrdemUmaVez();
    void anuncioFilaCheia();
    void anuncioComLimiteDeTempo();
    void anuncioAvisaFalhas();
    void rajadaDeConexoesAnunciada();
    void avisoDoSomNaTela();

    void http_data();
    void http();
    void httpEventos();
    void httpParteDeCadaEndereco();
    void nenhumaChamadaAceitaSePerde();
    void httpLeitorLentoSolto();
    void httpInundacao();

    void registroDoDia();
    void registroSemDisco();
    void historicoVoltaAposReinicio();

    void terminaComSinal_data();
    void terminaComSinal();
};

void TestPainel::porExtenso_data()
{
    QTest::addColumn<qint64>("n");
    QTest::addColumn<QString>("palavras");
    const struct {
        qint64 n;
        const char* palavras;
    } casos[] = {
        {0, "zero"},
        {1, "um"},
        {10, "dez"},
        {14, "quatorze"},
        {16, "dezesseis"},
        {21, "vinte e um"},
        {42, "quarenta e dois"},
        {100, "cem"},
        {101, "cento e um"},
        {110, "cento e dez"},
        {200, "duzentos"},
        {999, "novecentos e noventa e nove"},
        {1000, "mil"},
        {1002, "mil e dois"},
        {1100, "mil e cem"},
        {1101, "mil cento e um"},
        {1200, "mil e duzentos"},
        {2345, "dois mil trezentos e quarenta e cinco"},
        {100001, "cem mil e um"},
        {123456, "cento e vinte e três mil quatrocentos e cinquenta e seis"},
        {1000000, "um milhão"},
        {1000100, "um milhão e cem"},
        {1200000, "um milhão e duzentos mil"},
        {2000001, "dois milhões e um"},
        {2147483647,
         "dois bilhões cento e quarenta e sete milhões quatrocentos e oitenta e três mil seiscentos e "
         "quarenta e sete"},
    };
    for (const auto& c : casos)
        QTest::newRow(qPrintable(QString::number(c.n))) << c.n << QString::fromUtf8(c.palavras);
}

void TestPainel::porExtenso()
{
    QFETCH(qint64, n);
    QTEST(numeroPorExtenso(n), "palavras");
}

// Ticket numbers restart with every queue type, so the type is said too: by
// the name the display's file gives it, or else letter by letter, since a
// lone E or A would be heard as a word.
void TestPainel::fala_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<QStringList>("nomes");
    QTest::addColumn<QString>("falado");
    const QStringList nenhum;
    const QStringList nomes{QStringLiteral("PREFERENCIAL=Preferencial"), QStringLiteral("con=Consulta"),
                            QStringLiteral("EX=Exames clínicos")};
    QTest::newRow("letters") << QByteArray("05003PRE") << nenhum
                             << QStringLiteral("Senha pê erre é três, guichê cinco");
    QTest::newRow("big numbers") << QByteArray("121002PRE") << nenhum
                                 << QStringLiteral("Senha pê erre é mil e dois, guichê doze");
    QTest::newRow("two letters") << QByteArray("12007EX") << nenhum
                                 << QStringLiteral("Senha é xis sete, guichê doze");
    QTest::newRow("every letter") << QByteArray("01001ABC") << nenhum
                                  << QStringLiteral("Senha á bê cê um, guichê um");
    QTest::newRow("accents and cedilla")
        << bytes("3031303031c9c7e3") << nenhum << QStringLiteral("Senha é cê cedilha á um, guichê um");
    QTest::newRow("digit and blank") << QByteArray("01002P 1") << nenhum
                                     << QStringLiteral("Senha pê um dois, guichê um");
    QTest::newRow("no nickname") << QByteArray("00000") << nenhum
                                 << QStringLiteral("Senha zero, guichê zero");
    QTest::newRow("only blanks") << QByteArray("01005   ") << nenhum
                                 << QStringLiteral("Senha cinco, guichê um");
    QTest::newRow("named, by the first three")
        << QByteArray("01003PRE") << nomes << QStringLiteral("Senha Preferencial três, guichê um");
    QTest::newRow("named, other case")
        << QByteArray("02003CON") << nomes << QStringLiteral("Senha Consulta três, guichê dois");
    QTest::newRow("named, short nickname")
        << QByteArray("02004EX") << nomes << QStringLiteral("Senha Exames clínicos quatro, guichê dois");
    QTest::newRow("names, not this one")
        << QByteArray("02004RET") << nomes << QStringLiteral("Senha erre é tê quatro, guichê dois");
    QTest::newRow("names, no nickname")
        << QByteArray("02004") << nomes << QStringLiteral("Senha quatro, guichê dois");
    QTest::newRow("not a call") << QByteArray("PRE") << nomes << QString();
}

void TestPainel::fala()
{
    QFETCH(QByteArray, entrada);
    QFETCH(QStringList, nomes);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile f(dir.filePath(QStringLiteral("painel.conf")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[tipos]\n" + nomes.join(QLatin1Char('\n')).toUtf8() + '\n');
    f.close();
    ConfiguracaoPainel c;
    QString erro;
    QVERIFY2(lerConfiguracao(f.fileName(), {}, c, erro), qPrintable(erro));
    MensagemPainel m = interpretarMensagem(entrada);
    m.nome = c.nomes.nome(m.tipo);
    QTEST(textoFalado(m), "falado");
    // The screen and the page show what is said: the name, or the nickname.
    QCOMPARE(tipoMostrado(m), m.nome.isEmpty() ? m.tipo : m.nome);
}

// painel.conf: what it sets, and the lines it refuses, by file and line.
void TestPainel::configuracao_data()
{
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<QString>("opcoes"); // name=value;... as read, or the error's end
    QTest::addColumn<bool>("valido");
    QTest::newRow("options, comments, sections twice")
        << QByteArray(
               "\xEF\xBB\xBF# comment\r\n; another\r\n\r\n[Painel]\r\nPort = 2412\r\n[tipos]\r\nPRE=P\r\n"
               "[painel]\r\nhttp=8080\r\nport=2413\r\n")
        << QStringLiteral("http=8080;port=2413") << true;
    QTest::newRow("before any section") << QByteArray("mute=sim\n") << QStringLiteral("mute=sim") << true;
    QTest::newRow("empty value kept")
        << QByteArray("[painel]\nlog-dir=\n") << QStringLiteral("log-dir=") << true;
    QTest::newRow("unknown option") << QByteArray("[painel]\nport=1\nprt=2\n")
                                    << QStringLiteral("linha 3: opção desconhecida: prt (veja painel --help)")
                                    << false;
    QTest::newRow("unknown section") << QByteArray("[painel]\n[cores]\n")
                                     << QStringLiteral(
                                            "linha 2: seção desconhecida [cores]; há [painel] e [tipos]")
                                     << false;
    QTest::newRow("no equals sign") << QByteArray("[tipos]\nPRE Preferencial\n")
                                    << QStringLiteral(
                                           "linha 2: esperava nome=valor, não \"PRE Preferencial\"")
                                    << false;
    QTest::newRow("unclosed section")
        << QByteArray("[tipos\n") << QStringLiteral("linha 1: seção sem o ']' do fim: [tipos") << false;
}

void TestPainel::configuracao()
{
    QFETCH(QByteArray, conteudo);
    QFETCH(QString, opcoes);
    QFETCH(bool, valido);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString arquivo = dir.filePath(QStringLiteral("painel.conf"));
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
    f.close();
    ConfiguracaoPainel c;
    QString erro;
    QCOMPARE(lerConfiguracao(arquivo,
                             {QStringLiteral("port"), QStringLiteral("http"), QStringLiteral("mute"),
                              QStringLiteral("log-dir")},
                             c, erro),
             valido);
    if (!valido) {
        QCOMPARE(erro, arquivo + QStringLiteral(", ") + opcoes);
        return;
    }
    QStringList lidas;
    for (auto it = c.opcoes.cbegin(); it != c.opcoes.cend(); ++it)
        lidas << it.key() + QLatin1Char('=') + it.value();
    QCOMPARE(lidas.join(QLatin1Char(';')), opcoes);
}

// The installed display is set up in its file alone: web page, log, names;
// the command line wins over the file.
void TestPainel::configuracaoNoProcesso()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    Programas prog;
    QVERIFY(prog.criar());
    const QString arquivo = dir.filePath(QStringLiteral("painel.conf"));
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[painel]\nport=1\nhttp=0\nhistory=1\nlog-dir=" +
            dir.filePath(QStringLiteral("registro")).toUtf8() + "\nplayer=" + prog.toque.toUtf8() +
            "\nspeech=" + prog.fala.toUtf8() + "\n[tipos]\nPRE=Preferencial\nCON=Consulta\n");
    f.close();
    // --port 0 from PainelProcesso beats port=1 of the file.
    PainelProcesso p({QStringLiteral("--config"), arquivo}, true);
    QVERIFY(p.porta());
    const quint16 http =
        quint16(p.linhaQueComeca(QStringLiteral("HTTP endereco=")).section(QLatin1Char('='), 2).toUInt());
    QVERIFY(http);
    QVERIFY(p.mandar("01003PRE"));
    QVERIFY(p.mandar("02003CON"));
    QTRY_VERIFY(pedir(http, "GET /estado HTTP/1.0\r\n\r\n").contains("\"nome\":\"Consulta\""));
    QVERIFY(
        pedir(http, "GET /estado HTTP/1.0\r\n\r\n").contains("\"nome\":\"Preferencial\",\"senha\":\"003\""));
    QTRY_COMPARE(prog.falas(), (QStringList{QStringLiteral("Senha Preferencial três, guichê um"),
                                            QStringLiteral("Senha Consulta três, guichê dois")}));
    QTRY_COMPARE(linhasDe(dir.filePath(QStringLiteral("registro/chamadas-%1.csv")
                                           .arg(QDate::currentDate().toString(Qt::ISODate))))
                     .size(),
                 3);
}

void TestPainel::valorRecusado_data()
{
    QTest::addColumn<QByteArray>("conteudo");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("erro"); // after "painel: " and, from the file, its name
    QTest::newRow("idle-timeout nan") << QByteArray("[painel]\nport=0\nidle-timeout=nan\n") << QStringList()
                                      << ", linha 3: valor inválido para idle-timeout: \"nan\" (espera "
                                         "segundos, mais de 0 e até 3600)";
    QTest::newRow("announce-timeout inf")
        << QByteArray("announce-timeout=inf\n") << QStringList()
        << ", linha 1: valor inválido para announce-timeout: \"inf\" (espera segundos, mais de 0 e até 600)";
    QTest::newRow("announce-timeout too long")
        << QByteArray("announce-timeout=601\n") << QStringList()
        << ", linha 1: valor inválido para announce-timeout: \"601\" (espera segundos, mais de 0 e até 600)";
    QTest::newRow("port out of range") << QByteArray("\n[painel]\nport=65536\n") << QStringList()
                                       << ", linha 3: valor inválido para port: \"65536\" (espera uma "
                                          "porta de 0 a 65535)";
    QTest::newRow("command line")
        << QByteArray() << QStringList{QStringLiteral("--idle-timeout"), QStringLiteral("-nan")}
        << "valor inválido para --idle-timeout: \"-nan\" (espera segundos, mais de 0 e até 3600)";
}

// A number the display cannot use stops it at the start, naming the option
// and where it was set, instead of a timer that never runs.
void TestPainel::valorRecusado()
{
    QFETCH(QByteArray, conteudo);
    QFETCH(QStringList, args);
    QFETCH(QString, erro);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString arquivo = dir.filePath(QStringLiteral("painel.conf"));
    QFile f(arquivo);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(conteudo);
    f.close();
    QProcess proc;
    proc.start(QStringLiteral(PAINEL_EXE),
               QStringList{QStringLiteral("--headless"), QStringLiteral("--config"), arquivo} + args);
    QVERIFY(proc.waitForFinished(10000));
    QCOMPARE(proc.exitCode(), 2);
    QCOMPARE(QString::fromUtf8(proc.readAllStandardError()).trimmed(),
             QStringLiteral("painel: ") + (args.isEmpty() ? arquivo : QString()) + erro);
}

// What the program prints for what a connection carried: the line is the
// contract with the console's end-to-end tests.
void TestPainel::recebe_data()
{
    QTest::addColumn<QByteArray>("entrada");
    QTest::addColumn<QString>("linha");
    QTest::newRow("call") << QByteArray("05042PRE")
                          << "CHAMADA guiche=05 senha=042 tipo=PRE bruto=05042PRE hex=3035303432505245";
    QTest::newRow("call, blanks escaped")
        << QByteArray("05042A B")
        << "CHAMADA guiche=05 senha=042 tipo=A\\x20B bruto=05042A\\x20B hex=3035303432412042";
    QTest::newRow("call, accented code")
        << bytes("3035303432c9c7c3")
        << QStringLiteral("CHAMADA guiche=05 senha=042 tipo=ÉÇÃ bruto=05042ÉÇÃ hex=3035303432c9c7c3");
    QTest::newRow("short code") << QByteArray("12007EX")
                                << "CHAMADA guiche=12 senha=007 tipo=EX bruto=12007EX hex=31323030374558";
    QTest::newRow("no code") << QByteArray("05042")
                             << "CHAMADA guiche=05 senha=042 tipo= bruto=05042 hex=3035303432";
    QTest::newRow("negative desk") << QByteArray("-01042PRE")
                                   << "MENSAGEM bruto=-01042PRE hex=2d3031303432505245";
    QTest::newRow("junk") << bytes("000a0d5c7f81a0ff")
                          << QStringLiteral(
                                 "MENSAGEM bruto=\\x00\\x0A\\x0D\\x5C\\x7F\\x81\\xA0ÿ hex=000a0d5c7f81a0ff");
    QTest::newRow("nothing sent") << QByteArray() << "VAZIA";
    QTest::newRow("at the cap") << QByteArray(256, 'A')
                                << "MENSAGEM bruto=" + QString(256, QLatin1Char('A')) +
                                       " hex=" + QString::fromLatin1(QByteArray(256, 'A').toHex());
    QTest::newRow("one past the cap") << QByteArray(257, 'A') << "REJEITADA motivo=tamanho limite=256";
}

void TestPainel::recebe()
{
    QFETCH(QByteArray, entrada);
    QFETCH(QString, linha);
    PainelProcesso p;
    QVERIFY(p.porta());
    QCOMPARE(p.enviar(entrada), linha);
    QVERIFY(p.atende());
}

// The bytes the console composes arrive as the call they name, whatever the
// size of the numbers and of the nickname.
void TestPainel::mensagemDoConsole_data()
{
    QTest::addColumn<QString>("guiche");
    QTest::addColumn<QVariant>("senha");
    QTest::addColumn<QVariant>("apelido");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("linha");
    QTest::newRow("usual") << "5" << QVariant(42) << QVariant(QStringLiteral("PREFERENCIAL")) << QStringList()
                           << "CHAMADA guiche=05 senha=042 tipo=PRE bruto=05042PRE hex=3035303432505245";
    QTest::newRow("no ticket, no type") << "3" << QVariant() << QVariant() << QStringList()
                                        << "CHAMADA guiche=03 senha=000 tipo= bruto=03000 hex=3033303030";
    QTest::newRow("ticket 12345")
        << "7" << QVariant(12345) << QVariant(QStringLiteral("EX")) << QStringList()
        << "CHAMADA guiche=07 senha=12345 tipo=EX bruto=0712345EX hex=303731323334354558";
    QTest::newRow("desk 120")
        << "120" << QVariant(42) << QVariant(QStringLiteral("CONSULTA"))
        << QStringList{QStringLiteral("--desk-digits"), QStringLiteral("3")}
        << "CHAMADA guiche=120 senha=042 tipo=CON bruto=120042CON hex=313230303432434f4e";
}

void TestPainel::mensagemDoConsole()
{
    QFETCH(QString, guiche);
    QFETCH(QVariant, senha);
    QFETCH(QVariant, apelido);
    QFETCH(QStringList, args);
    PainelProcesso p(args);
    QVERIFY(p.porta());
    QTEST(p.enviar(montarMensagem(guiche, senha, apelido)), "linha");
}

// A peer that stops sending but keeps its side open to read still ends its
// message: the panel must not wait for the idle timeout.
void TestPainel::meioFechadaEntrega()
{
    PainelProcesso p({QStringLiteral("--idle-timeout"), QStringLiteral("60")});
    auto s = p.conectar();
    QVERIFY(s);
    s->write("12345ABC");
    QVERIFY(s->waitForBytesWritten(5000));
    QCOMPARE(::shutdown(int(s->socketDescriptor()), SHUT_WR), 0);
    QCOMPARE(p.linha(),
             QStringLiteral("CHAMADA guiche=12 senha=345 tipo=ABC bruto=12345ABC hex=3132333435414243"));
    // The display closes its side once it has the message, in order: that
    // close is the station's only word that the call was taken.
    QVERIFY(s->state() == QAbstractSocket::UnconnectedState || s->waitForDisconnected(2000));
    QCOMPARE(s->error(), QAbstractSocket::RemoteHostClosedError);
    QVERIFY(p.atende());
}

void TestPainel::ociosaFechadaPorTempo_data()
{
    QTest::addColumn<QByteArray>("parcial");
    QTest::addColumn<QString>("linha");
    QTest::newRow("silent") << QByteArray() << "REJEITADA motivo=tempo bytes=0 hex=";
    QTest::newRow("stalled mid-message")
        << QByteArray("0504") << "REJEITADA motivo=tempo bytes=4 hex=30353034";
}

// A peer that never closes, whether it vanished or stalled, is dropped; what
// it sent is not taken for a call, and the panel goes on serving others.
void TestPainel::ociosaFechadaPorTempo()
{
    QFETCH(QByteArray, parcial);
    QFETCH(QString, linha);
    PainelProcesso p({QStringLiteral("--idle-timeout"), QStringLiteral("0.5")});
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
    PainelProcesso p;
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
    PainelProcesso p({QStringLiteral("--max-per-peer"), QString::number(n)});
    std::vector<std::unique_ptr<QTcpSocket>> socks;
    QStringList esperadas;
    for (int i = 0; i < n; ++i) {
        socks.push_back(p.conectar());
        QVERIFY(socks.back());
        const QByteArray m = montarMensagem(i, 100 + i, QStringLiteral("Q%1Z").arg(i % 10));
        esperadas << chamada(m);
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
    PainelProcesso p(args);
    std::vector<std::unique_ptr<QTcpSocket>> silenciosas;
    for (int i = 0; i < presas; ++i) {
        silenciosas.push_back(p.conectar());
        QVERIFY(silenciosas.back());
    }
    // Only a connection silent for a second gives way.
    QTest::qWait(1200);
    QCOMPARE(p.enviar("05042PRE"), QStringLiteral("REJEITADA motivo=excesso"));
    QCOMPARE(p.linha(),
             QStringLiteral("CHAMADA guiche=05 senha=042 tipo=PRE bruto=05042PRE hex=3035303432505245"));
    QTcpSocket& velha = *silenciosas.front();
    QVERIFY(velha.state() == QAbstractSocket::UnconnectedState || velha.waitForDisconnected(5000));

    silenciosas.back()->disconnectFromHost();
    QCOMPARE(p.linha(), QStringLiteral("VAZIA"));
    QVERIFY(p.atende());
}

// Hosts on many addresses, each holding a connection open and trickling a
// byte now and then, cannot keep a station out: a connection that has not
// ended its message within seconds gives its place to the call.
void TestPainel::inundacaoDeEnderecos()
{
    // Their idle time alone would hold the places for a minute.
    PainelProcesso p({QStringLiteral("--idle-timeout"), QStringLiteral("60")});
    QVERIFY(p.porta());
    std::vector<std::unique_ptr<QTcpSocket>> gotas;
    for (int i = 0; i < 250; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QVERIFY(s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(2 + i))));
        s->connectToHost(QHostAddress::LocalHost, p.porta());
        QVERIFY(s->waitForConnected(5000));
        gotas.push_back(std::move(s));
    }
    const auto gotejar = [&]() {
        for (const auto& s : gotas) {
            if (s->state() == QAbstractSocket::ConnectedState) {
                s->write("0");
                s->flush();
            }
        }
    };
    // The station's connection waits behind the flood's in the system's queue.
    const auto chamar = [&](const QByteArray& m) {
        auto estacao = p.conectar();
        if (!estacao)
            return QStringLiteral("<no connection>");
        estacao->write(m);
        estacao->flush();
        estacao->disconnectFromHost();
        QStringList outras;
        for (int i = 0; i < 100; ++i) {
            gotejar();
            const QString l = p.linha(300);
            if (l == chamada(m))
                return l;
            if (!l.isEmpty() && l != QLatin1String("REJEITADA motivo=excesso"))
                outras << l;
        }
        return outras.join(QLatin1Char('\n'));
    };
    for (const QByteArray& m : {QByteArray("05042PRE"), QByteArray("06043CON")})
        QCOMPARE(chamar(m), chamada(m));
}

// A burst is said whole and in order, one program at a time; a call repeated
// while it still waits is said once, but again once it was said.
void TestPainel::anuncioEmOrdemUmaVez()
{
    Programas prog;
    QVERIFY(prog.criar());
    auto a = std::make_unique<Anuncio>(Anuncio::Programas{prog.toque, {}, prog.fala});
    QSignalSpy pulada(a.get(), &Anuncio::pulada);
    QStringList esperadas;
    for (int i = 1; i <= 30; ++i) {
        const QByteArray m = montarMensagem(i % 7, 1000 + i, QStringLiteral("PRE"));
        a->anunciar(interpretarMensagem(m));
        a->anunciar(interpretarMensagem(m));
        a->anunciar(interpretarMensagem("no call"));
        esperadas << falado(m);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!a->ocupado(), 30000);
    a->anunciar(interpretarMensagem(montarMensagem(1, 1001, QStringLiteral("PRE"))));
    esperadas << falado(montarMensagem(1, 1001, QStringLiteral("PRE")));
    QTRY_VERIFY_WITH_TIMEOUT(!a->ocupado(), 10000);

    QCOMPARE(prog.falas(), esperadas);
    QCOMPARE(prog.toques().size(), esperadas.size());
    QVERIFY2(!prog.sobrepostos(), "two copies of a program ran at once");
    QCOMPARE(pulada.count(), 0);
    QVERIFY(a->avisoSom().isEmpty() && a->avisoFala().isEmpty());

    const QString som = prog.toques().constFirst();
    QVERIFY(QFile::exists(som));
    a.reset();
    QVERIFY2(!QFile::exists(som), qPrintable(som));
}

// Past the bound the oldest waiting calls are skipped, and said to be.
void TestPainel::anuncioFilaCheia()
{
    Programas prog;
    // The first chime holds until the test lets it go.
    QVERIFY(prog.criar("while [ ! -e \"$0.vai\" ]; do sleep 0.02; done\n", ""));
    Anuncio a(Anuncio::Programas{prog.toque, {}, prog.fala}, Anuncio::Limites{50, 60000});
    QSignalSpy pulada(&a, &Anuncio::pulada);
    auto msg = [](int i) { return montarMensagem(1, i, QStringLiteral("X")); };
    a.anunciar(interpretarMensagem(msg(0)));
    QTRY_COMPARE(prog.toques().size(), 1);
    for (int i = 1; i <= 55; ++i)
        a.anunciar(interpretarMensagem(msg(i)));
    QCOMPARE(a.aguardando(), 50);
    QCOMPARE(pulada.count(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(pulada[i][0].value<MensagemPainel>().bruto, msg(i + 1));

    QFile vai(prog.toque + QStringLiteral(".vai"));
    QVERIFY(vai.open(QIODevice::WriteOnly));
    vai.close();
    QTRY_VERIFY_WITH_TIMEOUT(!a.ocupado(), 30000);
    QStringList esperadas{falado(msg(0))};
    for (int i = 6; i <= 55; ++i)
        esperadas << falado(msg(i));
    QCOMPARE(prog.falas(), esperadas);
}

// A program that never ends is cut off: the call is still spoken after a
// stuck chime, the next call follows a stuck speech, and the screen is told.
void TestPainel::anuncioComLimiteDeTempo()
{
    Programas prog;
    QVERIFY(prog.criar("exec sleep 60\n", "[ -e \"$0.presa\" ] || { touch \"$0.presa\"; exec sleep 60; }\n"));
    Anuncio a(Anuncio::Programas{prog.toque, {}, prog.fala}, Anuncio::Limites{50, 1000});
    QSignalSpy som(&a, &Anuncio::avisoSomMudou);
    a.anunciar(interpretarMensagem("01001A"));
    a.anunciar(interpretarMensagem("02002B"));
    QTRY_VERIFY_WITH_TIMEOUT(!a.ocupado(), 10000);
    QCOMPARE(prog.falas(), (QStringList{falado("01001A"), falado("02002B")}));
    QCOMPARE(som.count(), 1);
    QCOMPARE(a.avisoSom(), QStringLiteral("Sem som de chamada: toque não terminou em 1 s"));
    QVERIFY(a.avisoFala().isEmpty()); // the second speech ended well
}

void TestPainel::anuncioAvisaFalhas()
{
    Programas prog;
    QVERIFY(prog.criar("", "[ -e \"$0.falhou\" ] || { touch \"$0.falhou\"; exit 3; }\n"));
    const QString ausente = prog.dir.filePath(QStringLiteral("nao-existe"));
    Anuncio a(Anuncio::Programas{ausente, {}, prog.fala});
    QSignalSpy fala(&a, &Anuncio::avisoFalaMudou);
    a.anunciar(interpretarMensagem("01001A"));
    QTRY_VERIFY(!a.ocupado());
    QCOMPARE(a.avisoSom(), QStringLiteral("Sem som de chamada: nao-existe não encontrado"));
    QCOMPARE(a.avisoFala(), QStringLiteral("Sem voz: fala falhou (código 3)"));
    a.anunciar(interpretarMensagem("02002B"));
    QTRY_VERIFY(!a.ocupado());
    QVERIFY(a.avisoFala().isEmpty());
    QCOMPARE(fala.count(), 2);
    QCOMPARE(prog.falas().size(), 2);

    Anuncio semNada(Anuncio::Programas{});
    QVERIFY(semNada.avisoSom().startsWith(QLatin1String("Sem som de chamada: nenhum tocador")));
    QVERIFY(semNada.avisoFala().startsWith(QLatin1String("Sem voz:")));
}

// Many calls at once over their own connections, all from one address and
// more than its share of places: the display, with its window, takes them
// all and says every call once, in the order it received them.
void TestPainel::rajadaDeConexoesAnunciada()
{
    Programas prog;
    QVERIFY(prog.criar());
    constexpr int n = 40;
    PainelProcesso p(prog.args(), true);
    QVERIFY(p.porta());
    std::vector<std::unique_ptr<QTcpSocket>> socks;
    for (int i = 0; i < n; ++i) {
        socks.push_back(p.conectar());
        QVERIFY(socks.back());
    }
    for (int i = 0; i < n; ++i) {
        socks[size_t(i)]->write(montarMensagem(i + 1, 990 + i, QStringLiteral("NOR")));
        socks[size_t(i)]->flush();
        socks[size_t(i)]->disconnectFromHost();
    }
    QStringList esperadas;
    for (int i = 0; i < n; ++i) {
        const QString l = p.linhaQueComeca(QStringLiteral("CHAMADA "));
        QVERIFY2(!l.isEmpty(), qPrintable(QStringLiteral("only %1 calls").arg(i)));
        esperadas << falado(
            l.section(QStringLiteral("bruto="), 1).section(QLatin1Char(' '), 0, 0).toLatin1());
    }
    QTRY_COMPARE_WITH_TIMEOUT(prog.falas().size(), n, 30000);
    QCOMPARE(prog.falas(), esperadas);
    QVERIFY(!prog.sobrepostos());
    QVERIFY(p.vivo());
}

void TestPainel::http_data()
{
    QTest::addColumn<QByteArray>("pedido");
    QTest::addColumn<QByteArray>("status");
    QTest::addColumn<QByteArray>("contem");
    const QByteArray host = "Host: painel\r\n\r\n";
    QTest::newRow("page") << "GET / HTTP/1.1\r\n" + host << QByteArray("200 OK")
                          << QByteArray("<title>Painel de Chamada</title>");
    QTest::newRow("page, query") << "GET /?tv=1 HTTP/1.1\r\n" + host << QByteArray("200 OK")
                                 << QByteArray("EventSource");
    QTest::newRow("page, HTTP/1.0") << QByteArray("GET /index.html HTTP/1.0\r\n\r\n") << QByteArray("200 OK")
                                    << QByteArray("</html>");
    QTest::newRow("state") << "GET /estado HTTP/1.1\r\n" + host << QByteArray("200 OK")
                           << QByteArray("\"senha\":\"042\"");
    QTest::newRow("head") << "HEAD / HTTP/1.1\r\n" + host << QByteArray("200 OK")
                          << QByteArray("Content-Length: ");
    QTest::newRow("unknown path") << "GET /admin HTTP/1.1\r\n" + host << QByteArray("404 Not Found")
                                  << QByteArray();
    QTest::newRow("path outside") << "GET /../etc/passwd HTTP/1.1\r\n" + host << QByteArray("404 Not Found")
                                  << QByteArray();
    QTest::newRow("post") << "POST / HTTP/1.1\r\nContent-Length: 8\r\n" + host + "05042PRE"
                          << QByteArray("405 Method Not Allowed") << QByteArray("Allow: GET, HEAD");
    QTest::newRow("junk") << QByteArray("\x16\x03\x01\x02\x00\r\n\r\n", 9) << QByteArray("400 Bad Request")
                          << QByteArray();
    QTest::newRow("no version") << QByteArray("GET /\r\n\r\n") << QByteArray("400 Bad Request")
                                << QByteArray();
    QTest::newRow("HTTP/2") << "GET / HTTP/2.0\r\n" + host << QByteArray("400 Bad Request") << QByteArray();
    QTest::newRow("no host") << QByteArray("GET / HTTP/1.1\r\n\r\n") << QByteArray("400 Bad Request")
                             << QByteArray();
    QTest::newRow("bad header") << "GET / HTTP/1.1\r\nnocolon\r\n" + host << QByteArray("400 Bad Request")
                                << QByteArray();
    QTest::newRow("absolute target") << "GET http://painel/ HTTP/1.1\r\n" + host
                                     << QByteArray("400 Bad Request") << QByteArray();
    QTest::newRow("head too large") << "GET / HTTP/1.1\r\nX: " + QByteArray(9000, 'a') + "\r\n" + host
                                    << QByteArray("431 Request Header Fields Too Large") << QByteArray();
    // Answered at once, not after the time a head has.
    QTest::newRow("bare line feeds") << QByteArray("GET / HTTP/1.1\nHost: painel\n\n")
                                     << QByteArray("400 Bad Request") << QByteArray();
    QTest::newRow("one bare line feed") << QByteArray("GET / HTTP/1.1\r\nHost: painel\n\r\n")
                                        << QByteArray("400 Bad Request") << QByteArray();
}

// The page side answers plainly whatever it is sent, and the stations' side
// is served all the while.
void TestPainel::http()
{
    QFETCH(QByteArray, pedido);
    QFETCH(QByteArray, status);
    QFETCH(QByteArray, contem);
    PainelProcesso p({QStringLiteral("--http"), QStringLiteral("0")});
    QVERIFY(p.portaHttp());
    QVERIFY(p.atende());
    const QByteArray resposta = pedir(p.portaHttp(), pedido);
    QVERIFY2(resposta.startsWith("HTTP/1.1 " + status + "\r\n"), resposta.left(200).constData());
    QVERIFY2(resposta.contains(contem), resposta.left(400).constData());
    QVERIFY(resposta.contains("X-Content-Type-Options: nosniff\r\n"));
    QVERIFY(p.atende());
}

// A reader of the event stream gets the recent calls first, then each call
// as it comes, numbered so that a reconnecting page knows what it has.
void TestPainel::httpEventos()
{
    PainelProcesso p(
        {QStringLiteral("--http"), QStringLiteral("0"), QStringLiteral("--history"), QStringLiteral("2")});
    QVERIFY(p.portaHttp());
    for (const char* m : {"01001A", "02002B", "03003C", "04004D"})
        QVERIFY(!p.enviar(m).isEmpty());
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, p.portaHttp());
    QVERIFY(s.waitForConnected(5000));
    s.write("GET /eventos HTTP/1.1\r\nHost: painel\r\nAccept: text/event-stream\r\n\r\n");
    QByteArray recebido;
    auto esperar = [&](const QByteArray& trecho) {
        QDeadlineTimer prazo(5000);
        while (!recebido.contains(trecho) && !prazo.hasExpired() &&
               s.state() == QAbstractSocket::ConnectedState) {
            s.waitForReadyRead(100);
            recebido += s.readAll();
        }
        return recebido.contains(trecho);
    };
    QVERIFY(esperar("event: estado\ndata: {") && esperar("}\n\n"));
    QVERIFY(recebido.startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream"));
    const QString estado = QString::fromUtf8(recebido)
                               .section(QStringLiteral("event: estado\ndata: "), 1)
                               .section(QLatin1Char('\n'), 0, 0);
    QVERIFY2(!estado.contains(QLatin1String("\"senha\":\"001\"")) &&
                 estado.contains(QLatin1String("\"senha\":\"002\"")) &&
                 estado.contains(QLatin1String("\"senha\":\"004\"")) &&
                 estado.contains(QLatin1String("\"limite\":2")),
             qPrintable(estado));
    QVERIFY(!p.enviar("121002PRE").isEmpty());
    QVERIFY(esperar("id: 5\nevent: chamada\ndata: {"));
    QVERIFY(esperar("\"falado\":\"Senha pê erre é mil e dois, guichê doze\""));
    QVERIFY(p.atende());
}

// One address cannot take the page away from the others: sockets that
// trickle their request hold only that address's share of the places and are
// closed when their time is up; open streams have a share per address too.
void TestPainel::httpParteDeCadaEndereco()
{
    PainelProcesso p({QStringLiteral("--http"), QStringLiteral("0")});
    QVERIFY(p.portaHttp());
    const auto de = [&](const char* origem) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(QString::fromLatin1(origem)));
        s->connectToHost(QHostAddress::LocalHost, p.portaHttp());
        return s->waitForConnected(5000) ? std::move(s) : nullptr;
    };
    const auto resposta = [](QTcpSocket& s) {
        QByteArray r;
        QDeadlineTimer prazo(5000);
        while (!r.contains("\r\n\r\n") && !prazo.hasExpired() && s.state() == QAbstractSocket::ConnectedState)
            if (s.waitForReadyRead(100))
                r += s.readAll();
        return r + s.readAll();
    };
    std::vector<std::unique_ptr<QTcpSocket>> lentos;
    for (int i = 0; i < 40; ++i) {
        lentos.push_back(de("127.0.0.2"));
        QVERIFY(lentos.back());
        lentos.back()->write("G");
        lentos.back()->flush();
    }
    QVERIFY(p.atende());
    for (const char* origem : {"127.0.0.3", "127.0.0.4"}) {
        auto s = de(origem);
        QVERIFY(s);
        s->write("GET /estado HTTP/1.1\r\nHost: painel\r\n\r\n");
        QVERIFY2(resposta(*s).startsWith("HTTP/1.1 200 OK"), origem);
    }
    // Past its share, the slow address is told so at once.
    auto mais = de("127.0.0.2");
    QVERIFY(mais);
    QVERIFY(resposta(*mais).startsWith("HTTP/1.1 503 "));
    // A request still being sent after its time is closed.
    QTRY_VERIFY_WITH_TIMEOUT(
        std::all_of(lentos.begin(), lentos.end(),
                    [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; }),
        10000);

    std::vector<std::unique_ptr<QTcpSocket>> fluxos;
    const auto fluxo = [&](const char* origem) {
        fluxos.push_back(de(origem));
        if (!fluxos.back())
            return QByteArray();
        fluxos.back()->write("GET /eventos HTTP/1.1\r\nHost: painel\r\n\r\n");
        return resposta(*fluxos.back());
    };
    for (int i = 0; i < 8; ++i)
        QVERIFY(fluxo("127.0.0.5").startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream"));
    QVERIFY(fluxo("127.0.0.5").startsWith("HTTP/1.1 503 "));
    QVERIFY(fluxo("127.0.0.6").startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream"));
    QVERIFY(p.atende());
}

// With every place taken by connections that keep sending, newcomers wait in
// the system's queue: the stations see a slow panel, and every call they got
// through arrives.
void TestPainel::nenhumaChamadaAceitaSePerde()
{
    PainelProcesso p({QStringLiteral("--max-connections"), QStringLiteral("20")});
    QVERIFY(p.porta());
    std::vector<std::unique_ptr<QTcpSocket>> gotas;
    for (int i = 0; i < 20; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        s->bind(QHostAddress(QStringLiteral("127.0.0.%1").arg(10 + i / 2)));
        s->connectToHost(QHostAddress::LocalHost, p.porta());
        QVERIFY(s->waitForConnected(5000));
        gotas.push_back(std::move(s));
    }
    const auto pingar = [&]() {
        for (const auto& s : gotas) {
            s->write("x");
            s->flush();
        }
    };
    // Never silent for the second that would let one give way.
    for (int i = 0; i < 6; ++i) {
        pingar();
        QTest::qWait(200);
    }
    QStringList esperadas;
    for (int i = 0; i < 10; ++i) {
        const QByteArray m = montarMensagem(i + 1, 200 + i, QStringLiteral("PRE"));
        QVERIFY(p.mandar(m));
        esperadas << chamada(m);
        pingar();
    }
    for (int i = 0; i < 5; ++i) {
        pingar();
        QTest::qWait(200);
    }
    for (const auto& s : gotas)
        s->disconnectFromHost();
    // The calls, and what the trickling connections had sent once they closed.
    QStringList recebidas;
    int outras = 0;
    for (QString l = p.linha(); !l.isEmpty(); l = p.linha(3000)) {
        QVERIFY2(!l.startsWith(QLatin1String("REJEITADA")), qPrintable(l));
        if (l.startsWith(QLatin1String("CHAMADA")))
            recebidas << l;
        else
            ++outras;
        if (recebidas.size() == esperadas.size() && outras == int(gotas.size()))
            break;
    }
    recebidas.sort();
    esperadas.sort();
    QCOMPARE(recebidas, esperadas);
    QCOMPARE(outras, int(gotas.size()));
    QVERIFY(p.atende());
}

// A browser that stops reading its stream is let go once what waits for it
// passes the bound, instead of the display holding every call for it.
void TestPainel::httpLeitorLentoSolto()
{
    ServidorWeb::Limites l;
    l.pendente = 64 * 1024;
    ServidorWeb web(l);
    QVERIFY(web.ouvir(QHostAddress::LocalHost, 0));
    QTcpSocket lento;
    lento.setReadBufferSize(1024);
    lento.connectToHost(QHostAddress::LocalHost, web.porta());
    QVERIFY(lento.waitForConnected(5000));
    lento.write("GET /eventos HTTP/1.1\r\nHost: painel\r\n\r\n");
    QTRY_VERIFY(lento.bytesAvailable() > 0);
    const MensagemPainel m = interpretarMensagem("05042PRE");
    // Far more than the system's socket buffers take.
    for (int i = 0; i < 200000 && lento.state() == QAbstractSocket::ConnectedState; ++i) {
        web.publicar(m, QDateTime::currentDateTime());
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
    }
    QTRY_VERIFY_WITH_TIMEOUT((lento.readAll(), lento.state() == QAbstractSocket::UnconnectedState), 10000);
}

// Many addresses holding the page's places, with requests they never finish
// and streams they never read, cannot keep a browser out: the oldest request
// still coming gives way to a new one, a stream whose reader is behind to a
// new stream, and one behind past the bound is let go.
void TestPainel::httpInundacao()
{
    PainelProcesso p({QStringLiteral("--http"), QStringLiteral("0")});
    QVERIFY(p.portaHttp());
    std::vector<int> fds;
    const auto fim = qScopeGuard([&] {
        for (const int fd : fds)
            ::close(fd);
    });
    // A small receive buffer stands for any reader's: once full, the
    // display holds what the reader does not take.
    const auto de = [&](const QByteArray& origem, const QByteArray& pedido, int recepcao = 0) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return false;
        fds.push_back(fd);
        if (recepcao && ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &recepcao, sizeof recepcao) != 0)
            return false;
        sockaddr_in a{};
        a.sin_family = AF_INET;
        ::inet_pton(AF_INET, origem.constData(), &a.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            return false;
        a.sin_port = htons(p.portaHttp());
        ::inet_pton(AF_INET, "127.0.0.1", &a.sin_addr);
        return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
               ::send(fd, pedido.constData(), size_t(pedido.size()), MSG_NOSIGNAL) == pedido.size();
    };
    for (int i = 0; i < 20 * 8; ++i)
        QVERIFY(de("127.0.1." + QByteArray::number(1 + i / 8), "GET / HTTP/1.1\r\nHost: painel\r\n"));
    const QByteArray pagina = pedir(p.portaHttp(), "GET / HTTP/1.1\r\nHost: painel\r\n\r\n");
    QVERIFY2(pagina.startsWith("HTTP/1.1 200 OK"), pagina.left(200).constData());

    const size_t lentos = fds.size();
    for (int i = 0; i < 6 * 8; ++i)
        QVERIFY(de("127.0.2." + QByteArray::number(1 + i / 8),
                   "GET /eventos HTTP/1.1\r\nHost: painel\r\n\r\n", 4096));
    const QByteArray mensagem = "05042PRE" + QByteArray(240, 'A');
    const auto publicar = [&]() { return p.enviar(mensagem).startsWith(QLatin1String("MENSAGEM ")); };
    const auto fluxo = [&]() {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, p.portaHttp());
        if (!s.waitForConnected(5000))
            return QByteArray();
        s.write("GET /eventos HTTP/1.1\r\nHost: painel\r\n\r\n");
        QByteArray r;
        while (!r.contains("\r\n\r\n") && s.waitForReadyRead(5000))
            r += s.readAll();
        return r;
    };
    bool entrou = false;
    for (int i = 0; i < 400 && !entrou; ++i) {
        QVERIFY(publicar());
        entrou = fluxo().startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream");
    }
    QVERIFY(entrou);

    const auto soltos = [&]() {
        return std::all_of(fds.begin() + qsizetype(lentos), fds.end(), [](int fd) {
            pollfd f{fd, POLLRDHUP, 0};
            return ::poll(&f, 1, 0) == 1 && (f.revents & (POLLRDHUP | POLLHUP | POLLERR));
        });
    };
    for (int i = 0; i < 2000 && !soltos(); ++i)
        QVERIFY(publicar());
    QVERIFY(soltos());
    QVERIFY(fluxo().startsWith("HTTP/1.1 200 OK\r\nContent-Type: text/event-stream"));
    QVERIFY(p.atende());
}

// The display tells its screen (and its output) when the room cannot hear:
// a speech program that is not there, found at the first call.
void TestPainel::avisoDoSomNaTela()
{
    Programas prog;
    QVERIFY(prog.criar());
    PainelProcesso p({QStringLiteral("--player"), prog.toque, QStringLiteral("--speech"),
                      prog.dir.filePath(QStringLiteral("nao-existe"))},
                     true);
    QVERIFY(p.mandar("05042PRE"));
    QCOMPARE(p.linhaQueComeca(QStringLiteral("AVISO ")),
             QStringLiteral("AVISO origem=fala texto=Sem\\x20voz:\\x20nao-existe\\x20não\\x20encontrado"));
    QTRY_COMPARE(prog.toques().size(), 1);
}

void TestPainel::registroDoDia()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString pasta = dir.filePath(QStringLiteral("registro"));
    PainelProcesso p({QStringLiteral("--log-dir"), pasta});
    QVERIFY(p.porta());
    QVERIFY(p.mandar(bytes("3035303432c9c7c3")));
    QVERIFY(p.mandar("a, \"b\""));
    QVERIFY(p.mandar(QByteArray()));
    QVERIFY(p.mandar("12007EX"));
    for (int i = 0; i < 4; ++i)
        QVERIFY(!p.linha().isEmpty());
    const QString arquivo = QDir(pasta).filePath(
        QStringLiteral("chamadas-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
    QStringList linhas;
    auto ler = [&]() {
        QFile f(arquivo);
        const QByteArray b = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        // A byte order mark first, for the spreadsheets.
        linhas = b.startsWith("\xEF\xBB\xBF") ? QString::fromUtf8(b.mid(3)).split(QStringLiteral("\r\n"))
                                              : QStringList();
        return linhas.size();
    };
    QTRY_COMPARE(ler(), 5);
    QCOMPARE(linhas.takeLast(), QString());
    QCOMPARE(linhas[0], QStringLiteral("data_hora,endereco,guiche,senha,tipo,mensagem,hex"));
    QRegularExpression hora(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,127\\.0\\.0\\.1,"));
    for (int i = 1; i < 4; ++i)
        QVERIFY2(hora.match(linhas[i]).hasMatch(), qPrintable(linhas[i]));
    QCOMPARE(linhas[1].section(QLatin1Char(','), 2), QStringLiteral("05,042,ÉÇÃ,05042ÉÇÃ,3035303432c9c7c3"));
    QCOMPARE(linhas[2].section(QLatin1Char(','), 2), QStringLiteral(",,,\"a, \"\"b\"\"\",612c20226222"));
    QCOMPARE(linhas[3].section(QLatin1Char(','), 2), QStringLiteral("12,007,EX,12007EX,31323030374558"));
}

// The day's file lands on a full disk: said once, and the calls go on.
void TestPainel::registroSemDisco()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QFile::link(
        QStringLiteral("/dev/full"),
        dir.filePath(QStringLiteral("chamadas-%1.csv").arg(QDate::currentDate().toString(Qt::ISODate)))));
    PainelProcesso p({QStringLiteral("--log-dir"), dir.path()});
    QVERIFY(p.porta());
    QCOMPARE(p.enviar("05042PRE"), chamada("05042PRE"));
    const QString aviso = p.linha();
    QVERIFY2(
        aviso.startsWith(QLatin1String("AVISO origem=registro texto=O\\x20registro\\x20das\\x20chamadas")),
        qPrintable(aviso));
    QCOMPARE(p.enviar("06043PRE"), chamada("06043PRE"));
    QCOMPARE(p.enviar("07044PRE"), chamada("07044PRE"));
    QCOMPARE(p.linha(500), QString());
}

// Restarted, the display shows again what the day's log holds, on its page
// too, in the order it came; the new calls follow.
void TestPainel::historicoVoltaAposReinicio()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList args{QStringLiteral("--log-dir"), dir.path(),
                           QStringLiteral("--http"),    QStringLiteral("0"),
                           QStringLiteral("--history"), QStringLiteral("2")};
    {
        PainelProcesso p(args);
        QVERIFY(p.porta());
        for (const char* m : {"01001A", "02002B", "fora, do padr\xe3o", "04004D"})
            QVERIFY(!p.enviar(m).isEmpty());
        // Stopped as a session stops it: what came is all written.
        QCOMPARE(::kill(pid_t(p.processo().processId()), SIGTERM), 0);
        QVERIFY(p.processo().waitForFinished(5000));
    }
    PainelProcesso p(args);
    QVERIFY(p.portaHttp());
    QVERIFY(!p.enviar("05005E").isEmpty());
    QTRY_VERIFY(!pedir(p.portaHttp(), "GET /estado HTTP/1.0\r\n\r\n").isEmpty());
    const QByteArray estado = pedir(p.portaHttp(), "GET /estado HTTP/1.0\r\n\r\n");
    const qsizetype padrao = estado.indexOf("\"texto\":\"fora, do padrão\""),
                    d = estado.indexOf("\"senha\":\"004\""), e = estado.indexOf("\"senha\":\"005\"");
    QVERIFY2(!estado.contains("\"senha\":\"002\"") && padrao > 0 && padrao < d && d < e, estado.constData());
}

void TestPainel::terminaComSinal_data()
{
    QTest::addColumn<int>("sinal");
    QTest::addColumn<bool>("tela");
    QTest::newRow("SIGTERM, headless") << int(SIGTERM) << false;
    QTest::newRow("SIGINT, headless") << int(SIGINT) << false;
    QTest::newRow("SIGTERM, window announcing") << int(SIGTERM) << true;
    QTest::newRow("SIGINT, window announcing") << int(SIGINT) << true;
    QTest::newRow("SIGHUP, window announcing") << int(SIGHUP) << true;
}

// Stopped by the session or by systemd, the display ends as when its window
// is closed: exit status 0, and no program of its left behind.
void TestPainel::terminaComSinal()
{
    QFETCH(int, sinal);
    QFETCH(bool, tela);
    Programas prog;
    QVERIFY(prog.criar("echo $$ > \"$0.pid\"\nexec sleep 60\n"));
    // The programs named the way a site's session would name them.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("PAINEL_PLAYER"), prog.toque);
    env.insert(QStringLiteral("PAINEL_FALA"), prog.fala);
    // Where the chime's file is made: nothing of it may stay behind.
    QTemporaryDir tmp;
    env.insert(QStringLiteral("TMPDIR"), tmp.path());
    PainelProcesso p({QStringLiteral("--http"), QStringLiteral("0")}, tela, env);
    QVERIFY(p.porta());
    QVERIFY(p.mandar("05042PRE"));
    QString pid;
    if (tela) {
        QTRY_VERIFY(QFile::exists(prog.toque + QStringLiteral(".pid")));
        QTRY_VERIFY(!(pid = linhasDe(prog.toque + QStringLiteral(".pid")).value(0)).isEmpty());
    }
    QCOMPARE(::kill(pid_t(p.processo().processId()), sinal), 0);
    QVERIFY(p.processo().waitForFinished(5000));
    QCOMPARE(p.processo().exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.processo().exitCode(), 0);
    if (tela)
        QVERIFY2(::kill(pid_t(pid.toInt()), 0) != 0, "the player outlived the display");
    QCOMPARE(QDir(tmp.path()).entryList({QStringLiteral("painel-chamada-*")}, QDir::Files), QStringList());
}

QTEST_GUILESS_MAIN(TestPainel)
#include "tst_painel.moc"
