#pragma once

#include <QString>
#include <QVariant>

#include <memory>

class DataSet;
class Database;
class Transaction;

namespace Firebird {
class ITransaction;
}

// One action a station records on a ticket, as REGISTRO_CHAMADA keeps it:
// the desk the display showed and who made the call, which the ticket's own
// row cannot say. It is written in the transaction that records the action
// itself (the claim's, the status command's post), so an action refused or
// rolled back leaves no row; a database without the table, or a user who
// may not write it, calls exactly as before.
struct CallEntry {
    enum class Kind : char { Call = 'C', Recall = 'R', DoubleClick = 'D', Status = 'S' };
    Kind kind = Kind::Call;
    // The ticket as the list read it.
    QVariant indice, data, tipo, senha, emitida;
    // The status the action wrote (for a recall, the one the row holds).
    QVariant status;
    QVariant guiche;  // the desk number; null when none converts
    QVariant selecao; // the station's queue selection (guicheselecao)

    // The ticket of the current row of `list`, as read.
    static CallEntry fromRow(DataSet* list, Kind kind, const QVariant& status, const QVariant& guiche,
                             const QVariant& selecao);
};

namespace callrecord {

// On the database thread, in `tr`, which holds the action's own change:
// writes `entry` when the attachment's database has the table (asked once
// per attachment) and the user may write it. A refusal of the record alone
// leaves the action as it is (the server undoes only the failed statement)
// and the attachment writes no more records; a connection lost or work given
// up throws, as the action itself would.
void write(Database* db, Firebird::ITransaction* tr, const CallEntry& entry);

// On the database thread: writes `entry` (when there is one) in `tr`, then
// commits with retaining. On a failure the transaction is rolled back (or
// forgotten, when the attachment is gone) and the error goes on; after a
// commit it is handed back to `db` for the next short piece of work.
void commitRecorded(Database* db, const std::shared_ptr<Transaction>& tr, const CallEntry* entry);

// The login name of the session the station runs in: the name the system
// gave at login, which su or sudo do not change; the user's name when the
// session has none.
QString loginName();

} // namespace callrecord
