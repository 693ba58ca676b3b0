#pragma once

// What a ticket says, the same on paper and on the screen.

#include <QDateTime>
#include <QMetaType>
#include <QString>

struct Bilhete {
    QString cabecalho; // the clinic's name
    QString tipo;      // the queue type's name (GUICHE.NOME)
    QString apelido;   // its short name (GUICHE.APELIDO), as the call panel shows it
    int senha = 0;
    bool prioridade = false;
    QDateTime emitidaEm; // wall clock
    int aFrente = 0;

    // The number as the call panel shows it: at least three digits.
    QString numero() const;
    QString dataHora() const;
    QString linhaAFrente() const;
    // The queue type line: its name, and "Prioritário" for a priority ticket.
    QString linhaTipo() const;
};
Q_DECLARE_METATYPE(Bilhete)

// How a ticket went to a printer. A ticket counts as printed only when the
// printer took it whole and said so; `impresso` false means the person must
// note the number down.
struct ResultadoImpressao {
    bool impresso = false;
    // Empty when the printer is fine; otherwise what happened, with the
    // printer's address and the system's words: for the log and testar-totem.
    QString aviso;
    // Empty when the printer is fine; otherwise what the reception reads on
    // the kiosk's screen: the cause, then what to do about it.
    QString recepcao;
};
Q_DECLARE_METATYPE(ResultadoImpressao)
