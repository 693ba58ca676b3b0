#pragma once

#include "MensagemPainel.h"

#include <QHostAddress>
#include <QObject>

class QTcpServer;
class QTcpSocket;

// Accepts the console's connections: one message per connection, ended by the
// peer closing it. Each connection is bounded in size and in idle time, and the
// number open at once is bounded, so a stuck or hostile peer costs only one
// slot for a while and never the panel.
class ServidorPainel : public QObject {
    Q_OBJECT
public:
    struct Limites {
        qsizetype maxBytes = 256;
        int idleMs = 10000;
        // Also for a peer that trickles a byte now and then.
        int vidaMs = 60000;
        int maxConexoes = 200;
    };

    explicit ServidorPainel(Limites limites, QObject* parent = nullptr);
    ServidorPainel(QObject* parent = nullptr) : ServidorPainel(Limites{}, parent) {}

    bool ouvir(const QHostAddress& endereco, quint16 porta);
    QString erro() const;
    QHostAddress endereco() const;
    quint16 porta() const;
    int conexoesAbertas() const { return m_abertas; }

signals:
    // A connection ended normally; an empty content is reported too.
    void mensagem(const MensagemPainel& m);
    // A connection was dropped; `linha` is its headless-output line.
    void rejeitada(const QString& linha);

private:
    void aceitar();
    void acompanhar(QTcpSocket* s);

    Limites m_limites;
    QTcpServer* m_servidor;
    int m_abertas = 0;
};
