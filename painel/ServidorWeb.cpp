#include "painel/ServidorWeb.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

struct ServidorWeb::Cliente {
    QTcpSocket* socket;
    QHostAddress par;
    QTimer* prazo;
    QByteArray pedido;
    bool eventos = false;    // an open event stream
    bool respondido = false; // the head was read whole
    bool fechado = false;
};

namespace {

QByteArray pagina()
{
    QFile f(QStringLiteral(":/painel/pagina.html"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Covers the codes that ler() hands to responder(); another code would still give a well-formed
// status line.
const char* motivo(int codigo)
{
    switch (codigo) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// Upper-case letters only: "get" or an empty part makes the request line a 400, while POST passes
// here and is turned down later with a 404 or 405.
bool token(const QByteArray& b)
{
    return !b.isEmpty() && std::all_of(b.begin(), b.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

// Fixed headers every answer carries: the page is a screen, nothing in it is
// to be cached, framed by another site or read as another type.
constexpr const char* kCabecalhosFixos =
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "connect-src 'self'\r\n";

constexpr int kBufferEventos = 16 * 1024;

} // namespace

ServidorWeb::ServidorWeb(Limites limites, QObject* parent)
    : QObject(parent), m_limites(limites), m_servidor(new QTcpServer(this)), m_pulso(new QTimer(this)),
      // A page that reconnects tells a restarted display from the same one by this.
      m_instancia(QString::number(QRandomGenerator::system()->generate64(), 36))
{
    connect(m_servidor, &QTcpServer::newConnection, this, &ServidorWeb::aceitar);
    // A comment line now and then lets a dead reader be noticed and keeps
    // proxies from closing a quiet stream.
    connect(m_pulso, &QTimer::timeout, this, [this]() {
        // enviarEvento() may close a slow client, and fechar() then erases it from m_clientes;
        // walking the vector itself would leave the loop with an invalid iterator.
        const auto copia = m_clientes;
        for (const auto& c : copia)
            if (c->eventos)
                enviarEvento(c, ": pulso\n\n");
    });
    m_pulso->start(m_limites.pulsoMs);
}

ServidorWeb::~ServidorWeb()
{
    for (const auto& c : m_clientes) {
        // Disconnected first: abort() can emit disconnected, whose slot calls fechar() and would
        // erase from the vector being walked. The sockets themselves are children of m_servidor
        // and are deleted with it.
        c->socket->disconnect(this);
        c->socket->abort();
    }
}

bool ServidorWeb::ouvir(const QHostAddress& endereco, quint16 porta)
{
    return m_servidor->listen(endereco, porta);
}
QString ServidorWeb::erro() const
{
    return m_servidor->errorString();
}
QHostAddress ServidorWeb::endereco() const
{
    return m_servidor->serverAddress();
}
quint16 ServidorWeb::porta() const
{
    return m_servidor->serverPort();
}

// Counts one kind of place. With `eventos` false that includes requests already answered whose
// socket has not closed yet; a null `par` counts every address.
int ServidorWeb::contar(bool eventos, const QHostAddress* par) const
{
    return int(std::count_if(m_clientes.begin(), m_clientes.end(), [&](const auto& c) {
        return c->eventos == eventos && (!par || c->par == *par);
    }));
}

void ServidorWeb::recusar(QTcpSocket* s)
{
    // Told plainly, without waiting for its request: the write is buffered
    // and the socket goes once it is out or refused.
    s->disconnect(this);
    s->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: "
             "close\r\nRetry-After: 10\r\n\r\n");
    // The refused socket never enters m_clientes, so it takes no place. Both lambdas hang on the
    // socket itself and vanish with it, whichever of the two ends it.
    connect(s, &QAbstractSocket::disconnected, s, &QObject::deleteLater);
    QTimer::singleShot(m_limites.cabecalhoMs, s, [s]() {
        s->abort();
        s->deleteLater();
    });
    s->disconnectFromHost();
}

void ServidorWeb::aceitar()
{
    while (QTcpSocket* s = m_servidor->nextPendingConnection()) {
        const QHostAddress par = s->peerAddress();
        if (contar(false, &par) >= m_limites.pedidosPorEndereco ||
            (contar(false) >= m_limites.pedidos && !cederPedido())) {
            recusar(s);
            continue;
        }
        auto c = std::make_shared<Cliente>();
        c->socket = s;
        c->par = par;
        c->prazo = new QTimer(s);
        c->prazo->setSingleShot(true);
        m_clientes.push_back(c);
        connect(s, &QTcpSocket::readyRead, this, [this, c]() { ler(c); });
        connect(s, &QAbstractSocket::disconnected, this, [this, c]() { fechar(c); });
        connect(s, &QAbstractSocket::errorOccurred, this,
                [this, c](QAbstractSocket::SocketError) { fechar(c); });
        // The whole head within the time, and an answered request gone within
        // the same time again.
        connect(c->prazo, &QTimer::timeout, this, [this, c]() { fechar(c); });
        c->prazo->start(m_limites.cabecalhoMs);
        ler(c);
    }
}

// A browser sends its request the moment it is connected: the oldest place
// whose request is still coming is held by a peer sending it slowly or not at
// all, and gives way to the newcomer. An answer being sent keeps its place,
// for its time only.
bool ServidorWeb::cederPedido()
{
    const auto c = std::find_if(m_clientes.begin(), m_clientes.end(),
                                [](const auto& c) { return !c->eventos && !c->respondido; });
    if (c == m_clientes.end())
        return false;
    fechar(std::shared_ptr<Cliente>(*c));
    return true;
}

// What a stream's reader has not taken: in our buffer and in the system's.
qint64 ServidorWeb::atraso(const Cliente& c) const
{
    int sistema = 0;
    if (::ioctl(int(c.socket->socketDescriptor()), SIOCOUTQ, &sistema) != 0)
        sistema = 0;
    return c.socket->bytesToWrite() + sistema;
}

// With every stream place taken, the one furthest behind gives way: a reader
// that stopped is let go before those that keep up.
bool ServidorWeb::cederEventos()
{
    std::shared_ptr<Cliente> atrasado;
    qint64 maior = 0;
    for (const auto& c : m_clientes) {
        if (!c->eventos)
            continue;
        const qint64 a = atraso(*c);
        if (a > maior)
            maior = a, atrasado = c;
    }
    if (!atrasado)
        return false;
    fechar(atrasado);
    return true;
}

void ServidorWeb::fechar(const std::shared_ptr<Cliente>& c)
{
    if (c->fechado)
        return;
    c->fechado = true;
    std::erase(m_clientes, c);
    c->socket->disconnect(this);
    c->prazo->stop();
    // Reset: what still waits for a peer let go is thrown away at once, not
    // left for the system to keep offering it, and the peer is told.
    if (const qintptr fd = c->socket->socketDescriptor(); fd >= 0) {
        const linger l{1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    c->socket->abort();
    c->socket->deleteLater();
}

void ServidorWeb::ler(const std::shared_ptr<Cliente>& c)
{
    if (c->fechado)
        return;
    if (c->respondido) {
        // Nothing more is expected from a reader; what comes is thrown away,
        // and a peer that keeps sending is dropped.
        c->pedido += c->socket->readAll();
        if (c->pedido.size() > m_limites.cabecalho)
            fechar(c);
        return;
    }
    c->pedido += c->socket->read(m_limites.cabecalho + 1 - c->pedido.size());
    const qsizetype fim = c->pedido.indexOf("\r\n\r\n");
    // A line ended by a bare line feed is no HTTP: said at once, rather than
    // left to wait for an end that never comes.
    for (qsizetype i = c->pedido.indexOf('\n'); i >= 0 && (fim < 0 || i < fim);
         i = c->pedido.indexOf('\n', i + 1)) {
        if (i == 0 || c->pedido[i - 1] != '\r') {
            responder(c, 400, "text/plain; charset=utf-8", "Pedido inválido.\n");
            return;
        }
    }
    if (fim < 0) {
        if (c->pedido.size() > m_limites.cabecalho)
            responder(c, 431, "text/plain; charset=utf-8", "Pedido grande demais.\n");
        return;
    }
    const QList<QByteArray> linhas = c->pedido.left(fim).split('\n');
    c->pedido.clear();
    const QList<QByteArray> partes = linhas.front().trimmed().split(' ');
    if (partes.size() != 3 || !token(partes[0]) || !partes[1].startsWith('/') ||
        (partes[2] != "HTTP/1.1" && partes[2] != "HTTP/1.0")) {
        responder(c, 400, "text/plain; charset=utf-8", "Pedido inválido.\n");
        return;
    }
    bool temHost = false;
    for (qsizetype i = 1; i < linhas.size(); ++i) {
        const QByteArray l = linhas[i].trimmed();
        const qsizetype dois = l.indexOf(':');
        if (dois <= 0) {
            responder(c, 400, "text/plain; charset=utf-8", "Pedido inválido.\n");
            return;
        }
        temHost = temHost || l.left(dois).trimmed().toLower() == "host";
    }
    if (partes[2] == "HTTP/1.1" && !temHost) {
        responder(c, 400, "text/plain; charset=utf-8", "Pedido inválido.\n");
        return;
    }
    const QByteArray metodo = partes[0];
    const qsizetype consulta = partes[1].indexOf('?');
    const QByteArray caminho = consulta < 0 ? partes[1] : partes[1].left(consulta);
    const bool cabeca = metodo == "HEAD";
    if (caminho != "/" && caminho != "/index.html" && caminho != "/eventos" && caminho != "/estado") {
        responder(c, 404, "text/plain; charset=utf-8", "Não encontrado.\n", cabeca);
        return;
    }
    if (metodo != "GET" && !cabeca) {
        responder(c, 405, "text/plain; charset=utf-8", "Somente leitura.\n");
        return;
    }
    if (caminho == "/estado") {
        responder(c, 200, "application/json", estado(), cabeca);
    } else if (caminho == "/eventos" && !cabeca) {
        if (contar(true, &c->par) >= m_limites.clientesPorEndereco ||
            (contar(true) >= m_limites.clientes && !cederEventos())) {
            responder(c, 503, "text/plain; charset=utf-8", "Painel cheio; tente de novo.\n");
            return;
        }
        c->respondido = true;
        c->eventos = true;
        c->prazo->stop();
        // A small system buffer, so that a reader that stopped shows in what
        // waits for it, and not only once the system's memory is spent on it.
        c->socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kBufferEventos);
        QByteArray r = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n";
        r += kCabecalhosFixos;
        r += "Connection: keep-alive\r\n\r\n";
        // Reconnecting sooner than the browsers' default, as a display restarts fast.
        r += "retry: 2000\n\n";
        r += "event: estado\ndata: " + estado() + "\n\n";
        enviarEvento(c, r);
    } else if (caminho == "/eventos") {
        responder(c, 200, "text/event-stream; charset=utf-8", QByteArray(), true);
    } else {
        responder(c, 200, "text/html; charset=utf-8", pagina(), cabeca);
    }
}

// One answer per connection. disconnectFromHost() lets the buffered bytes go out first, and the
// restarted timer cuts off a peer that does not take them. Content-Length gives the body's size
// even when `semCorpo` leaves the body out, as HEAD requires.
void ServidorWeb::responder(const std::shared_ptr<Cliente>& c, int codigo, const QByteArray& tipo,
                            const QByteArray& corpo, bool semCorpo)
{
    c->respondido = true;
    QByteArray r = "HTTP/1.1 " + QByteArray::number(codigo) + ' ' + motivo(codigo) + "\r\n";
    r += "Content-Type: " + tipo + "\r\n";
    r += "Content-Length: " + QByteArray::number(corpo.size()) + "\r\n";
    if (codigo == 405)
        r += "Allow: GET, HEAD\r\n";
    if (codigo == 503)
        r += "Retry-After: 10\r\n";
    r += kCabecalhosFixos;
    r += "Connection: close\r\n\r\n";
    if (!semCorpo)
        r += corpo;
    c->socket->write(r);
    c->socket->disconnectFromHost();
    c->prazo->start(m_limites.cabecalhoMs);
}

void ServidorWeb::enviarEvento(const std::shared_ptr<Cliente>& c, const QByteArray& evento)
{
    // A reader that does not keep up is let go rather than held in memory.
    if (atraso(*c) + evento.size() > m_limites.pendente) {
        fechar(c);
        return;
    }
    c->socket->write(evento);
}

// Compact JSON has no raw line breaks, so the result fits the single "data:" line of an event.
QByteArray ServidorWeb::estado() const
{
    QJsonArray h;
    for (const QJsonObject& o : m_historico)
        h.append(o);
    return QJsonDocument(QJsonObject{{QStringLiteral("instancia"), m_instancia},
                                     {QStringLiteral("historico"), h},
                                     {QStringLiteral("limite"), m_limites.historico}})
        .toJson(QJsonDocument::Compact);
}

// An empty message returns before taking an id, so ids run 1, 2, 3 without gaps. With `historico`
// at 5, six calls are kept and the seventh pushes out the oldest; at 0 the newest alone stays.
void ServidorWeb::publicar(const MensagemPainel& m, const QDateTime& quando)
{
    if (m.bruto.isEmpty())
        return;
    const QJsonObject o{{QStringLiteral("id"), ++m_ultimoId},
                        {QStringLiteral("hora"), quando.toString(QStringLiteral("HH:mm:ss"))},
                        {QStringLiteral("chamada"), m.chamada},
                        {QStringLiteral("guiche"), m.guiche},
                        {QStringLiteral("senha"), m.senha},
                        {QStringLiteral("tipo"), textoVisivel(m.tipo)},
                        {QStringLiteral("nome"), tipoMostrado(m)},
                        {QStringLiteral("texto"), textoVisivel(m.texto)},
                        {QStringLiteral("falado"), textoFalado(m)}};
    // The page shows the newest call and the ones before it: one more than the history.
    m_historico.push_back(o);
    while (qsizetype(m_historico.size()) > m_limites.historico + 1)
        m_historico.pop_front();
    const QByteArray evento = "id: " + QByteArray::number(m_ultimoId) +
                              "\nevent: chamada\ndata: " + QJsonDocument(o).toJson(QJsonDocument::Compact) +
                              "\n\n";
    const auto copia = m_clientes;
    for (const auto& c : copia)
        if (c->eventos)
            enviarEvento(c, evento);
}
