#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>

#include <deque>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;

// The live view's web server: GET / is the page, GET /eventos a
// Server-Sent Events stream that starts with the current state and brings
// each new one, GET /estado the state as JSON. It shows people's waits, so
// with an access key every request must carry it: as HTTP basic auth (any
// user name, the key as password) or as the cookie the login form (POST
// /entrar) hands out; the key and the cookies are compared in constant time,
// and an address that misses the key too often waits a minute. Without a
// key it answers only requests addressed to this machine's loopback names,
// so that a page elsewhere cannot reach it through a name of its own that
// points here. Every socket is non-blocking and bounded in the head's size
// and time and in what waits for a slow reader, with a share of the streams
// per address.
class ServidorAoVivo : public QObject {
    Q_OBJECT
public:
    struct Limites {
        int clientes = 32;
        int clientesPorEndereco = 8;
        int pedidos = 64;
        qsizetype cabecalho = 8192;
        qsizetype corpo = 1024;
        int cabecalhoMs = 5000;
        qint64 pendente = 256 * 1024;
        int pulsoMs = 15000;
        int sessoes = 64;
        int tentativas = 5; // wrong keys from one address before it waits
        int esperaTentativasMs = 60000;
    };

    // An empty `chave`: no key asked (loopback only).
    ServidorAoVivo(Limites limites, QByteArray chave, QObject* parent = nullptr);
    ~ServidorAoVivo() override;

    bool ouvir(const QHostAddress& endereco, quint16 porta);
    QString erro() const;
    quint16 porta() const;

    // The state every page shows from now on, as a JSON object.
    void publicar(const QByteArray& estado);
    QByteArray estado() const { return m_estado; }

private:
    struct Cliente;
    void aceitar();
    void ler(const std::shared_ptr<Cliente>& c);
    void atender(const std::shared_ptr<Cliente>& c);
    void responder(const std::shared_ptr<Cliente>& c, int codigo, const QByteArray& tipo,
                   const QByteArray& corpo, const QByteArray& extras = {}, bool semCorpo = false);
    void fechar(const std::shared_ptr<Cliente>& c);
    void enviar(const std::shared_ptr<Cliente>& c, const QByteArray& bytes);
    int streams(const QHostAddress* par = nullptr) const;
    enum class Acesso { Livre, SemChave, Bloqueado };
    Acesso acesso(const Cliente& c);
    bool bloqueado(const QHostAddress& par);
    void errou(const QHostAddress& par);
    QByteArray novaSessao();

    Limites m_limites;
    QByteArray m_chave;
    QTcpServer* m_servidor;
    QTimer* m_pulso;
    QByteArray m_estado = "{}";
    std::deque<QByteArray> m_sessoes; // oldest first
    struct Erros {
        int vezes = 0;
        QElapsedTimer desde;
    };
    QHash<QString, Erros> m_erros;
    std::vector<std::shared_ptr<Cliente>> m_clientes;
};
