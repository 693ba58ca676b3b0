#pragma once

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>
#include <optional>

// A day of tickets in numbers, computed from the day's rows alone, and
// written as a printable page or as CSV.
namespace numeros {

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
    int anuncios = 0;      // per desk: the display's announcements, recalls included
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
};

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
Dia calcular(const QDate& dia, const QList<Senha>& senhas, const QMap<int, QString>& nomes,
             const Registro* registro = nullptr);

QString html(const Dia& d);
QString csv(const Dia& d);

} // namespace numeros
