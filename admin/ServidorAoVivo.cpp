#include "admin/ServidorAoVivo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <algorithm>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

struct ServidorAoVivo::Cliente {
    QTcpSocket* socket;
    QHostAddress par;
    QTimer* prazo;
    QByteArray entrada;
    qsizetype fimCabecalho = -1;
    qsizetype tamanhoCorpo = 0;
    QByteArray metodo;
    QByteArray caminho;
    QHash<QByteArray, QByteArray> cabecalhos; // names in lower case
    bool eventos = false;
    bool respondido = false;
    bool fechado = false;
};

namespace {

constexpr const char* kCookie = "fila_aovivo";

// The page is a screen of people's waits: nothing of it is cached, framed
// by another site or read as another type, and it reaches nothing outside.
constexpr const char* kCabecalhosFixos =
    "Cache-Control: no-store\r\n"
    "X-Content-Type-Options: nosniff\r\n"
    "X-Frame-Options: DENY\r\n"
    "Referrer-Policy: no-referrer\r\n"
    "Content-Security-Policy: default-src 'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; "
    "connect-src 'self'; form-action 'self'; frame-ancestors 'none'\r\n";

constexpr int kBufferEventos = 16 * 1024;

const char* motivo(int codigo)
{
    switch (codigo) {
    case 200:
        return "OK";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 421:
        return "Misdirected Request";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 503:
        return "Service Unavailable";
    default:
        return "Error";
    }
}

// Equal or not, in a time that depends on neither value: both are hashed
// first, so not even their lengths show.
bool iguais(const QByteArray& a, const QByteArray& b)
{
    const QByteArray ha = QCryptographicHash::hash(a, QCryptographicHash::Sha256);
    const QByteArray hb = QCryptographicHash::hash(b, QCryptographicHash::Sha256);
    unsigned char diferenca = 0;
    for (qsizetype i = 0; i < ha.size(); ++i)
        diferenca |= static_cast<unsigned char>(ha[i] ^ hb[i]);
    return diferenca == 0;
}

QByteArray pagina()
{
    QFile f(QStringLiteral(":/aovivo/aovivo.html"));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray paginaEntrar(const char* aviso)
{
    QByteArray p =
        "<!DOCTYPE html>\n<html lang=\"pt-BR\"><head><meta charset=\"utf-8\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>Fila ao vivo — entrar</title><style>"
        "body{font-family:'DejaVu Sans',Arial,sans-serif;background:#10243a;color:#fff;display:flex;"
        "align-items:center;justify-content:center;height:100vh;margin:0}"
        "form{background:#1b3654;padding:2em 3em;border-radius:12px;font-size:1.4em}"
        "input{font-size:1em;padding:.3em;margin:.5em 0;width:100%;box-sizing:border-box}"
        "button{font-size:1em;padding:.3em 1.2em}.aviso{color:#ffb4a8}</style></head><body>"
        "<form method=\"post\" action=\"/entrar\"><h1>Fila ao vivo</h1>"
        "<p>Esta página mostra as esperas das pessoas na recepção.<br>Digite a chave de acesso.</p>";
    if (aviso)
        p += QByteArray("<p class=\"aviso\">") + aviso + "</p>";
    p += "<label>Chave de acesso<br><input type=\"password\" name=\"chave\" autofocus "
         "autocomplete=\"current-password\"></label><br><button type=\"submit\">Entrar</button></form>"
         "</body></html>\n";
    return p;
}

// Without a key the server listens on loopback only; a request must also
// name it so, or a site whose name a browser resolves to this machine could
// read the page.
bool hostLocal(const QByteArray& host)
{
    QByteArray h = host.trimmed().toLower();
    if (h.startsWith('[')) {
        const qsizetype fim = h.indexOf(']');
        h = fim < 0 ? QByteArray() : h.mid(1, fim - 1);
    } else if (const qsizetype dois = h.lastIndexOf(':'); dois >= 0) {
        h = h.left(dois);
    }
    if (h == "localhost")
        return true;
    QHostAddress a;
    return a.setAddress(QString::fromLatin1(h)) && a.isLoopback();
}

} // namespace

ServidorAoVivo::ServidorAoVivo(Limites limites, QByteArray chave, QObject* parent)
    : QObject(parent), m_limites(limites), m_chave(std::move(chave)), m_servidor(new QTcpServer(this)),
      m_pulso(new QTimer(this))
{
    connect(m_servidor, &QTcpServer::newConnection, this, &ServidorAoVivo::aceitar);
    // A comment line now and then lets a dead reader be noticed and keeps
    // proxies from closing a quiet stream.
    connect(m_pulso, &QTimer::timeout, this, [this] {
        const auto copia = m_clientes;
        for (const auto& c : copia)
            if (c->eventos)
                enviar(c, ": pulso\n\n");
    });
    m_pulso->start(m_limites.pulsoMs);
}

ServidorAoVivo::~ServidorAoVivo()
{
    for (const auto& c : m_clientes) {
        c->socket->disconnect(this);
        c->socket->abort();
    }
}

bool ServidorAoVivo::ouvir(const QHostAddress& endereco, quint16 porta)
{
    return m_servidor->listen(endereco, porta);
}

QString ServidorAoVivo::erro() const
{
    return m_servidor->errorString();
}

quint16 ServidorAoVivo::porta() const
{
    return m_servidor->serverPort();
}

int ServidorAoVivo::streams(const QHostAddress* par) const
{
    return int(std::count_if(m_clientes.begin(), m_clientes.end(),
                             [&](const auto& c) { return c->eventos && (!par || c->par == *par); }));
}

void ServidorAoVivo::aceitar()
{
    while (QTcpSocket* s = m_servidor->nextPendingConnection()) {
        // With every place taken, the oldest request still being sent gives
        // way: it is held by a peer sending slowly or not at all.
        if (qsizetype(m_clientes.size()) - streams() >= m_limites.pedidos) {
            const auto lento = std::find_if(m_clientes.begin(), m_clientes.end(),
                                            [](const auto& c) { return !c->eventos && !c->respondido; });
            if (lento == m_clientes.end()) {
                s->abort();
                s->deleteLater();
                continue;
            }
            fechar(std::shared_ptr<Cliente>(*lento));
        }
        auto c = std::make_shared<Cliente>();
        c->socket = s;
        c->par = s->peerAddress();
        c->prazo = new QTimer(s);
        c->prazo->setSingleShot(true);
        m_clientes.push_back(c);
        connect(s, &QTcpSocket::readyRead, this, [this, c] { ler(c); });
        connect(s, &QAbstractSocket::disconnected, this, [this, c] { fechar(c); });
        connect(s, &QAbstractSocket::errorOccurred, this,
                [this, c](QAbstractSocket::SocketError) { fechar(c); });
        connect(c->prazo, &QTimer::timeout, this, [this, c] { fechar(c); });
        c->prazo->start(m_limites.cabecalhoMs);
        ler(c);
    }
}

void ServidorAoVivo::fechar(const std::shared_ptr<Cliente>& c)
{
    if (c->fechado)
        return;
    c->fechado = true;
    std::erase(m_clientes, c);
    c->socket->disconnect(this);
    c->prazo->stop();
    // Reset: what still waits for a peer let go of is thrown away at once.
    if (const qintptr fd = c->socket->socketDescriptor(); fd >= 0) {
        const linger l{1, 0};
        ::setsockopt(int(fd), SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    c->socket->abort();
    c->socket->deleteLater();
}

void ServidorAoVivo::ler(const std::shared_ptr<Cliente>& c)
{
    if (c->fechado)
        return;
    if (c->respondido) {
        // Nothing more is expected; a peer that keeps sending is dropped.
        c->entrada += c->socket->readAll();
        if (c->entrada.size() > m_limites.cabecalho)
            fechar(c);
        return;
    }
    c->entrada += c->socket->read(m_limites.cabecalho + m_limites.corpo + 1 - c->entrada.size());
    if (c->fimCabecalho < 0) {
        const qsizetype fim = c->entrada.indexOf("\r\n\r\n");
        if (fim < 0) {
            if (c->entrada.size() > m_limites.cabecalho)
                responder(c, 431, "text/plain; charset=utf-8", "Pedido grande demais.\n");
            return;
        }
        if (fim > m_limites.cabecalho) {
            responder(c, 431, "text/plain; charset=utf-8", "Pedido grande demais.\n");
            return;
        }
        const QList<QByteArray> linhas = c->entrada.left(fim).split('\n');
        const QList<QByteArray> partes = linhas.front().trimmed().split(' ');
        if (partes.size() != 3 || !partes[1].startsWith('/') ||
            (partes[2] != "HTTP/1.1" && partes[2] != "HTTP/1.0")) {
            responder(c, 400, "text/plain; charset=utf-8", "Pedido inválido.\n");
            return;
        }
        for (qsizetype i = 1; i < linhas.size(); ++i) {
            const QByteArray l = linhas[i].trimmed();
            const qsizetype dois = l.indexOf(':');
            if (dois <= 0) {
                responder(c, 400, "text/plain; charset=utf-8", "Pedido inválido.\n");
                return;
            }
            c->cabecalhos.insert(l.left(dois).trimmed().toLower(), l.mid(dois + 1).trimmed());
        }
        c->metodo = partes[0];
        const qsizetype consulta = partes[1].indexOf('?');
        c->caminho = consulta < 0 ? partes[1] : partes[1].left(consulta);
        c->fimCabecalho = fim + 4;
        if (c->metodo == "POST") {
            bool ok = false;
            c->tamanhoCorpo = c->cabecalhos.value("content-length").toLongLong(&ok);
            if (!ok || c->tamanhoCorpo < 0) {
                responder(c, 400, "text/plain; charset=utf-8", "Pedido inválido.\n");
                return;
            }
            if (c->tamanhoCorpo > m_limites.corpo) {
                responder(c, 413, "text/plain; charset=utf-8", "Pedido grande demais.\n");
                return;
            }
        }
    }
    if (c->entrada.size() < c->fimCabecalho + c->tamanhoCorpo)
        return;
    atender(c);
}

ServidorAoVivo::Acesso ServidorAoVivo::acesso(const Cliente& c)
{
    if (m_chave.isEmpty())
        return Acesso::Livre;
    bool achou = false;
    for (const QByteArray& parte : c.cabecalhos.value("cookie").split(';')) {
        const QByteArray p = parte.trimmed();
        if (!p.startsWith(QByteArray(kCookie) + '='))
            continue;
        const QByteArray valor = p.mid(qsizetype(qstrlen(kCookie)) + 1);
        // Every session is compared, so the time says nothing of which.
        for (const QByteArray& s : m_sessoes)
            achou = iguais(valor, s) || achou;
    }
    if (achou)
        return Acesso::Livre;
    // A cookie of an earlier run of the program is no guess at the key: the
    // page's reconnects with it must not lock its address out.
    const QByteArray autorizacao = c.cabecalhos.value("authorization");
    if (autorizacao.size() <= 6 || autorizacao.left(6).toLower() != "basic ")
        return Acesso::SemChave;
    if (bloqueado(c.par))
        return Acesso::Bloqueado;
    const QByteArray par = QByteArray::fromBase64(autorizacao.mid(6).trimmed());
    const qsizetype dois = par.indexOf(':');
    if (dois >= 0 && iguais(par.mid(dois + 1), m_chave))
        return Acesso::Livre;
    errou(c.par);
    return Acesso::SemChave;
}

bool ServidorAoVivo::bloqueado(const QHostAddress& par)
{
    const auto it = m_erros.find(par.toString());
    if (it == m_erros.end())
        return false;
    if (it->desde.elapsed() >= m_limites.esperaTentativasMs) {
        m_erros.erase(it);
        return false;
    }
    return it->vezes >= m_limites.tentativas;
}

void ServidorAoVivo::errou(const QHostAddress& par)
{
    Erros& e = m_erros[par.toString()];
    if (!e.desde.isValid())
        e.desde.start();
    ++e.vezes;
}

QByteArray ServidorAoVivo::novaSessao()
{
    QByteArray bytes(32, Qt::Uninitialized);
    QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                         reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
    const QByteArray s = bytes.toHex();
    m_sessoes.push_back(s);
    while (qsizetype(m_sessoes.size()) > m_limites.sessoes)
        m_sessoes.pop_front();
    return s;
}

void ServidorAoVivo::atender(const std::shared_ptr<Cliente>& c)
{
    c->respondido = true;
    const QByteArray corpo = c->entrada.mid(c->fimCabecalho, c->tamanhoCorpo);
    c->entrada.clear();
    if (!c->cabecalhos.contains("host")) {
        responder(c, 400, "text/plain; charset=utf-8", "Pedido inválido.\n");
        return;
    }
    if (m_chave.isEmpty() && !hostLocal(c->cabecalhos.value("host"))) {
        responder(c, 421, "text/plain; charset=utf-8",
                  "Sem chave de acesso, esta página só atende quem a abre neste computador "
                  "(http://127.0.0.1 ou http://localhost).\n");
        return;
    }
    const QByteArray& caminho = c->caminho;
    const bool cabeca = c->metodo == "HEAD";
    const bool leitura = c->metodo == "GET" || cabeca;
    if (caminho != "/" && caminho != "/index.html" && caminho != "/eventos" && caminho != "/estado" &&
        caminho != "/entrar") {
        responder(c, 404, "text/plain; charset=utf-8", "Não encontrado.\n", {}, cabeca);
        return;
    }
    if (caminho == "/entrar") {
        if (m_chave.isEmpty()) {
            responder(c, 303, "text/plain; charset=utf-8", {}, "Location: /\r\n");
            return;
        }
        if (c->metodo != "POST") {
            responder(c, 405, "text/plain; charset=utf-8", "Use o formulário da página.\n",
                      "Allow: POST\r\n");
            return;
        }
        if (bloqueado(c->par)) {
            responder(c, 429, "text/html; charset=utf-8",
                      paginaEntrar("Chave errada vezes demais. Espere um minuto e tente de novo."),
                      "Retry-After: 60\r\n");
            return;
        }
        QString texto = QString::fromUtf8(corpo);
        texto.replace(QLatin1Char('+'), QStringLiteral("%20"));
        const QByteArray dada =
            QUrlQuery(texto).queryItemValue(QStringLiteral("chave"), QUrl::FullyDecoded).toUtf8();
        if (!iguais(dada, m_chave)) {
            errou(c->par);
            responder(c, 403, "text/html; charset=utf-8", paginaEntrar("Chave de acesso errada."));
            return;
        }
        const QByteArray sessao = novaSessao();
        responder(c, 303, "text/plain; charset=utf-8", {},
                  "Location: /\r\nSet-Cookie: " + QByteArray(kCookie) + '=' + sessao +
                      "; Path=/; HttpOnly; SameSite=Strict\r\n");
        return;
    }
    if (!leitura) {
        responder(c, 405, "text/plain; charset=utf-8", "Somente leitura.\n", "Allow: GET, HEAD\r\n");
        return;
    }
    const Acesso a = acesso(*c);
    if (a == Acesso::Bloqueado) {
        responder(c, 429, "text/plain; charset=utf-8", "Chave errada vezes demais; espere um minuto.\n",
                  "Retry-After: 60\r\n", cabeca);
        return;
    }
    if (a != Acesso::Livre) {
        // A browser opening the page gets the login form; a program asking
        // for the data is told to authenticate.
        if (caminho == "/" || caminho == "/index.html")
            responder(c, 200, "text/html; charset=utf-8", paginaEntrar(nullptr), {}, cabeca);
        else
            responder(c, 401, "text/plain; charset=utf-8", "Falta a chave de acesso.\n",
                      "WWW-Authenticate: Basic realm=\"Fila ao vivo\", charset=\"UTF-8\"\r\n", cabeca);
        return;
    }
    if (caminho == "/estado") {
        responder(c, 200, "application/json", m_estado, {}, cabeca);
    } else if (caminho == "/eventos" && !cabeca) {
        if (streams(&c->par) >= m_limites.clientesPorEndereco || streams() >= m_limites.clientes) {
            responder(c, 503, "text/plain; charset=utf-8", "Páginas abertas demais; tente de novo.\n",
                      "Retry-After: 10\r\n");
            return;
        }
        c->eventos = true;
        c->prazo->stop();
        // A small system buffer, so that a reader that stopped shows in what
        // waits for it.
        c->socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, kBufferEventos);
        QByteArray r = "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream; charset=utf-8\r\n";
        r += kCabecalhosFixos;
        r += "Connection: keep-alive\r\n\r\nretry: 2000\n\n";
        r += "event: estado\ndata: " + m_estado + "\n\n";
        enviar(c, r);
    } else if (caminho == "/eventos") {
        responder(c, 200, "text/event-stream; charset=utf-8", {}, {}, true);
    } else {
        responder(c, 200, "text/html; charset=utf-8", pagina(), {}, cabeca);
    }
}

void ServidorAoVivo::responder(const std::shared_ptr<Cliente>& c, int codigo, const QByteArray& tipo,
                               const QByteArray& corpo, const QByteArray& extras, bool semCorpo)
{
    c->respondido = true;
    QByteArray r = "HTTP/1.1 " + QByteArray::number(codigo) + ' ' + motivo(codigo) + "\r\n";
    r += "Content-Type: " + tipo + "\r\n";
    r += "Content-Length: " + QByteArray::number(corpo.size()) + "\r\n";
    r += extras;
    r += kCabecalhosFixos;
    r += "Connection: close\r\n\r\n";
    if (!semCorpo)
        r += corpo;
    c->socket->write(r);
    c->socket->disconnectFromHost();
    c->prazo->start(m_limites.cabecalhoMs);
}

void ServidorAoVivo::enviar(const std::shared_ptr<Cliente>& c, const QByteArray& bytes)
{
    // A reader that does not keep up is let go rather than held in memory.
    int sistema = 0;
    if (::ioctl(int(c->socket->socketDescriptor()), SIOCOUTQ, &sistema) != 0)
        sistema = 0;
    if (c->socket->bytesToWrite() + sistema + bytes.size() > m_limites.pendente) {
        fechar(c);
        return;
    }
    c->socket->write(bytes);
}

void ServidorAoVivo::publicar(const QByteArray& estado)
{
    m_estado = estado;
    const QByteArray evento = "event: estado\ndata: " + estado + "\n\n";
    const auto copia = m_clientes;
    for (const auto& c : copia)
        if (c->eventos)
            enviar(c, evento);
}
