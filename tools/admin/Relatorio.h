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
    QString status;               // STATUS, empty when null
    QString guiche;               // NR_GUICHE_CHAMOU, empty when null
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
    QList<qint64> esperas; // sorted
    std::optional<qint64> mediana() const;
    std::optional<qint64> p90() const;
    std::optional<qint64> maxima() const;
};

struct Dia {
    QDate dia;
    QString banco;
    QDateTime geradoEm;
    QList<Numeros> porTipo;
    QList<Numeros> porGuiche; // emitidas stays 0: a desk issues nothing
    Numeros total;
    std::array<int, 24> emitidasPorHora{};
    std::array<int, 24> chamadasPorHora{};
};

// The smallest value with at least `fracao` of the values at or below it.
std::optional<qint64> posto(const QList<qint64>& ordenados, double fracao);

// `nomes`: queue-type number -> name, for the types that have one.
Dia calcular(const QDate& dia, const QList<Senha>& senhas, const QMap<int, QString>& nomes);

QString html(const Dia& d);
QString csv(const Dia& d);

} // namespace numeros
