#pragma once

// The kiosk's database work, on a thread of its own: the window's thread
// never waits on the server, so a touch is answered at once whatever the
// server does. One piece of work runs at a time, in the order asked; a piece
// with no answer after the limit is cut from a watchdog thread
// (cancelOperation), and the connection is then made anew by itself.

#include "Emissao.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class Database;
class QTimer;
namespace Firebird {
class IAttachment;
}

struct TipoOferecido {
    int tipo = 0;    // GUICHE.GUICHE
    QString nome;    // GUICHE.NOME
    QString apelido; // GUICHE.APELIDO
};
Q_DECLARE_METATYPE(TipoOferecido)
Q_DECLARE_METATYPE(IssuedTicket)

class ServicoEmissao : public QObject {
    Q_OBJECT
public:
    struct Ajustes {
        QString banco;
        QString usuario;
        QString senha;
        QString ip;
        QList<int> tipos; // empty: every type, by name
        int reconexaoMs = 2000;
        int verificacaoMs = 5000;
        int limiteMs = 5000;
    };
    explicit ServicoEmissao(Ajustes ajustes, QObject* parent = nullptr);
    ~ServicoEmissao() override;

    // The text the kiosk shows while it cannot issue.
    static QString textoIndisponivel();

public slots:
    // In the service's thread: the first connection, then the timers.
    void iniciar();
    void emitir(int pedido, int tipo, bool prioridade);
    // Detaches; in the service's thread, before it ends.
    void encerrar();

signals:
    // Connected, with the types offered (possibly none).
    void disponivel(const QList<TipoOferecido>& tipos);
    // The server is away or refuses; `motivo` is for the log, not the screen.
    void indisponivel(const QString& motivo);
    // Committed: only now may the ticket be printed or shown. A ticket whose
    // commit met a broken connection comes here later, once the server,
    // asked again, says it holds it.
    void emitida(int pedido, const IssuedTicket& senha);
    // Not issued, and the database holds nothing of it.
    void recusada(int pedido, const QString& motivo);

private:
    bool conectar();
    void carregarTipos();
    void resolverIncertas();
    void perdeu(const QString& motivo);
    void verificar();
    // `trabalho()` with the watchdog armed.
    template <class F> auto vigiado(F&& trabalho) -> decltype(trabalho());
    void vigiar();

    Ajustes m_ajustes;
    std::unique_ptr<Database> m_db;
    QTimer* m_reconexao = nullptr;
    QTimer* m_verificacao = nullptr;
    bool m_disponivel = false;
    QString m_ultimoMotivo;
    QList<TipoOferecido> m_tipos;
    struct Incerta {
        int pedido;
        IssuedTicket senha;
    };
    QList<Incerta> m_incertas;

    std::mutex m_mx;
    std::condition_variable m_cv;
    bool m_fim = false;
    bool m_ocupado = false;
    std::chrono::steady_clock::time_point m_prazo;
    Firebird::IAttachment* m_vigiada = nullptr;
    std::thread m_vigia;
};

// Whether the server named in `banco` ("host[/port]:path") takes a TCP
// connection within `limiteMs`; a local file is always reachable. An attach
// to a host that answers nothing would otherwise wait minutes.
bool servidorAlcancavel(const QString& banco, int limiteMs, QString* erro);
