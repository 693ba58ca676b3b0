#include "data/CallClaim.h"

#include "data/QueueLists.h"
#include "data/TicketStatus.h"
#include "data/fb/DataSet.h"
#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/DbWorker.h"
#include "data/fb/Statement.h"

CallClaim::CallClaim(Database* db) : m_db(db) {}

CallClaim::~CallClaim()
{
    rollback();
}

bool CallClaim::held() const
{
    return m_tr && m_tr->Active();
}

namespace {

// The claim's conditional update, in its two forms: with the station and
// without. Each is prepared once per attachment and kept. RETURNING says in
// the update's own answer whether the row was written (a null INDICE: not
// as the list read it), where the count of affected rows would be one more
// question to the server.
QString claimText(bool station)
{
    QString sql = QStringLiteral("update GUICHELISTA set STATUS = '%1', DATAUSER2 = :DATAUSER2")
                      .arg(TicketStatus::Called);
    if (station)
        sql += QStringLiteral(", NR_GUICHE_CHAMOU = :NR_GUICHE_CHAMOU");
    sql += QStringLiteral(" where INDICE = :INDICE and STATUS is not distinct from :STATUS"
                          " and (STATUS is null or STATUS = '%1') returning INDICE")
               .arg(TicketStatus::BackInQueue);
    return sql;
}

// What the claim's transaction ends with when its work is undone: a
// rollback that keeps it for the next claim, or, when the server cannot
// do that, the handle let go of (its attachment ends it).
bool undo(Transaction* tr) noexcept
{
    try {
        tr->RollbackRetaining();
        return true;
    } catch (...) {
    }
    try {
        tr->Rollback();
    } catch (...) {
        try {
            tr->forget();
        } catch (...) {
        }
    }
    return false;
}

} // namespace

dbwork::Task<CallClaim::Outcome> CallClaim::claim(QObject* context, DataSet* waiting, QDateTime at,
                                                  std::optional<QVariant> station,
                                                  std::optional<CallEntry> record)
{
    rollback();
    m_refusal.clear();
    m_record = std::move(record);
    const QVariant indice = waiting->FieldByName(QStringLiteral("INDICE"))->OldValue();
    const QVariant status = waiting->FieldByName(QStringLiteral("STATUS"))->OldValue();
    m_senha = QueueLists::senhaTexto(waiting->FieldByName(QStringLiteral("SENHA"))->OldValue());

    m_trace = Trace{indice, at, 0};
    // The transaction of the claim before, ended with retaining: a press
    // does not wait for one to start.
    m_tr = m_db->takeKeptTransaction();
    struct Result {
        Outcome outcome = Outcome::Changed;
        qint64 attachment = 0;
        bool reusable = false; // the transaction was rolled back retaining
    };
    auto out = std::make_shared<Result>();
    // The claim's statements are one piece of work for the database thread:
    // the press waits for one answer, not for each step.
    auto claiming =
        dbwork::async(context, [db = m_db, trOwner = m_tr, station, at, indice, status, out]() -> bool {
            Transaction* tr = trOwner.get();
            auto rollback = [&] { out->reusable = undo(tr); };
            try {
                // Kept from an attachment that is gone: started again.
                if (tr->Active() && tr->startedIn() != db->generation())
                    tr->forget();
                auto* h = tr->handle();
                Statement* update = db->keptStatement(h, claimText(station.has_value()));
                QVector<QVariant> values;
                for (const QString& name : update->paramNames())
                    values << (name == u"DATAUSER2"          ? QVariant(at)
                               : name == u"NR_GUICHE_CHAMOU" ? *station
                               : name == u"INDICE"           ? indice
                                                             : status);
                QVector<QVariant> written;
                update->execute(h, values, &written);
                if (!written.value(0).isNull()) {
                    out->attachment = db->attachmentId();
                    return true;
                }

                // Not as it was read: say what became of it.
                Statement* look = db->keptStatement(
                    h, QStringLiteral("select STATUS from GUICHELISTA where INDICE = :INDICE"));
                look->openCursor(h, {indice});
                QVector<QVariant> row;
                if (look->fetch(&row) && row.value(0).toString() == TicketStatus::Called)
                    out->outcome = Outcome::AlreadyCalled;
                look->closeCursor();
            } catch (const DbError& e) {
                rollback();
                if (!e.lockConflict())
                    throw;
                out->outcome = Outcome::BeingCalled;
                return false;
            } catch (...) {
                rollback();
                throw;
            }
            rollback();
            return false;
        });
    bool claimed = false;
    try {
        claimed = co_await claiming;
    } catch (...) {
        if (out->reusable)
            m_db->keepTransaction(std::move(m_tr));
        m_tr.reset();
        throw;
    }
    if (claimed) {
        m_trace.attachment = out->attachment;
        co_return Outcome::Claimed;
    }
    if (out->reusable)
        m_db->keepTransaction(std::move(m_tr));
    m_tr.reset();
    const Outcome outcome = out->outcome;
    switch (outcome) {
    case Outcome::AlreadyCalled:
        m_refusal = QStringLiteral("A senha %1 já foi chamada por outra estação.").arg(m_senha);
        break;
    case Outcome::BeingCalled:
        m_refusal = QStringLiteral("A senha %1 está sendo chamada por outra estação.").arg(m_senha);
        break;
    default:
        m_refusal = QStringLiteral("A senha %1 foi alterada por outra estação.").arg(m_senha);
        break;
    }
    co_return outcome;
}

dbwork::Task<> CallClaim::commit(QObject* context)
{
    if (!m_tr)
        throw AppError(QStringLiteral("A chamada não está reservada"));
    std::shared_ptr<Transaction> tr = std::move(m_tr);
    // The record goes in with the call, at the moment the panel took it: the
    // server's time of the announcement, one statement more in the same
    // answer's wait.
    auto committing = dbwork::async(context, [db = m_db, tr, record = m_record] {
        callrecord::commitRecorded(db, tr, record ? &*record : nullptr);
    });
    co_await committing;
}

dbwork::Task<CallClaim::Record> CallClaim::lookUp(QObject* context, Database* db, Trace trace)
{
    auto looking = dbwork::async(context, [db, trace]() -> Record {
        Transaction tr(db);
        auto* h = tr.handle();
        auto end = [&tr] {
            try {
                tr.Rollback();
            } catch (...) {
                tr.forget();
            }
        };
        try {
            QVector<QVariant> row;
            Statement present(db, h,
                              QStringLiteral("select count(*) from MON$ATTACHMENTS "
                                             "where MON$ATTACHMENT_ID = :ID and MON$ATTACHMENT_ID <> "
                                             "CURRENT_CONNECTION"));
            present.openCursor(h, {trace.attachment});
            const bool stillThere = present.fetch(&row) && row.value(0).toLongLong() > 0;
            present.closeCursor();
            if (stillThere) {
                end();
                return Record::Undecided;
            }
            Statement look(
                db, h, QStringLiteral("select STATUS, DATAUSER2 from GUICHELISTA where INDICE = :INDICE"));
            look.openCursor(h, {trace.indice});
            Record record = Record::Elsewhere;
            if (look.fetch(&row)) {
                const QString status = row.value(0).toString();
                if (status == TicketStatus::Called && row.value(1).toDateTime() == trace.at)
                    record = Record::Recorded;
                else if (row.value(0).isNull() || status == TicketStatus::BackInQueue)
                    record = Record::Waiting;
            }
            look.closeCursor();
            end();
            return record;
        } catch (...) {
            end();
            throw;
        }
    });
    co_return co_await looking;
}

void CallClaim::rollback() noexcept
{
    if (!m_tr)
        return;
    try {
        dbwork::later([db = m_db, tr = std::move(m_tr)] {
            if (tr->Active() && undo(tr.get()))
                db->keepTransaction(tr);
        });
    } catch (...) {
    }
    m_tr.reset();
}
