#pragma once

// Issuing one ticket, shared by the issuer and the kiosk: today's next number
// of a queue type, written as the console reads it, with no number given
// twice however many issue at once.

#include "data/fb/DbError.h"

#include <QDateTime>
#include <QString>

class Database;

struct TicketRequest {
    int type = 0; // GUICHE.GUICHE
    bool priority = false;
    QString ip; // the IP column; empty writes null
    // With priority: TicketPriority::AgedEighty for a person aged 80 or
    // more; anything else is priority by law (TicketPriority::ByLaw).
    int level = 0;
    // The reception serves by priority: the people ahead are counted in the
    // order the stations call them.
    bool priorityOrder = false;
};

struct IssuedTicket {
    int type = 0;
    int number = 0;
    bool priority = false;
    int level = 0;      // 0 ordinary, else TicketPriority::ByLaw or AgedEighty
    QDateTime day;      // DATA: the day at 00:00, wall clock
    QDateTime issuedAt; // DATAUSER1, wall clock
    // Today's tickets of the type that were waiting when it was issued and
    // will be called before it: all of them, or with priorityOrder those
    // of its rank or above (a ticket aged 80 or more counts only its own
    // rank where the database keeps no level).
    int waitingAhead = 0;
};

// The connection broke while the commit was on its way: the server may or
// may not hold the ticket. ticketStored() tells once it can be asked again.
class UncertainCommit : public DbError {
public:
    UncertainCommit(const DbError& cause, IssuedTicket ticket) : DbError(cause), m_ticket(std::move(ticket))
    {
    }
    const IssuedTicket& ticket() const { return m_ticket; }

private:
    IssuedTicket m_ticket;
};

// One ticket in a transaction of its own, committed before it returns. The
// day's number is read from the top of the descending day index and the
// record number comes from a sequence, so the cost does not grow with the
// history the database keeps. The unique index on the day's numbers refuses
// a number another issuer took in the meantime; the number is then read
// again, up to 20 times.
IssuedTicket issueTicket(Database& db, const TicketRequest& request);

// Whether the database holds `ticket` (after an UncertainCommit).
bool ticketStored(Database& db, const IssuedTicket& ticket);

// The number of rows of GUICHE for queue type `type`.
int queueTypeRows(Database& db, int type);
