#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

#include "data/CallRecord.h"
#include "data/fb/Task.h"

#include <memory>
#include <optional>

class DataSet;
class Database;
class Transaction;

// A call's hold on a waiting ticket: the row written as called, not yet
// committed, while the announcement goes out. Several stations share the
// queue; the first to claim a ticket is the one that announces it.
//
// The claim runs in a short transaction of its own rather than in the lists'
// one (to be rolled back with retention): its fate then touches nothing
// else. Rolling it back cannot undo anything pending in the shared
// transaction, committing it commits only the call, the lists' cursors read
// on as before, and the row lock it takes lasts exactly as long as the
// announcement. That transaction is the connection's, kept from one claim
// to the next (ended with retaining), and the claim's update is prepared
// once per connection: a press costs the update and the commit, not a
// transaction started and a statement prepared each time.
class CallClaim {
public:
    enum class Outcome { Claimed, AlreadyCalled, Changed, BeingCalled };

    explicit CallClaim(Database* db);
    ~CallClaim(); // rolls back what was not committed
    CallClaim(const CallClaim&) = delete;
    CallClaim& operator=(const CallClaim&) = delete;

    // Writes the current row of `waiting` as called (STATUS "1", DATAUSER2
    // `at`, and NR_GUICHE_CHAMOU `station` when given) provided the ticket is
    // still waiting as the list read it; never waits for a lock. Any other
    // refusal (a value too long, the server gone) throws, with nothing held.
    // `context`: whom the reply is for (gone first, the claim ends quietly).
    // `record`: what REGISTRO_CHAMADA is to keep of the call, written just
    // before the commit, in the claim's transaction.
    dbwork::Task<Outcome> claim(QObject* context, DataSet* waiting, QDateTime at,
                                std::optional<QVariant> station,
                                std::optional<CallEntry> record = std::nullopt);
    // What the operator reads for an outcome other than Claimed.
    QString refusal() const { return m_refusal; }
    // The ticket number as read, for the operator's messages ("042").
    QString senha() const { return m_senha; }

    // What became of a claim whose commit got no answer (the server froze
    // or the network went while it was asked): the commit may still run on
    // the server, as long as the attachment the claim was made on is there.
    enum class Record { Undecided, Recorded, Waiting, Elsewhere };
    struct Trace {
        QVariant indice;
        QDateTime at;
        qint64 attachment = 0; // the server's number of the claim's attachment
    };
    Trace trace() const { return m_trace; }
    // Asked on `db`, another attachment than the claim's: Undecided while
    // the claim's attachment is still known to the server; then Recorded
    // (the ticket holds this call), Waiting (it is still waiting) or
    // Elsewhere (something else was written to it).
    static dbwork::Task<Record> lookUp(QObject* context, Database* db, Trace trace);

    // `context`: whom the reply is for.
    dbwork::Task<> commit(QObject* context);
    // Never throws and never waits: the rollback is asked of the database
    // thread, in its turn; a claim the server cannot roll back ends with its
    // attachment.
    void rollback() noexcept;
    bool held() const;

private:
    Database* m_db;
    std::shared_ptr<Transaction> m_tr;
    QString m_refusal;
    QString m_senha;
    Trace m_trace;
    std::optional<CallEntry> m_record;
};
