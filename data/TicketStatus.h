#pragma once

#include <QString>
#include <QVariant>

// The codes of GUICHELISTA.STATUS and what each means for a ticket of
// today. A ticket with any other value is in neither list. The status column
// of a grid shows the code as the picture of that number.
namespace TicketStatus {

// Waiting is no code at all: never called, or its status cleared ("Limpar
// Status da Chamada"). It is in the waiting list.
inline QVariant waiting()
{
    return QVariant();
}
// Called from the waiting list; in the called list.
inline constexpr QLatin1String Called("1");
// Did not come when called ("Não Compareceu"); in the called list.
inline constexpr QLatin1String DidNotCome("2");
// Back in the queue ("Colocar em Retorno"); in the waiting list again.
inline constexpr QLatin1String BackInQueue("3");

// A code one of the lists shows.
inline bool known(const QString& code)
{
    return code == Called || code == DidNotCome || code == BackInQueue;
}

} // namespace TicketStatus

// GUICHELISTA.PRIORIDADE: "S" marks a priority ticket, which changes nothing
// in the order of the lists; the issuer writes "N" for the others.
namespace TicketPriority {

inline constexpr QLatin1String Priority("S");
inline constexpr QLatin1String Normal("N");

} // namespace TicketPriority
