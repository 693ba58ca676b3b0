/*
 * Builds a ticket as ESC/POS bytes and delivers it to a network printer or a device file.
 * trabalho() composes the job, with raster() for the logo, and enviar() passes it to executar(),
 * which parses the address and picks porTcp() or porDispositivo(). testar() takes the same path
 * with a null data pointer, which means reach the printer but print nothing. Over TCP the
 * printer's status is asked for before the job and can hold it back; a device is opened for
 * writing only, so trouble there shows up as a failed open or write. The calls block, with waits
 * bounded by limiteMs.
 */
#include "EscPos.h"

#include "Cp1252.h"

#include <QDeadlineTimer>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <initializer_list>
#include <poll.h>
#include <unistd.h>

namespace escpos {
namespace {

constexpr char ESC = 0x1B;
constexpr char GS = 0x1D;
constexpr char DLE = 0x10;
constexpr char EOT = 0x04;
constexpr int kPortaPadrao = 9100;

QByteArray bytes(std::initializer_list<int> valores)
{
    // Built from a list because commands may contain zero bytes, at which a C string would end.
    QByteArray b;
    for (int v : valores)
        b += char(v);
    return b;
}

// Text from the configuration and the database goes out as printable bytes
// only: a control byte in a clinic's name must not become a command.
QByteArray textoImprimivel(const QString& s)
{
    // Encoding comes first so that the test sees the bytes actually sent. A line break inside a
    // name becomes a space too, so the only line end is the one linha() adds.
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
    // The high four bits hold the width and the low four the height, each less one: 2 gives 0x11,
    // 8 gives 0x77. Beyond 8 the value would spill out of its field.
    const char n = char(((vezes - 1) << 4) | (vezes - 1));
    return bytes({GS, '!'}) + n;
}

QByteArray negrito(bool sim)
{
    return bytes({ESC, 'E', char(sim ? 1 : 0)});
}

struct Destino {
    bool dispositivo = false;
    // Holds the path of the device file when dispositivo is true.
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
    // "printer:9101" is split into host and port; "printer" alone keeps port 9100.
    if (doisPontos > 0 && endereco.count(u':') == 1) {
        bool ok = false;
        const uint p = endereco.mid(doisPontos + 1).toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            d.erro = QStringLiteral("porta inválida em \"%1\"").arg(endereco);
        // With a bad port this value is meaningless (70000 would wrap to 4464), but erro is set by
        // then and executar() stops before using it.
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

// Up to two status bytes, in the order asked.
void lerEstado(QTcpSocket& s, int* printer, int* papel, int limiteMs)
{
    // A byte that does not arrive is reported as -1, which avisoDoEstado() takes as no status. A
    // printer that stays silent costs the whole wait.
    QByteArray lido;
    const QDeadlineTimer prazo(limiteMs);
    while (lido.size() < 2 && !prazo.hasExpired()) {
        if (s.bytesAvailable() == 0 && !s.waitForReadyRead(int(qMax<qint64>(1, prazo.remainingTime()))))
            break;
        lido += s.read(2 - lido.size());
    }
    *printer = lido.size() > 0 ? uchar(lido[0]) : -1;
    *papel = lido.size() > 1 ? uchar(lido[1]) : -1;
}

bool impede(const QString& aviso)
{
    // Matches the wording avisoDoEstado() produces, so rewording a warning there changes which
    // jobs are held back. Paper running low matches neither phrase and does not stop a ticket.
    return aviso.contains(QStringLiteral("sem papel")) || aviso.contains(QStringLiteral("fora de linha"));
}

Resultado porTcp(const Destino& d, const QByteArray* dados, int limiteMs)
{
    QTcpSocket s;
    // One deadline runs from the connection to the close; the time spent waiting for the status
    // counts against it.
    const QDeadlineTimer prazo(limiteMs);
    s.connectToHost(d.host, d.porta);
    if (!s.waitForConnected(limiteMs))
        return {false, QStringLiteral("a impressora não responde em %1: %2").arg(onde(d), s.errorString())};
    s.write(pedidoEstado());
    int printer = -1;
    int papel = -1;
    // A printer that does not answer status requests is printed to all the same.
    lerEstado(s, &printer, &papel, 400);
    const QString aviso = avisoDoEstado(printer, papel);
    // A test ends here, so testar() succeeds even when it carries a warning: the printer was
    // reached.
    if (!dados)
        return {true, aviso};
    if (impede(aviso))
        return {false, aviso};
    s.write(*dados);
    // One wait may send only part of the job, hence the loop. Leaving it means the bytes were
    // handed to the system, not that the ticket is printed.
    while (s.bytesToWrite() > 0) {
        if (prazo.hasExpired() || !s.waitForBytesWritten(int(qMax<qint64>(1, prazo.remainingTime()))))
            return {false, QStringLiteral("a impressora em %1 não recebeu o trabalho: %2")
                               .arg(onde(d), s.errorString())};
    }
    s.disconnectFromHost();
    // The socket may already be closed at this point, and Qt does not allow waiting for a
    // disconnection in that state.
    if (s.state() != QAbstractSocket::UnconnectedState)
        s.waitForDisconnected(int(qMax<qint64>(1, prazo.remainingTime())));
    return {true, aviso};
}

Resultado porDispositivo(const Destino& d, const QByteArray* dados, int limiteMs)
{
    const QByteArray caminho = d.host.toLocal8Bit();
    // Non-blocking, so a printer that takes no more bytes gives EAGAIN instead of hanging the
    // write. O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    const int fd = ::open(caminho.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | O_APPEND);
    if (fd < 0) {
        // Copied at once, since later calls may overwrite errno.
        const int e = errno;
        if (e == ENOENT || e == ENODEV || e == ENXIO)
            return {false,
                    QStringLiteral("impressora não encontrada em %1 (desligada ou cabo solto)").arg(d.host)};
        if (e == EACCES)
            return {false,
                    QStringLiteral("sem permissão para escrever em %1 (o usuário do totem precisa do grupo "
                                   "lp)")
                        .arg(d.host)};
        return {false, QStringLiteral("%1: %2").arg(d.host, QString::fromLocal8Bit(std::strerror(e)))};
    }
    QString erro;
    // With no data, having opened the device is the whole test.
    if (dados) {
        const QDeadlineTimer prazo(limiteMs);
        qsizetype feito = 0;
        while (feito < dados->size()) {
            const ssize_t n = ::write(fd, dados->constData() + feito, size_t(dados->size() - feito));
            if (n > 0) {
                feito += n;
                continue;
            }
            // EAGAIN and EINTR are not failures: they fall through to the wait below, and the
            // write is then tried again from feito.
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                erro = QStringLiteral("%1: %2").arg(d.host, QString::fromLocal8Bit(std::strerror(errno)));
                break;
            }
            // A printer out of paper stops taking bytes: the wait is bounded.
            pollfd p{fd, POLLOUT, 0};
            if (prazo.hasExpired() || ::poll(&p, 1, int(qMax<qint64>(1, prazo.remainingTime()))) <= 0) {
                erro =
                    QStringLiteral("a impressora em %1 não aceita o trabalho (sem papel ou fora de linha?)")
                        .arg(d.host);
                break;
            }
        }
    }
    ::close(fd);
    // A failure can come after part of the job was taken, so some of the ticket may already be on
    // paper.
    if (!erro.isEmpty())
        return {false, erro};
    return {true, QString()};
}

Resultado executar(const QString& endereco, const QByteArray* dados, int limiteMs)
{
    const Destino d = destino(endereco);
    if (!d.erro.isEmpty())
        return {false, d.erro};
    return d.dispositivo ? porDispositivo(d, dados, limiteMs) : porTcp(d, dados, limiteMs);
}

} // namespace

QByteArray raster(const QImage& imagem, int larguraPontos)
{
    // An empty result is normal for a kiosk without a logo; trabalho() then leaves the picture
    // out.
    if (imagem.isNull() || larguraPontos < 8)
        return {};
    QImage img = imagem;
    // Images are only shrunk, first to the width and then to two thirds of it in height, keeping
    // their proportions. With 576 dots, 1152x1536 becomes 576x768 and then 288x384.
    if (img.width() > larguraPontos)
        img = img.scaledToWidth(larguraPontos, Qt::SmoothTransformation);
    if (img.height() > 2 * larguraPontos / 3)
        img = img.scaledToHeight(2 * larguraPontos / 3, Qt::SmoothTransformation);
    // The cast to QRgb below needs this 32-bit format, and its colours are not premultiplied by
    // alpha, so qGray() sees the real ones.
    img = img.convertToFormat(QImage::Format_ARGB32);
    // Rounded up to whole bytes, and sent low byte first like the height: 288x384 gives 36 bytes a
    // row, so 24 00 and then 80 01.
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
                // The bound is tested before the pixel is read, so padding bits past the right
                // edge stay white. Transparent pixels stay white as well, whatever colour they
                // carry. The leftmost dot is the highest bit.
                if (x < img.width() && qAlpha(px[x]) >= 128 && qGray(px[x]) < 128)
                    byte |= uchar(0x80 >> bit);
            }
            out += char(byte);
        }
    }
    return out;
}

QByteArray trabalho(const Bilhete& b, const QImage& logo, int larguraPontos)
{
    QByteArray out;
    // The reset must come first: it would undo the code page and the centring set next.
    out += bytes({ESC, '@'});
    // Must agree with the encoding in textoImprimivel(), or accented letters print as other
    // characters.
    out += bytes({ESC, 't', 16}); // WPC1252
    out += bytes({ESC, 'a', 1});  // centred
    const QByteArray figura = raster(logo, larguraPontos);
    if (!figura.isEmpty())
        out += figura + '\n';
    if (!b.cabecalho.isEmpty())
        out += negrito(true) + linha(b.cabecalho) + negrito(false);
    out += '\n';
    // A size holds until the next one is set, so the priority line is doubled too, and the date
    // needs the return to 1 further down.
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
    // Asks for the printer's state and then the paper's; lerEstado() tells the two answers apart
    // by this order alone.
    return bytes({DLE, EOT, 1, DLE, EOT, 4});
}

QString avisoDoEstado(int printer, int papel)
{
    // Every status byte has bits 1 and 4 set and bits 0 and 7 clear; another
    // answer is no status.
    auto valido = [](int b) { return b >= 0 && (b & 0x93) == 0x12; };
    // For example, 0x12 is a printer with nothing to report, 0x1A one off line, and as paper
    // status 0x72 means out and 0x1E running low. Out is tested first, so the paper gives one
    // warning at most. A missing byte (-1) gives none.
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
