#include "painel/ServidorPainel.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <QElapsedTimer>

#include <algorithm>
#include <sys/socket.h>

ServidorPainel::ServidorPainel(Limites limites, QObject* parent)
    : QObject(parent), m_limites(limites), m_servidor(new QTcpServer(this)), m_retomar(new QTimer(this))
{
    // Room for a burst of stations calling at once before the kernel refuses.
    m_servidor->setListenBacklogSize(128);
    connect(m_servidor, &QTcpServer::newConnection, this, &ServidorPainel::aceitar);
    m_retomar->setSingleShot(true);
    connect(m_retomar, &QTimer::timeout, this, [this]() {
        if (!m_esperando)
            return;
        m_esperando = false;
        m_servidor->resumeAccepting();
        aceitar();
    });
}

bool ServidorPainel::ouvir(const QHostAddress& endereco, quint16 porta)
{
    return m_servidor->listen(endereco, porta);
}

QString ServidorPainel::erro() const
{
    return m_servidor->errorString();
}
QHostAddress ServidorPainel::endereco() const
{
    return m_servidor->serverAddress();
}
quint16 ServidorPainel::porta() const
{
    return m_servidor->serverPort();
}

struct ServidorPainel::Conexao {
    QTcpSocket* socket;
    QHostAddress par;
    QElapsedTimer idade;
    QTimer* ocioso;
    QTimer* vida;
    QByteArray dados;
    bool terminado = false;
};

// A call on its way is read to its end: none is dropped for want of room.
// With the table full, the oldest connection that is no call on its way gives
// way; with none such, the newcomers are left waiting in the system's queue,
// where a station sees a slow panel and not a lost call, and are taken as
// places free or their holders age.
void ServidorPainel::aceitar()
{
    while (m_servidor->hasPendingConnections()) {
        if (qsizetype(m_conexoes.size()) >= m_limites.maxConexoes && !abrirVaga(QHostAddress(), false)) {
            if (!m_esperando) {
                m_esperando = true;
                m_servidor->pauseAccepting();
            }
            esperarVaga();
            return;
        }
        QTcpSocket* s = m_servidor->nextPendingConnection();
        const QHostAddress par = s->peerAddress();
        const auto doPar =
            std::count_if(m_conexoes.begin(), m_conexoes.end(), [&](const auto& c) { return c->par == par; });
        // A peer past its share gives up one of its own places that is no
        // call on its way: silent, or open longer than a call takes. Its
        // connections all young, it is sending a burst, taken whole.
        if (doPar >= m_limites.maxPorPar)
            abrirVaga(par, true);
        acompanhar(s);
    }
}

bool ServidorPainel::abrirVaga(const QHostAddress& par, bool doPar)
{
    // A peer over its own share frees one of its own slots, never another's.
    for (const auto& c : m_conexoes) {
        const bool cede = doPar ? c->par == par && c->idade.elapsed() >= m_limites.silencioMs : podeCeder(*c);
        if (cede) {
            encerrar(std::shared_ptr<Conexao>(c), "excesso");
            return true;
        }
    }
    return false;
}

// Silent since it was taken, or open past the time a message takes: either
// way no station is sending on it. A trickle of bytes does not keep it.
bool ServidorPainel::podeCeder(const Conexao& c) const
{
    if (c.idade.elapsed() < (c.dados.isEmpty() ? m_limites.silencioMs : m_limites.mensagemMs))
        return false;
    // Bytes, or the end of the message, that the system holds and the event
    // loop has not read yet may make it a call: it stays.
    char b;
    return ::recv(int(c.socket->socketDescriptor()), &b, 1, MSG_PEEK | MSG_DONTWAIT) < 0;
}

// The newcomers are taken again when the first connection may give way.
void ServidorPainel::esperarVaga()
{
    qint64 proxima = m_limites.mensagemMs;
    for (const auto& c : m_conexoes)
        proxima = std::min(proxima, (c->dados.isEmpty() ? m_limites.silencioMs : m_limites.mensagemMs) -
                                        c->idade.elapsed());
    // One held back by bytes still unread is looked at again once the event
    // loop has read them.
    m_retomar->start(int(std::max<qint64>(proxima, 10)));
}

void ServidorPainel::acompanhar(QTcpSocket* s)
{
    auto c = std::make_shared<Conexao>();
    c->socket = s;
    c->par = s->peerAddress();
    c->idade.start();
    c->ocioso = new QTimer(s);
    c->ocioso->setSingleShot(true);
    c->ocioso->setInterval(m_limites.idleMs);
    c->vida = new QTimer(s);
    c->vida->setSingleShot(true);
    c->vida->setInterval(qMax(m_limites.vidaMs, m_limites.idleMs));
    m_conexoes.push_back(c);

    // The handlers are dropped with the socket, and with them the last hold on c.
    connect(s, &QTcpSocket::readyRead, this, [this, c]() { ler(c); });
    connect(c->ocioso, &QTimer::timeout, this, [this, c]() { encerrar(c, "tempo"); });
    connect(c->vida, &QTimer::timeout, this, [this, c]() { encerrar(c, "tempo"); });
    connect(s, &QAbstractSocket::errorOccurred, this, [this, c](QAbstractSocket::SocketError erro) {
        // A peer closing is the normal end of a message; disconnected follows.
        if (erro == QAbstractSocket::RemoteHostClosedError)
            return;
        ler(c);
        encerrar(c, "erro");
    });
    connect(s, &QAbstractSocket::disconnected, this, [this, c]() {
        ler(c);
        encerrar(c, nullptr);
    });
    c->ocioso->start();
    c->vida->start();
    // A peer may have sent and closed before we got here.
    ler(c);
    if (s->state() != QAbstractSocket::ConnectedState)
        encerrar(c, nullptr);
}

void ServidorPainel::ler(const std::shared_ptr<Conexao>& c)
{
    while (!c->terminado && c->socket->bytesAvailable() > 0) {
        // Never more than one byte past the cap is held for a connection.
        c->dados.append(c->socket->read(m_limites.maxBytes + 1 - c->dados.size()));
        if (c->dados.size() > m_limites.maxBytes)
            encerrar(c, "tamanho");
        else
            c->ocioso->start();
    }
}

// Exactly one outcome per connection, whichever signal comes first.
void ServidorPainel::encerrar(const std::shared_ptr<Conexao>& c, const char* motivo)
{
    if (c->terminado)
        return;
    c->terminado = true;
    c->ocioso->stop();
    c->vida->stop();
    std::erase(m_conexoes, c);
    QTcpSocket* s = c->socket;
    s->disconnect(this);
    s->abort();
    s->deleteLater();
    if (m_esperando) {
        // A place is free: the connections waiting are taken, after this
        // one's outcome is out.
        m_esperando = false;
        m_retomar->stop();
        m_servidor->resumeAccepting();
        QMetaObject::invokeMethod(this, &ServidorPainel::aceitar, Qt::QueuedConnection);
    }
    if (!motivo) {
        MensagemPainel m = interpretarMensagem(c->dados, m_digitosGuiche);
        // A station reached over IPv4 on a dual-stack socket is logged as IPv4.
        bool v4 = false;
        const quint32 ip4 = c->par.toIPv4Address(&v4);
        m.par = v4 ? QHostAddress(ip4).toString() : c->par.toString();
        emit mensagem(m);
    } else if (qstrcmp(motivo, "tamanho") == 0) {
        emit rejeitada(QStringLiteral("REJEITADA motivo=tamanho limite=%1").arg(m_limites.maxBytes));
    } else if (qstrcmp(motivo, "excesso") == 0) {
        emit rejeitada(QStringLiteral("REJEITADA motivo=excesso"));
    } else {
        emit rejeitada(QStringLiteral("REJEITADA motivo=%1 bytes=%2 hex=%3")
                           .arg(QLatin1String(motivo))
                           .arg(c->dados.size())
                           .arg(QString::fromLatin1(c->dados.toHex())));
    }
}
