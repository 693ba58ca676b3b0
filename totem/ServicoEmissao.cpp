/*
 * Issues queue tickets in a Firebird database from the service's thread and reports the outcome by
 * signal. iniciar must run first, since it makes the connection object and the two timers;
 * conectar leads into the available state and perdeu out of it, each starting one timer and
 * stopping the other. Pings, queries and issuing go through vigiado, which lends the attachment
 * and a deadline to the watchdog thread under m_mx. A request whose commit is uncertain waits in
 * m_incertas until a later conectar settles it.
 */
#include "ServicoEmissao.h"

#include "Database.h"
#include "DbError.h"
#include "FbStatus.h"
#include "InTransaction.h"
#include "Statement.h"

#include <firebird/Interface.h>

#include <QTcpSocket>
#include <QTimer>

#include <map>

bool servidorAlcancavel(const QString& banco, int limiteMs, QString* erro)
{
    // indexOf gives -1 without a colon and 1 after a drive letter, so one test covers both; a
    // one-letter host name is therefore read as a drive.
    const qsizetype doisPontos = banco.indexOf(u':');
    // "/path", "C:\path" and a name with no host are opened on this machine.
    if (banco.startsWith(u'/') || doisPontos <= 1)
        return true;
    // With "srv/3051:/dados/fila.fdb" the colon is at 8 and the slash at 3, which gives port 3051
    // and host "srv".
    QString host = banco.left(doisPontos);
    quint16 porta = 3050;
    const qsizetype barra = host.indexOf(u'/');
    if (barra >= 0) {
        bool ok = false;
        const uint p = host.mid(barra + 1).toUInt(&ok);
        // A port outside 1 to 65535, such as 70000, leaves 3050 in use; the host is cut at the
        // slash either way.
        if (ok && p > 0 && p <= 65535)
            porta = quint16(p);
        host.truncate(barra);
    }
    QTcpSocket s;
    s.connectToHost(host, porta);
    if (s.waitForConnected(limiteMs)) {
        s.abort();
        return true;
    }
    if (erro)
        *erro = QStringLiteral("o servidor %1:%2 não responde: %3").arg(host).arg(porta).arg(s.errorString());
    return false;
}

// The watchdog starts inside the initialiser list. m_vigia is declared last in the class, so the
// mutex, the condition variable and the flags it reads already exist; keep it last.
ServicoEmissao::ServicoEmissao(Ajustes ajustes, QObject* parent)
    : QObject(parent), m_ajustes(std::move(ajustes)), m_vigia([this] { vigiar(); })
{
    // Signals carrying these types to another thread are queued, and Qt can queue only registered
    // types.
    qRegisterMetaType<TipoOferecido>();
    qRegisterMetaType<QList<TipoOferecido>>();
    qRegisterMetaType<IssuedTicket>();
}

ServicoEmissao::~ServicoEmissao()
{
    {
        // Set under the lock, or the watchdog could test m_fim, miss the notification and sleep on
        // while join waits for it.
        std::lock_guard<std::mutex> l(m_mx);
        m_fim = true;
    }
    m_cv.notify_all();
    m_vigia.join();
}

QString ServicoEmissao::textoIndisponivel()
{
    return QStringLiteral("Emissão de senhas indisponível. Procure a recepção.");
}

void ServicoEmissao::vigiar()
{
    std::unique_lock<std::mutex> l(m_mx);
    while (!m_fim) {
        if (!m_ocupado) {
            m_cv.wait(l);
            continue;
        }
        // The wait releases the lock, so another job may have begun by the time it returns;
        // comparing the deadlines keeps an expired one from cutting that newer job.
        const auto prazo = m_prazo;
        if (m_cv.wait_until(l, prazo) == std::cv_status::timeout && m_ocupado && m_prazo == prazo &&
            m_vigiada) {
            // The blocked call then fails with a lost connection, and the
            // attachment is made anew.
            // The client may throw from here when the connection is going
            // away under it at the same moment (a server killed): the call
            // then ends by itself.
            try {
                FbStatus st;
                // m_mx stays held during the cancel, so Desarma blocks and the service's thread
                // cannot leave vigiado while the attachment is in use here.
                m_vigiada->cancelOperation(&st.wrap, fb_cancel_abort);
            } catch (...) {
            }
            m_vigiada = nullptr;
        }
    }
}

// The limit covers the whole of trabalho, not each statement: with 5000 ms, conectar's uncertain
// tickets and type list share those five seconds.
template <class F> auto ServicoEmissao::vigiado(F&& trabalho) -> decltype(trabalho())
{
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_vigiada = m_db && m_db->Connected() ? m_db->attachment() : nullptr;
        m_prazo = std::chrono::steady_clock::now() + std::chrono::milliseconds(m_ajustes.limiteMs);
        m_ocupado = true;
    }
    m_cv.notify_all();
    // A destructor disarms the watchdog, so an exception from trabalho does it as surely as a
    // normal return.
    struct Desarma {
        ServicoEmissao* s;
        ~Desarma()
        {
            std::lock_guard<std::mutex> l(s->m_mx);
            s->m_ocupado = false;
            s->m_vigiada = nullptr;
        }
    } desarma{this};
    return trabalho();
}

void ServicoEmissao::iniciar()
{
    m_db = std::make_unique<Database>();
    m_db->DatabaseName = m_ajustes.banco;
    m_db->Params = {QStringLiteral("user_name=") + m_ajustes.usuario,
                    QStringLiteral("password=") + m_ajustes.senha};
    // Made here and not in the constructor, so that the timers belong to the thread that starts
    // and stops them.
    m_reconexao = new QTimer(this);
    m_reconexao->setInterval(m_ajustes.reconexaoMs);
    connect(m_reconexao, &QTimer::timeout, this, [this] { conectar(); });
    m_verificacao = new QTimer(this);
    m_verificacao->setInterval(m_ajustes.verificacaoMs);
    connect(m_verificacao, &QTimer::timeout, this, &ServicoEmissao::verificar);
    if (!conectar())
        m_reconexao->start();
}

void ServicoEmissao::encerrar()
{
    // The pointers are still null if iniciar never ran. The timers stop before the detach so that
    // neither reconnects or pings after it.
    if (m_reconexao)
        m_reconexao->stop();
    if (m_verificacao)
        m_verificacao->stop();
    if (!m_db)
        return;
    try {
        m_db->Close();
    } catch (const AppError&) {
    }
}

bool ServicoEmissao::conectar()
{
    if (m_disponivel)
        return true;
    QString erro;
    // The attach below runs outside vigiado, as there is no attachment to cancel yet; this probe
    // keeps it from a silent host. It waits 2000 ms at most, or limiteMs when that is shorter.
    if (!servidorAlcancavel(m_ajustes.banco, qMin(2000, m_ajustes.limiteMs), &erro)) {
        perdeu(erro);
        return false;
    }
    try {
        // Still connected when an earlier attempt attached but then failed for a reason other than
        // a lost connection.
        if (!m_db->Connected())
            m_db->Open();
        // Uncertain tickets come first, so their requests are answered before disponivel is
        // emitted.
        vigiado([this] {
            resolverIncertas();
            carregarTipos();
        });
    } catch (const AppError& e) {
        const auto* d = dynamic_cast<const DbError*>(&e);
        if (d && d->connectionLost())
            m_db->connectionLost();
        perdeu(e.text());
        return false;
    }
    m_disponivel = true;
    m_reconexao->stop();
    m_verificacao->start();
    emit disponivel(m_tipos);
    return true;
}

void ServicoEmissao::carregarTipos()
{
    const QList<QVector<QVariant>> linhas = inTransaction(*m_db, [this](Transaction& tr) {
        Statement st(m_db.get(), tr.handle(),
                     QStringLiteral("SELECT GUICHE, NOME, APELIDO FROM GUICHE ORDER BY NOME, INDICE"));
        st.openCursor(tr.handle(), {});
        QList<QVector<QVariant>> r;
        QVector<QVariant> linha;
        while (st.fetch(&linha))
            r << linha;
        st.closeCursor();
        return r;
    });
    // A number with two rows keeps the first by name.
    std::map<int, TipoOferecido> porNumero;
    QList<int> ordem;
    for (const auto& l : linhas) {
        const int tipo = l.value(0).toInt();
        if (l.value(0).isNull() || porNumero.count(tipo))
            continue;
        porNumero[tipo] = {tipo, l.value(1).toString().trimmed(), l.value(2).toString().trimmed()};
        ordem << tipo;
    }
    m_tipos.clear();
    // The configured list sets both choice and order: with 3, 1, 9 configured and 1, 2, 3 in the
    // table, the screen gets 3, 1. Numbers the table lacks are dropped.
    for (int tipo : m_ajustes.tipos.isEmpty() ? ordem : m_ajustes.tipos)
        if (porNumero.count(tipo))
            m_tipos << porNumero[tipo];
}

void ServicoEmissao::resolverIncertas()
{
    while (!m_incertas.isEmpty()) {
        const Incerta i = m_incertas.first();
        const bool gravada = ticketStored(*m_db, i.senha);
        // Removed only once the database has answered; if ticketStored throws, the entry stays for
        // the next connection.
        m_incertas.removeFirst();
        if (gravada)
            emit emitida(i.pedido, i.senha);
        else
            emit recusada(i.pedido,
                          QStringLiteral("a conexão caiu antes da confirmação; a senha não foi gravada"));
    }
}

void ServicoEmissao::perdeu(const QString& motivo)
{
    const bool estava = m_disponivel;
    m_disponivel = false;
    if (m_verificacao)
        m_verificacao->stop();
    if (m_reconexao && !m_reconexao->isActive())
        m_reconexao->start();
    // Retries that fail for the same reason stay silent; a loss after being available is reported
    // even if its text matches the last one.
    if (estava || motivo != m_ultimoMotivo)
        emit indisponivel(motivo);
    m_ultimoMotivo = motivo;
}

void ServicoEmissao::verificar()
{
    try {
        vigiado([this] { m_db->ping(); });
    } catch (const AppError& e) {
        perdeu(e.text());
    }
}

void ServicoEmissao::emitir(int pedido, int tipo, bool prioridade)
{
    // A touch while unavailable tries to connect at once instead of waiting for the retry timer.
    if (!m_disponivel && !conectar()) {
        emit recusada(pedido, textoIndisponivel());
        return;
    }
    try {
        const IssuedTicket t = vigiado([&] {
            return issueTicket(*m_db, TicketRequest{tipo, prioridade, m_ajustes.ip});
        });
        emit emitida(pedido, t);
    } catch (const UncertainCommit& e) {
        m_db->connectionLost();
        // Neither emitida nor recusada is sent yet, because the ticket may be stored;
        // resolverIncertas sends one of them after reconnecting.
        m_incertas << Incerta{pedido, e.ticket()};
        perdeu(e.text());
    } catch (const AppError& e) {
        const auto* d = dynamic_cast<const DbError*>(&e);
        if (d && d->connectionLost()) {
            m_db->connectionLost();
            perdeu(e.text());
            emit recusada(pedido, textoIndisponivel());
        } else {
            // The connection still holds, so the service stays available and only this request is
            // refused, with the error's own text.
            emit recusada(pedido, e.text());
        }
    }
}
