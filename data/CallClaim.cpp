#include "CallClaim.h"

#include "DataSet.h"
#include "Database.h"
#include "DbError.h"
#include "DbWorker.h"
#include "QueueLists.h"
#include "Statement.h"
#include "TicketStatus.h"

CallClaim::CallClaim(Database* db) : m_db(db) {}

CallClaim::~CallClaim()
{
    rollback();
}

bool CallClaim::held() const
{
    return m_tr && m_tr->Active();
}

dbwork::Task<CallClaim::Outcome> CallClaim::claim(QObject* context, DataSet* waiting, QDateTime at,
                                                  std::optional<QVariant> station)
{
    rollback();
    m_refusal.clear();
    const QVariant indice = waiting->FieldByName(QStringLiteral("INDICE"))->OldValue();
    const QVariant status = waiting->FieldByName(QStringLiteral("STATUS"))->OldValue();
    m_senha = QueueLists::senhaTexto(waiting->FieldByName(QStringLiteral("SENHA"))->OldValue());

    m_trace = Trace{indice, at, 0};
    m_tr = std::make_shared<Transaction>(m_db);
    auto attachmentOut = std::make_shared<qint64>(0);
    // The claim's statements are one piece of work for the database thread:
    // the press waits for one answer, not for each step.
    auto outcomeOut = std::make_shared<Outcome>(Outcome::Changed);
    auto claiming = dbwork::async(
        context,
        [db = m_db, trOwner = m_tr, station, at, indice, status, outcomeOut, attachmentOut]() -> bool {
            Outcome& outcome = *outcomeOut;
            auto rollback = [&trOwner] {
                try {
                    trOwner->Rollback();
                } catch (...) {
                    trOwner->forget();
                }
            };
            Database* m_db = db;
            try {
                auto* tr = trOwner->handle();
                QString sql = QStringLiteral("update GUICHELISTA set STATUS = '%1', DATAUSER2 = :DATAUSER2")
                                  .arg(TicketStatus::Called);
                if (station)
                    sql += QStringLiteral(", NR_GUICHE_CHAMOU = :NR_GUICHE_CHAMOU");
                sql += QStringLiteral(" where INDICE = :INDICE and STATUS is not distinct from :STATUS"
                                      " and (STATUS is null or STATUS = '%1')")
                           .arg(TicketStatus::BackInQueue);
                Statement update(m_db, tr, sql);
                QVector<QVariant> values;
                for (const QString& name : update.paramNames())
                    values << (name == u"DATAUSER2"          ? QVariant(at)
                               : name == u"NR_GUICHE_CHAMOU" ? *station
                               : name == u"INDICE"           ? indice
                                                             : status);
                update.execute(tr, values);
                if (update.affectedRecords() == 1) {
                    *attachmentOut = m_db->attachmentId();
                    return true;
                }

                // Not as it was read: say what became of it.
                Statement look(m_db, tr,
                               QStringLiteral("select STATUS from GUICHELISTA where INDICE = :INDICE"));
                look.openCursor(tr, {indice});
                QVector<QVariant> row;
                if (look.fetch(&row) && row.value(0).toString() == TicketStatus::Called)
                    outcome = Outcome::AlreadyCalled;
                look.closeCursor();
            } catch (const DbError& e) {
                rollback();
                if (!e.lockConflict())
                    throw;
                outcome = Outcome::BeingCalled;
            } catch (...) {
                rollback();
                throw;
            }
            rollback();
            return false;
        });
    const bool claimed = co_await claiming;
    if (claimed) {
        m_trace.attachment = *attachmentOut;
        co_return Outcome::Claimed;
    }
    m_tr.reset();
    const Outcome outcome = *outcomeOut;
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
    auto committing = dbwork::async(context, [tr] {
        try {
            tr->Commit();
        } catch (...) {
            try {
                tr->Rollback();
            } catch (...) {
                tr->forget();
            }
            throw;
        }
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
        dbwork::later([tr = std::move(m_tr)] {
            try {
                tr->Rollback();
            } catch (...) {
                tr->forget();
            }
        });
    } catch (...) {
    }
    m_tr.reset();
}
