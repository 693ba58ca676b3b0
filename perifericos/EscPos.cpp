#include "perifericos/EscPos.h"

#include "base/Cp1252.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <linux/lp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace escpos {
namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char DLE = 0x10;
constexpr char EOT = 0x04;
constexpr int kPortaPadrao = 9100;
// A printer answers its status at once, even offline or out of paper.
constexpr int kRespostaEstadoMs = 1500;

QByteArray bytes(std::initializer_list<int> valores)
{
    QByteArray b;
    for (int v : valores)
        b += char(v);
    return b;
}

// Text from the configuration and the database goes out as printable bytes
// only: a control byte in a clinic's name must not become a command.
QByteArray textoImprimivel(const QString& s)
{
    QByteArray b = cp1252::encode(s);
    for (char& c : b)
        if (uchar(c) < 0x20 || uchar(c) == 0x7F)
            c = ' ';
    return b;
}

QByteArray linha(const QString& s)
{
    return textoImprimivel(s) + '\n';
}

QByteArray tamanho(int vezes) // 1..8, width and height alike
{
    const char n = char(((vezes - 1) << 4) | (vezes - 1));
    return bytes({GS, '!'}) + n;
}

QByteArray negrito(bool sim)
{
    return bytes({ESC, 'E', char(sim ? 1 : 0)});
}

struct Destino {
    bool dispositivo = false;
    QString host;
    quint16 porta = kPortaPadrao;
    QString erro;
};

Destino destino(const QString& endereco)
{
    Destino d;
    if (endereco.startsWith(u'/')) {
        d.dispositivo = true;
        d.host = endereco;
        return d;
    }
    d.host = endereco;
    // "[v6]:port", "host:port" or a host alone.
    const qsizetype doisPontos = endereco.lastIndexOf(u':');
    if (doisPontos > 0 && endereco.count(u':') == 1) {
        bool ok = false;
        const uint p = endereco.mid(doisPontos + 1).toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            d.erro = QStringLiteral("porta inválida em \"%1\"").arg(endereco);
        d.porta = quint16(p);
        d.host = endereco.left(doisPontos);
    }
    if (d.host.isEmpty())
        d.erro = QStringLiteral("endereço da impressora vazio");
    return d;
}

QString onde(const Destino& d)
{
    return d.dispositivo ? d.host : QStringLiteral("%1:%2").arg(d.host).arg(d.porta);
}

// What the reception reads on the screen: the cause, then what to do. The
// address and the system's words go to the log (Resultado::aviso).
QString recepcaoSemConexao()
{
    return QStringLiteral("a impressora não atende na rede: verifique se está ligada e com o cabo de rede "
                          "conectado");
}
QString recepcaoNaoResponde()
{
    return QStringLiteral("a impressora não responde: verifique se está ligada e com papel");
}
QString recepcaoInterrompeu()
{
    return QStringLiteral("a impressora parou no meio da senha: verifique o papel e, se não voltar, desligue "
                          "e ligue a impressora");
}
QString recepcaoEndereco()
{
    return QStringLiteral("o endereço da impressora na configuração do totem está errado: chame o "
                          "administrador");
}

Resultado falha(QString aviso, QString recepcao)
{
    return {false, std::move(aviso), std::move(recepcao)};
}

// The printer's two status bytes, as they answer pedidoEstado().
struct Estado {
    int printer = -1;
    int papel = -1;
    bool cortada = false; // the connection ended before both came
    bool respondeu() const { return printer >= 0 && papel >= 0; }
};

// Up to two status bytes, in the order asked, within `prazo`.
Estado lerEstado(QTcpSocket& s, const QDeadlineTimer& prazo)
{
    QByteArray lido;
    while (lido.size() < 2 && !prazo.hasExpired()) {
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(int(qMax<qint64>(1, prazo.remainingTime()))))
            break;
        lido += s.read(2 - lido.size());
    }
    Estado e;
    e.printer = lido.size() > 0 ? uchar(lido[0]) : -1;
    e.papel = lido.size() > 1 ? uchar(lido[1]) : -1;
    e.cortada = !e.respondeu() && s.state() != QAbstractSocket::ConnectedState;
    return e;
}

bool valido(int b)
{
    // Every status byte has bits 1 and 4 set and bits 0 and 7 clear; another
    // answer is no status.
    return b >= 0 && (b & 0x93) == 0x12;
}

// What the status says: `impresso` false when the printer cannot print now.
Resultado doEstado(const Estado& e)
{
    const QString aviso = avisoDoEstado(e.printer, e.papel);
    if (valido(e.papel) && (e.papel & 0x60) == 0x60)
        return falha(aviso, QStringLiteral("a impressora está sem papel: coloque uma bobina nova"));
    if (valido(e.printer) && (e.printer & 0x08))
        return falha(aviso, QStringLiteral("a impressora está com a tampa aberta ou fora de linha: feche a "
                                           "tampa e confira o papel"));
    if (valido(e.papel) && (e.papel & 0x0C) == 0x0C)
        return {true, aviso,
                QStringLiteral("o papel da impressora está acabando: tenha uma bobina nova à mão")};
    return {true, QString(), QString()};
}

// A ticket counts as printed only when the printer answered the status asked
// after it: the printer reads its bytes in order, so the answer says the whole
// ticket went in. Bytes merely written are in the kernel's buffers, which a
// printer that has stopped reading, or that resets halfway, never empties.
Resultado porTcp(const Destino& d, const QByteArray* dados, int limiteMs)
{
    QTcpSocket s;
    const QDeadlineTimer prazo(limiteMs);
    s.connectToHost(d.host, d.porta);
    if (!s.waitForConnected(int(qMin<qint64>(3000, qMax<qint64>(1, prazo.remainingTime())))))
        return falha(QStringLiteral("a impressora não responde em %1: %2").arg(onde(d), s.errorString()),
                     recepcaoSemConexao());
    s.write(pedidoEstado());
    // A printer that does not answer now is not sent the ticket: it would
    // print it when it wakes, in front of whoever comes next.
    const Estado antes =
        lerEstado(s, QDeadlineTimer(qMin<qint64>(kRespostaEstadoMs, qMax<qint64>(1, prazo.remainingTime()))));
    if (!antes.respondeu())
        return antes.cortada
                   ? falha(QStringLiteral("a impressora em %1 fechou a conexão sem responder ao pedido de "
                                          "estado: %2")
                               .arg(onde(d), s.errorString()),
                           recepcaoNaoResponde())
                   : falha(QStringLiteral("a impressora em %1 aceita a conexão mas não responde ao pedido "
                                          "de estado (DLE EOT) em %2 ms")
                               .arg(onde(d))
                               .arg(kRespostaEstadoMs),
                           recepcaoNaoResponde());
    const Resultado estado = doEstado(antes);
    if (!dados || !estado.impresso)
        return estado;
    s.write(*dados + pedidoEstado());
    const Estado depois = lerEstado(s, prazo);
    if (!depois.respondeu()) {
        if (depois.cortada)
            return falha(
                QStringLiteral("a impressora em %1 cortou a conexão antes de receber a senha inteira: "
                               "%2")
                    .arg(onde(d), s.errorString()),
                recepcaoInterrompeu());
        return falha(QStringLiteral("a impressora em %1 não confirmou a senha em %2 ms (parou de ler ou não "
                                    "responde ao pedido de estado depois do trabalho)")
                         .arg(onde(d))
                         .arg(limiteMs),
                     recepcaoNaoResponde());
    }
    s.disconnectFromHost();
    if (s.state() != QAbstractSocket::UnconnectedState)
        s.waitForDisconnected(int(qMin<qint64>(500, qMax<qint64>(1, prazo.remainingTime()))));
    // Out of paper in the middle of the ticket: its end did not come out.
    return doEstado(depois);
}

// The status byte of a USB printer (the usblp driver's LPGETSTATUS): empty
// when fine, the problem otherwise; a device or file that has no such
// status says nothing.
Resultado estadoDoDispositivo(int fd, const QString& caminho)
{
    int st = 0;
    if (::ioctl(fd, LPGETSTATUS, &st) != 0)
        return {true, QString(), QString()};
    if (st & LP_POUTPA)
        return falha(QStringLiteral("%1: impressora sem papel").arg(caminho),
                     QStringLiteral("a impressora está sem papel: coloque uma bobina nova"));
    if (!(st & LP_PERRORP) || !(st & LP_PSELECD))
        return falha(QStringLiteral("%1: impressora fora de linha ou com erro (estado 0x%2)")
                         .arg(caminho)
                         .arg(st, 2, 16, QLatin1Char('0')),
                     QStringLiteral("a impressora está com a tampa aberta ou fora de linha: feche a tampa e "
                                    "confira o papel"));
    return {true, QString(), QString()};
}

Resultado porDispositivo(const Destino& d, const QByteArray* dados, int limiteMs)
{
    const QByteArray caminho = d.host.toLocal8Bit();
    const int fd = ::open(caminho.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_APPEND);
    if (fd < 0) {
        const int e = errno;
        if (e == ENOENT || e == ENODEV || e == ENXIO)
            return falha(
                QStringLiteral("impressora não encontrada em %1 (desligada ou cabo solto)").arg(d.host),
                QStringLiteral("a impressora não foi encontrada: verifique se está ligada e com o cabo "
                               "USB conectado"));
        if (e == EACCES)
            return falha(QStringLiteral("sem permissão para escrever em %1 (o usuário do totem precisa do "
                                        "grupo lp)")
                             .arg(d.host),
                         QStringLiteral("o totem não tem permissão de usar a impressora: chame o "
                                        "administrador"));
        return falha(QStringLiteral("%1: %2").arg(d.host, QString::fromLocal8Bit(std::strerror(e))),
                     recepcaoNaoResponde());
    }
    Resultado r = estadoDoDispositivo(fd, d.host);
    if (dados && r.impresso) {
        const QDeadlineTimer prazo(limiteMs);
        qsizetype feito = 0;
        auto esperarSaida = [&] {
            // A printer out of paper stops taking bytes: the wait is bounded.
            pollfd p{fd, POLLOUT, 0};
            return !prazo.hasExpired() && ::poll(&p, 1, int(qMax<qint64>(1, prazo.remainingTime()))) > 0 &&
                   (p.revents & POLLOUT);
        };
        const Resultado parada = falha(
            QStringLiteral("a impressora em %1 não aceita o trabalho (sem papel ou fora de linha?)")
                .arg(d.host),
            QStringLiteral("a impressora não aceita a senha: verifique se está ligada, com papel e com a "
                           "tampa fechada"));
        while (feito < dados->size()) {
            const ssize_t n = ::write(fd, dados->constData() + feito, size_t(dados->size() - feito));
            if (n > 0) {
                feito += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                r = falha(QStringLiteral("%1: %2").arg(d.host, QString::fromLocal8Bit(std::strerror(errno))),
                          recepcaoInterrompeu());
                break;
            }
            if (!esperarSaida()) {
                r = parada;
                break;
            }
        }
        // The driver reports the device writable once its last transfer is
        // done: only then has the printer taken the whole ticket.
        if (r.impresso && !esperarSaida())
            r = parada;
        if (r.impresso)
            r = estadoDoDispositivo(fd, d.host);
    }
    ::close(fd);
    return r;
}

Resultado executar(const QString& endereco, const QByteArray* dados, int limiteMs)
{
    const Destino d = destino(endereco);
    if (!d.erro.isEmpty())
        return falha(d.erro, recepcaoEndereco());
    return d.dispositivo ? porDispositivo(d, dados, limiteMs) : porTcp(d, dados, limiteMs);
}

} // namespace

QByteArray raster(const QImage& imagem, int larguraPontos)
{
    if (imagem.isNull() || larguraPontos < 8)
        return {};
    QImage img = imagem;
    if (img.width() > larguraPontos)
        img = img.scaledToWidth(larguraPontos, Qt::SmoothTransformation);
    if (img.height() > 2 * larguraPontos / 3)
        img = img.scaledToHeight(2 * larguraPontos / 3, Qt::SmoothTransformation);
    img = img.convertToFormat(QImage::Format_ARGB32);
    const int bytesLinha = (img.width() + 7) / 8;
    QByteArray out = bytes({GS, 'v', '0', 0});
    out += char(bytesLinha & 0xFF);
    out += char(bytesLinha >> 8);
    out += char(img.height() & 0xFF);
    out += char(img.height() >> 8);
    for (int y = 0; y < img.height(); ++y) {
        const auto* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int bx = 0; bx < bytesLinha; ++bx) {
            uchar byte = 0;
            for (int bit = 0; bit < 8; ++bit) {
                const int x = bx * 8 + bit;
                if (x < img.width() && qAlpha(px[x]) >= 128 && qGray(px[x]) < 128)
                    byte |= uchar(0x80 >> bit);
            }
            // The printer acts on a real-time command (DLE EOT, DLE ENQ, DLE
            // DC4) wherever it finds one, dots included: a dot less keeps the
            // logo from answering a status nobody asked for.
            if (!out.isEmpty() && out.back() == DLE && (byte == EOT || byte == 0x05 || byte == 0x14))
                out.back() = 0;
            out += char(byte);
        }
    }
    return out;
}

QByteArray trabalho(const Bilhete& b, const QImage& logo, int larguraPontos)
{
    QByteArray out;
    out += bytes({ESC, '@'});
    out += bytes({ESC, 't', 16}); // WPC1252
    out += bytes({ESC, 'a', 1});  // centred
    const QByteArray figura = raster(logo, larguraPontos);
    if (!figura.isEmpty())
        out += figura + '\n';
    if (!b.cabecalho.isEmpty())
        out += negrito(true) + linha(b.cabecalho) + negrito(false);
    out += '\n';
    out += tamanho(2) + linha(b.tipo);
    if (b.prioridade)
        out += linha(QStringLiteral("PRIORITÁRIO"));
    out += tamanho(8) + linha(b.numero());
    out += tamanho(1) + '\n';
    out += linha(b.dataHora());
    out += linha(b.linhaAFrente());
    out += bytes({ESC, 'd', 4});       // feed past the cutter
    out += bytes({GS, 'V', 66, '\0'}); // partial cut
    return out;
}

QByteArray pedidoEstado()
{
    return bytes({DLE, EOT, 1, DLE, EOT, 4});
}

QString avisoDoEstado(int printer, int papel)
{
    QStringList avisos;
    if (valido(printer) && (printer & 0x08))
        avisos << QStringLiteral("impressora fora de linha (tampa aberta?)");
    if (valido(papel) && (papel & 0x60) == 0x60)
        avisos << QStringLiteral("impressora sem papel");
    else if (valido(papel) && (papel & 0x0C) == 0x0C)
        avisos << QStringLiteral("o papel da impressora está acabando");
    return avisos.join(QStringLiteral("; "));
}

Resultado enviar(const QString& endereco, const QByteArray& dados, int limiteMs)
{
    return executar(endereco, &dados, limiteMs);
}

Resultado testar(const QString& endereco, int limiteMs)
{
    return executar(endereco, nullptr, limiteMs);
}

} // namespace escpos
