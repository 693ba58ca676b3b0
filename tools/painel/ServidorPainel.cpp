#include "ServidorPainel.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

ServidorPainel::ServidorPainel(Limites limites, QObject* parent)
    : QObject(parent), m_limites(limites), m_servidor(new QTcpServer(this))
{
    // Room for a burst of stations calling at once before the kernel refuses.
    m_servidor->setListenBacklogSize(128);
    connect(m_servidor, &QTcpServer::newConnection, this, &ServidorPainel::aceitar);
}

bool ServidorPainel::ouvir(const QHostAddress& endereco, quint16 porta)
{
    return m_servidor->listen(endereco, porta);
}

QString ServidorPainel::erro() const { return m_servidor->errorString(); }
QHostAddress ServidorPainel::endereco() const { return m_servidor->serverAddress(); }
quint16 ServidorPainel::porta() const { return m_servidor->serverPort(); }

void ServidorPainel::aceitar()
{
    while (QTcpSocket* s = m_servidor->nextPendingConnection()) {
        if (m_abertas >= m_limites.maxConexoes) {
            s->abort();
            s->deleteLater();
            emit rejeitada(QStringLiteral("REJEITADA motivo=excesso"));
            continue;
        }
        acompanhar(s);
    }
}

void ServidorPainel::acompanhar(QTcpSocket* s)
{
    ++m_abertas;
    struct Estado {
        QByteArray dados;
        bool terminado = false;
    };
    // Shared by the handlers below, which are dropped with the socket.
    auto e = std::make_shared<Estado>();
    auto* ocioso = new QTimer(s);
    ocioso->setSingleShot(true);
    ocioso->setInterval(m_limites.idleMs);
    auto* vida = new QTimer(s);
    vida->setSingleShot(true);
    vida->setInterval(qMax(m_limites.vidaMs, m_limites.idleMs));

    // Exactly one outcome per connection, whichever signal comes first.
    auto encerrar = [this, s, ocioso, vida, e](const char* motivo) {
        if (e->terminado)
            return;
        e->terminado = true;
        ocioso->stop();
        vida->stop();
        --m_abertas;
        s->disconnect(this);
        s->abort();
        s->deleteLater();
        if (!motivo)
            emit mensagem(interpretarMensagem(e->dados));
        else if (qstrcmp(motivo, "tamanho") == 0)
            emit rejeitada(QStringLiteral("REJEITADA motivo=tamanho limite=%1").arg(m_limites.maxBytes));
        else
            emit rejeitada(QStringLiteral("REJEITADA motivo=%1 bytes=%2 hex=%3")
                               .arg(QLatin1String(motivo))
                               .arg(e->dados.size())
                               .arg(QString::fromLatin1(e->dados.toHex())));
    };
    auto lerTudo = [this, s, ocioso, e, encerrar]() {
        while (!e->terminado && s->bytesAvailable() > 0) {
            // Never more than one byte past the cap is held for a connection.
            e->dados.append(s->read(m_limites.maxBytes + 1 - e->dados.size()));
            if (e->dados.size() > m_limites.maxBytes)
                encerrar("tamanho");
            else
                ocioso->start();
        }
    };

    connect(s, &QTcpSocket::readyRead, this, lerTudo);
    connect(ocioso, &QTimer::timeout, this, [encerrar]() { encerrar("tempo"); });
    connect(vida, &QTimer::timeout, this, [encerrar]() { encerrar("tempo"); });
    connect(s, &QAbstractSocket::errorOccurred, this,
            [lerTudo, encerrar](QAbstractSocket::SocketError erro) {
                // A peer closing is the normal end of a message; disconnected follows.
                if (erro == QAbstractSocket::RemoteHostClosedError)
                    return;
                lerTudo();
                encerrar("erro");
            });
    connect(s, &QAbstractSocket::disconnected, this, [lerTudo, encerrar]() {
        lerTudo();
        encerrar(nullptr);
    });
    ocioso->start();
    vida->start();
    // A peer may have sent and closed before we got here.
    lerTudo();
    if (s->state() != QAbstractSocket::ConnectedState)
        encerrar(nullptr);
}
