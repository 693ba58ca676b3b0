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

// GUICHELISTA.PRIORIDADE: "S" marks a priority ticket; the issuer writes "N"
// for the others. It changes the order of the waiting list only at a station
// set to serve by priority ([chamador] prioridade), which calls the tickets
// aged 80 or more first, then the other priority ones, then the ordinary
// ones, each by issue time.
namespace TicketPriority {

inline constexpr QLatin1String Priority("S");
inline constexpr QLatin1String Normal("N");

// GUICHELISTA.NIVEL_PRIORIDADE, written beside PRIORIDADE "S" where the
// database has the column: a station or issuer that does not know it still
// sees a priority ticket. Null or 0: ordinary.
inline constexpr int ByLaw = 1;
inline constexpr int AgedEighty = 2;

} // namespace TicketPriority
