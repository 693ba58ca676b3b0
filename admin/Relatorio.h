#pragma once

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

// Tickets in numbers over a day, a week, a month or a range of days: each
// day computed from its own rows alone, the period gathered from its days,
// and written as a printable page or as CSV.
namespace numeros {

// The longest wait a queue type may have ("lei da fila"), in minutes: one
// for every type without its own, and per type.
struct Limites {
    std::optional<int> todos;
    QMap<qint64, int> porTipo;
    bool vazio() const { return !todos && porTipo.isEmpty(); }
    std::optional<int> de(qint64 tipo) const
    {
        const auto it = porTipo.constFind(tipo);
        return it != porTipo.cend() ? std::optional<int>(*it) : todos;
    }
};

struct Senha {
    QVariant tipo;                // GUICHE
    qint64 numero = 0;            // SENHA
    QStringList codigos;          // the first three characters of its type's APELIDO, as calls carry them
    QString status;               // STATUS, empty when null
    QString selecao;              // NR_GUICHE_CHAMOU: the calling station's queue selection
    QDateTime emitida;            // DATAUSER1
    QDateTime chamada;            // DATAUSER2: the last call
    std::optional<qint64> espera; // seconds from issue to the last call
};

struct Numeros {
    QString chave;
    QString nome;
    int emitidas = 0;
    int chamadas = 0;
    int naoCompareceram = 0;
    int emRetorno = 0;
    int anuncios = 0; // per desk: the display's announcements, recalls included
    // Waits measured against their type's limit, and those within it (at
    // most the limit's minutes).
    int medidas = 0;
    int noLimite = 0;
    QList<qint64> esperas; // sorted
    std::optional<qint64> mediana() const;
    std::optional<qint64> p90() const;
    std::optional<qint64> maxima() const;
};

// One call as the display announced it, read from its day's log.
struct Anuncio {
    QDateTime quando;
    qint64 guiche = 0;
    qint64 senha = 0;
    QString tipo; // the nickname's characters the call carried
};

// What the display's log of a day holds: its calls, and the lines that are
// none (messages that are not calls, lines of another day).
struct Registro {
    QList<Anuncio> chamadas;
    int mensagens = 0;
    int outroDia = 0;
};

// The display's chamadas-AAAA-MM-DD.csv for `dia` (see RegistroChamadas).
// False with `erro` when it cannot be read.
bool lerRegistro(const QString& arquivo, const QDate& dia, Registro& r, QString& erro);

// A called ticket that waited longer than its type's limit.
struct AcimaDoLimite {
    QDate dia;
    QString chave; // its type's number
    QString tipo;  // its type's name
    qint64 senha = 0;
    QString selecao;
    QDateTime emitida;
    QDateTime chamada;
    qint64 espera = 0;
    int limite = 0; // minutes
};

struct Dia {
    QDate dia;
    QString banco;
    QDateTime geradoEm;
    QList<Numeros> porTipo;
    QList<Numeros> porSelecao; // emitidas stays 0: a station issues nothing
    // From the display's log, only when one was given: each ticket counts
    // once, for the desk of its last announcement.
    bool comRegistro = false;
    QList<Numeros> porGuiche;
    int linhasDeChamada = 0;
    int casadas = 0;
    int semSenha = 0;  // no ticket of the day with that number and nickname
    int ambiguas = 0;  // more than one
    int mensagens = 0; // lines that are no call
    Numeros total;
    std::array<int, 24> emitidasPorHora{};
    std::array<int, 24> chamadasPorHora{};
    // The waits of the tickets issued in each hour, sorted.
    std::array<QList<qint64>, 24> esperasPorHora{};
    QList<AcimaDoLimite> acima; // in the order issued
};

// One action a station recorded in REGISTRO_CHAMADA, as the report reads it.
struct Acao {
    qint64 senha = 0; // INDICE_SENHA: the ticket
    QChar acao;       // C call, R recall, D double-click, S status command
    QString status;   // the status written; empty when cleared
    std::optional<qint64> guiche;
    QString usuarioSo;
    QString usuarioBanco;
    QDateTime momento;
    std::optional<qint64> espera; // seconds from the ticket's issue to this action
};

// A desk's or an operator's work as the stations recorded it.
struct Atuacao {
    QString chave;
    QString nome;
    int chamadas = 0;   // calls and double-clicks
    int rechamadas = 0; // called again from JÁ CHAMADOS
    int naoCompareceram = 0;
    int emRetorno = 0;
    QList<qint64> esperas;      // sorted: from issue to the ticket's first call
    QList<qint64> atendimentos; // sorted: from a call to the same desk's next call that day
};

struct Atuacoes {
    bool temTabela = false; // the database has REGISTRO_CHAMADA
    int acoes = 0;          // its rows in the period
    QList<Atuacao> porGuiche;
    QList<Atuacao> porOperador;
};

// The period's actions, handed in the order they happened, each once: the
// figures grow with each, and only what the next one needs is held (the
// tickets already called, each desk's last call).
class ContaDeAtuacoes {
public:
    void somar(const Acao& a);
    Atuacoes fechar();

private:
    struct UltimaChamada {
        QDateTime momento;
        QString operador;
    };
    Atuacoes m_r;
    QMap<qint64, Atuacao> m_guiches; // -1: a command from a station without a desk number
    QMap<QString, Atuacao> m_operadores;
    QSet<qint64> m_chamadas;
    QHash<qint64, UltimaChamada> m_ultima;
};

// The days of a report and their sum. The figures of the period are those
// of its tickets together: its median is the median of all its waits, not a
// mean of the days'.
struct Periodo {
    enum class Tipo { Dia, Semana, Mes, Intervalo };
    Tipo tipo = Tipo::Dia;
    QDate de;
    QDate ate;
    QString banco;
    QDateTime geradoEm;
    Limites limites;
    QList<Dia> dias; // every day of the period, those without tickets too
    QList<Numeros> porTipo;
    QList<Numeros> porSelecao;
    bool comRegistro = false;
    QList<Numeros> porGuiche;
    QList<QDate> semRegistro; // days the display left no log of
    int linhasDeChamada = 0;
    int casadas = 0;
    int semSenha = 0;
    int ambiguas = 0;
    int mensagens = 0;
    Numeros total;
    std::array<int, 24> emitidasPorHora{};
    std::array<int, 24> chamadasPorHora{};
    std::array<QList<qint64>, 24> esperasPorHora{};
    QList<AcimaDoLimite> acima;
    Atuacoes atuacoes; // from REGISTRO_CHAMADA
};

// The period of `tipo` from `de` to `ate`, its days' figures added, in the
// order of the days.
Periodo juntar(Periodo::Tipo tipo, const QDate& de, const QDate& ate, QList<Dia> dias);

// What the options name: a day, the seven days from a day (AAAA-MM-DD) or
// an ISO week (AAAA-Wnn), a month (AAAA-MM), or from a day to another.
// Empty `erro` when it is a period; at most 366 days.
struct Escolha {
    Periodo::Tipo tipo = Periodo::Tipo::Dia;
    QDate de;
    QDate ate;
    QString erro;
};
Escolha escolherPeriodo(const std::optional<QString>& dia, const std::optional<QString>& semana,
                        const std::optional<QString>& mes, const std::optional<QString>& de,
                        const std::optional<QString>& ate, const QDate& hoje);

// The scale of a chart whose largest value is `maior`: lines every `passo`
// from 0 to `topo`, `passo` being 1, 2 or 5 times a power of ten and `topo`
// the first multiple of it at or above `maior`, in at most five steps.
struct Escala {
    int passo = 1;
    int topo = 1;
};
Escala escalaRedonda(int maior);

// The smallest value with at least `fracao` of the values at or below it.
std::optional<qint64> posto(const QList<qint64>& ordenados, double fracao);

// `nomes`: queue-type number -> name, for the types that have one. With
// `registro`, the figures per desk as announced: an announcement is matched
// to the day's ticket with its number and nickname, and one that matches no
// ticket, or more than one, is counted, never given to a ticket.
// With `limites`, each called ticket's wait is measured against its type's.
Dia calcular(const QDate& dia, const QList<Senha>& senhas, const QMap<int, QString>& nomes,
             const Registro* registro = nullptr, const Limites& limites = {});

QString html(const Periodo& p);
QString csv(const Periodo& p);

} // namespace numeros
