#pragma once

#include "perifericos/MensagemPainel.h"

#include <QDateTime>
#include <QHostAddress>
#include <QJsonObject>
#include <QObject>

#include <deque>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

// The screen again, as a page for any browser on the network: GET / is the
// page, GET /eventos a Server-Sent Events stream that starts with the recent
// calls and then brings each new one, GET /estado the recent calls as JSON.
// Nothing can be sent to the panel this way. Every socket is non-blocking and
// bounded (head size and time, bytes waiting for a slow reader), so the
// stations' side never waits for a browser. The places are of two kinds, each
// with a share per address, so that one address cannot take the page away
// from the others: open event streams (the browsers showing the page), and
// requests still being sent or answered, which must be complete within a few
// seconds. With all of a kind taken, a newcomer takes the place of the oldest
// request still being sent, or of the stream whose reader is furthest behind,
// so that peers holding them from many addresses cannot keep a browser out.
class ServidorWeb : public QObject {
    Q_OBJECT
public:
    struct Limites {
        int clientes = 32; // open event streams
        int clientesPorEndereco = 8;
        int pedidos = 64; // requests being sent or answered
        int pedidosPorEndereco = 8;
        qsizetype cabecalho = 8192;
        int cabecalhoMs = 5000;
        qint64 pendente = 256 * 1024;
        int historico = 5;
        int pulsoMs = 15000;
    };

    explicit ServidorWeb(Limites limites, QObject* parent = nullptr);
    ~ServidorWeb() override;

    bool ouvir(const QHostAddress& endereco, quint16 porta);
    QString erro() const;
    QHostAddress endereco() const;
    quint16 porta() const;

    void publicar(const MensagemPainel& m, const QDateTime& quando);

private:
    struct Cliente;
    void aceitar();
    void ler(const std::shared_ptr<Cliente>& c);
    void responder(const std::shared_ptr<Cliente>& c, int codigo, const QByteArray& tipo,
                   const QByteArray& corpo, bool semCorpo = false);
    void fechar(const std::shared_ptr<Cliente>& c);
    bool cederPedido();
    bool cederEventos();
    qint64 atraso(const Cliente& c) const;
    void recusar(QTcpSocket* s);
    int contar(bool eventos, const QHostAddress* par = nullptr) const;
    void enviarEvento(const std::shared_ptr<Cliente>& c, const QByteArray& evento);
    QByteArray estado() const;

    Limites m_limites;
    QTcpServer* m_servidor;
    QTimer* m_pulso;
    QString m_instancia;
    qint64 m_ultimoId = 0;
    std::deque<QJsonObject> m_historico; // oldest first
    std::vector<std::shared_ptr<Cliente>> m_clientes;
};
