#include "totem/ServicoEmissao.h"

#include "data/TicketStatus.h"
#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/FbStatus.h"
#include "data/fb/InTransaction.h"
#include "data/fb/ServerAddress.h"
#include "data/fb/Statement.h"

#include <firebird/Interface.h>

#include <QTimer>

#include <map>
#include <utility>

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
    using namespace std::chrono;
    std::unique_lock<std::mutex> l(m_mx);
    while (!m_fim) {
        if (!m_ocupado) {
            m_cv.wait(l);
            continue;
        }
        const quint64 peca = m_peca;
        const int limite = m_ajustes.limiteMs;
        // First the server is asked to cancel, which a busy server does and
        // the connection stays sound; at the limit the connection is closed
        // under a call still blocked, for a server that answers nothing (one
        // frozen still takes the connection); and again every second, for a
        // call that was not yet waiting on the server when the last came.
        const auto quando = m_cortes == 0   ? m_inicio + milliseconds(std::max(limite - 1000, limite / 2))
                            : m_cortes == 1 ? m_inicio + milliseconds(limite)
                                            : steady_clock::now() + seconds(1);
        if (m_cv.wait_until(l, quando, [&] { return m_fim || !m_ocupado || m_peca != peca; }))
            continue;
        const bool fechar = m_cortes++ > 0;
        Firebird::IAttachment* att = m_vigiada;
        if (!att)
            continue;
        m_cancelando = true;
        l.unlock();
        // The client may throw from here when the connection is going away
        // under it at the same moment (a server killed): the call then ends
        // by itself.
        try {
            FbStatus st;
            att->cancelOperation(&st.wrap, fechar ? fb_cancel_abort : fb_cancel_raise);
        } catch (...) {
        }
        l.lock();
        m_cancelando = false;
        m_cv.notify_all();
    }
}

template <class F> auto ServicoEmissao::vigiado(F&& trabalho) -> decltype(trabalho())
{
    Firebird::IAttachment* att = m_db && m_db->Connected() ? m_db->attachment() : nullptr;
    if (att)
        att->addRef();
    {
        std::lock_guard<std::mutex> l(m_mx);
        m_vigiada = att;
        m_inicio = std::chrono::steady_clock::now();
        m_cortes = 0;
        ++m_peca;
        m_ocupado = true;
    }
    m_cv.notify_all();
    struct Desarma {
        ServicoEmissao* s;
        ~Desarma()
        {
            Firebird::IAttachment* att;
            {
                std::unique_lock<std::mutex> l(s->m_mx);
                s->m_cv.wait(l, [this] { return !s->m_cancelando; });
                s->m_ocupado = false;
                att = std::exchange(s->m_vigiada, nullptr);
            }
            s->m_cv.notify_all();
            if (att)
                att->release();
        }
    } desarma{this};
    auto cortada = [this] {
        std::lock_guard<std::mutex> l(m_mx);
        return m_cortes > 0;
    };
    const QString cabeca = QStringLiteral("O servidor do banco de dados não respondeu em %1 segundos.")
                               .arg(m_ajustes.limiteMs / 1000);
    try {
        return trabalho();
    } catch (const UncertainCommit&) {
        throw; // lost already, and its ticket is to be looked up
    } catch (const DbError& e) {
        if (!cortada() || e.timedOut())
            throw;
        throw DbError(cabeca + u'\n' + e.text(), QList<long>(e.codes()) << DbError::TimedOutCode);
    } catch (const AppError& e) {
        if (!cortada())
            throw;
        throw DbError(cabeca + u'\n' + e.text(), {DbError::TimedOutCode});
    }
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
    if (m_reconexao)
        m_reconexao->stop();
    if (m_verificacao)
        m_verificacao->stop();
    if (!m_db)
        return;
    // The kiosk's end waits for this: a frozen server is not waited on
    // past the limit.
    try {
        vigiado([this] { m_db->Close(); });
    } catch (const AppError&) {
    }
}

bool ServicoEmissao::conectar()
{
    if (m_disponivel)
        return true;
    // The attach to a host that answers nothing would wait minutes; one
    // refused or unknown fails as fast here, in words the log can use.
    QString erro;
    const ServerAddress::Reach alcance =
        ServerAddress::parse(m_ajustes.banco).probe(qMin(2000, m_ajustes.limiteMs), &erro);
    if (alcance != ServerAddress::Reach::Answered && alcance != ServerAddress::Reach::NotTcp) {
        perdeu(erro);
        return false;
    }
    try {
        if (!m_db->Connected())
            m_db->Open();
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

namespace {

// A name typed with a control character in it would show as a box on the
// buttons: a blank reads better.
QString legivel(QString s)
{
    for (QChar& c : s)
        if (c.category() == QChar::Other_Control)
            c = u' ';
    return s.simplified();
}

} // namespace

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
        porNumero[tipo] = {tipo, legivel(l.value(1).toString()), legivel(l.value(2).toString())};
        ordem << tipo;
    }
    m_tipos.clear();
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
        const auto* d = dynamic_cast<const DbError*>(&e);
        if (d && d->connectionLost())
            m_db->connectionLost();
        perdeu(e.text());
    }
}

void ServicoEmissao::emitir(int pedido, int tipo, bool prioridade)
{
    emitirNivel(pedido, tipo, prioridade ? TicketPriority::ByLaw : 0);
}

void ServicoEmissao::emitirNivel(int pedido, int tipo, int nivel)
{
    if (!m_disponivel && !conectar()) {
        emit recusada(pedido, textoIndisponivel());
        return;
    }
    try {
        const IssuedTicket t = vigiado([&] {
            TicketRequest pedidoSenha{tipo, nivel > 0, m_ajustes.ip};
            pedidoSenha.level = nivel;
            pedidoSenha.priorityOrder = m_ajustes.ordemPrioridade;
            return issueTicket(*m_db, pedidoSenha);
        });
        emit emitida(pedido, t);
    } catch (const UncertainCommit& e) {
        m_db->connectionLost();
        m_incertas << Incerta{pedido, e.ticket()};
        perdeu(e.text());
    } catch (const AppError& e) {
        const auto* d = dynamic_cast<const DbError*>(&e);
        if (d && d->connectionLost()) {
            m_db->connectionLost();
            perdeu(e.text());
            emit recusada(pedido, textoIndisponivel());
        } else {
            emit recusada(pedido, e.text());
        }
    }
}
