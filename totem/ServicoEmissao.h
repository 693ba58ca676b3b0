#pragma once

// The kiosk's database work, on a thread of its own: the window's thread
// never waits on the server, so a touch is answered at once whatever the
// server does. One piece of work runs at a time, in the order asked, and
// none holds the thread past the limit, a frozen server included: as in the
// console's data layer, a watchdog thread asks the server to cancel a piece
// still running a second before the limit and closes its connection at the
// limit; the connection is then made anew by itself.

#include "data/TicketIssue.h"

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
        // The reception serves by priority: the people ahead on the ticket
        // are counted in that order.
        bool ordemPrioridade = false;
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
    // `nivel`: 0 ordinary, TicketPriority::ByLaw or AgedEighty.
    void emitirNivel(int pedido, int tipo, int nivel);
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
    // `trabalho()` with the watchdog armed; what it throws after the
    // watchdog cut it says the server did not answer, a lost connection.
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
    quint64 m_peca = 0; // pieces of work watched so far
    std::chrono::steady_clock::time_point m_inicio;
    int m_cortes = 0;          // cancels sent to the piece running
    bool m_cancelando = false; // the watchdog is inside cancelOperation
    // Referenced while the piece runs, so a cancel never meets a released one.
    Firebird::IAttachment* m_vigiada = nullptr;
    std::thread m_vigia;
};
