#pragma once

#include "perifericos/MensagemPainel.h"

#include <QHostAddress>
#include <QObject>

#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

// Accepts the console's connections: one message per connection, ended by the
// peer closing it. Each connection is bounded in size and in idle time, and the
// number open at once is bounded, in all and per peer address. A station sends
// its whole message the moment it is connected, so a connection that has sent
// nothing for a second, or has not ended its message within a few seconds, is
// no call on its way: when no slot is left, the oldest such one gives way to
// the newcomer. Peers holding connections open, silent or trickling a byte now
// and then, from however many addresses, cannot lock the stations out for
// longer than that. With every slot held by connections still young enough,
// newcomers wait in the system's queue until one frees or ages, so a call on
// its way is never dropped for want of room. A peer past its share gives way
// with its own connections open past the silence time. A connection only just
// accepted may still have its bytes on their way, so a burst of calls from one
// address, all arriving at once, is taken whole, past that address's share,
// within the total.
class ServidorPainel : public QObject {
    Q_OBJECT
public:
    struct Limites {
        qsizetype maxBytes = 256;
        int idleMs = 10000;
        // Also for a peer that trickles a byte now and then.
        int vidaMs = 60000;
        int maxConexoes = 200;
        int maxPorPar = 8;
        // How long a connection may go without a byte before it may give way.
        int silencioMs = 1000;
        // How long a connection may take to end its message before it may
        // give way, whatever it sends meanwhile.
        int mensagemMs = 5000;
    };

    explicit ServidorPainel(Limites limites, QObject* parent = nullptr);
    ServidorPainel(QObject* parent = nullptr) : ServidorPainel(Limites{}, parent) {}

    bool ouvir(const QHostAddress& endereco, quint16 porta);
    QString erro() const;
    QHostAddress endereco() const;
    quint16 porta() const;
    // How many leading digits the desk may take (see interpretarMensagem).
    void setDigitosGuiche(int n) { m_digitosGuiche = n; }

signals:
    // A connection ended normally; an empty content is reported too.
    void mensagem(const MensagemPainel& m);
    // A connection was dropped; `linha` is its headless-output line.
    void rejeitada(const QString& linha);

private:
    struct Conexao;
    void aceitar();
    bool abrirVaga(const QHostAddress& par, bool doPar);
    bool podeCeder(const Conexao& c) const;
    void esperarVaga();
    void acompanhar(QTcpSocket* s);
    void ler(const std::shared_ptr<Conexao>& c);
    void encerrar(const std::shared_ptr<Conexao>& c, const char* motivo);

    Limites m_limites;
    int m_digitosGuiche = 2;
    QTcpServer* m_servidor;
    bool m_esperando = false; // connections left in the system's queue
    // While they wait: when the oldest connection may next give way.
    QTimer* m_retomar;
    // Oldest first, so that the one to give way is the first silent one found.
    std::vector<std::shared_ptr<Conexao>> m_conexoes;
};
