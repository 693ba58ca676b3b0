#include "data/TicketIssue.h"

#include "data/TicketStatus.h"
#include "data/fb/Database.h"
#include "data/fb/Statement.h"
#include "data/fb/WallClock.h"

#include <QRandomGenerator>

#include <chrono>
#include <thread>

namespace {

QVariant single(Database& db, Transaction& tr, const QString& sql, const QVector<QVariant>& params)
{
    Statement st(&db, tr.handle(), sql);
    st.openCursor(tr.handle(), params);
    QVector<QVariant> row;
    const QVariant v = st.fetch(&row) && !row.isEmpty() ? row.first() : QVariant();
    st.closeCursor();
    return v;
}

void rollbackQuietly(Transaction& tr)
{
    try {
        tr.Rollback();
    } catch (...) {
        // The attachment is gone; the server rolls back on its own.
    }
}

// Whether the tickets carry their priority level, asked once per
// attachment: a database made before the column issues as before, and an
// 80+ ticket there is a priority ticket.
bool hasLevelColumn(Database& db, Transaction& tr)
{
    const QString key = QStringLiteral("Emissao: GUICHELISTA.NIVEL_PRIORIDADE");
    const QVariant kept = db.keptAnswer(key);
    if (kept.isValid())
        return kept.toBool();
    const quint64 generation = db.generation();
    const bool present =
        single(
            db, tr,
            QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'GUICHELISTA' "
                           "AND RDB$FIELD_NAME = 'NIVEL_PRIORIDADE'"),
            {})
            .toInt() > 0;
    db.keepAnswer(key, present, generation);
    return present;
}

// Number and row in one transaction, so a failed insert leaves no gap.
IssuedTicket issueOnce(Database& db, const TicketRequest& request)
{
    Transaction tr(&db);
    IssuedTicket t;
    try {
        const bool levelColumn = hasLevelColumn(db, tr);
        t.level = !request.priority                             ? 0
                  : request.level == TicketPriority::AgedEighty ? TicketPriority::AgedEighty
                                                                : TicketPriority::ByLaw;
        // Where the stations call by priority, a priority ticket waits only
        // behind those of its rank or above.
        QString ahead;
        if (request.priorityOrder && t.level > 0) {
            ahead = QStringLiteral(" AND PRIORIDADE = '%1'").arg(TicketPriority::Priority);
            if (levelColumn && t.level == TicketPriority::AgedEighty)
                ahead += QStringLiteral(" AND NIVEL_PRIORIDADE = %1").arg(TicketPriority::AgedEighty);
        }
        // The day's tickets are dated at 00:00 as the console reads them, also
        // on a day whose midnight daylight saving skips.
        t.issuedAt = wallClockNow();
        t.day = wallClockDayStart(t.issuedAt.date());
        t.type = request.type;
        t.priority = request.priority;
        // One reading for all the ticket needs: the day's last number comes
        // from the top of the descending day index, the waiting from the
        // status index; where the record number's trigger is there, the
        // insert leaves CODIGOPAC to it.
        Statement numeros(
            &db, tr.handle(),
            QStringLiteral(
                "SELECT (SELECT COALESCE(MAX(SENHA), 0) + 1 FROM GUICHELISTA WHERE DATA = :DATA AND "
                "GUICHE = :GUICHE), "
                "(SELECT COUNT(*) FROM GUICHELISTA WHERE DATA = :DATA AND GUICHE = :GUICHE AND "
                "(STATUS IS NULL OR STATUS = '%1')%2), "
                "(SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = 'GUICHELISTA_CODIGOPAC' AND "
                "RDB$RELATION_NAME = 'GUICHELISTA' AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0) "
                "FROM RDB$DATABASE")
                .arg(TicketStatus::BackInQueue, ahead));
        numeros.openCursor(tr.handle(), {t.day, t.type, t.day, t.type});
        QVector<QVariant> row;
        if (!numeros.fetch(&row) || row.size() < 3)
            throw DbError(QStringLiteral("o servidor não respondeu o número da senha"), {});
        numeros.closeCursor();
        t.number = row[0].toInt();
        t.waitingAhead = row[1].toInt();
        // A person's record number; the console shows but never uses it. A
        // database not brought up to date (fila-admin atualizar) still
        // issues, reading the whole table for it as before.
        const QVariant codigoPac =
            row[2].toInt() > 0
                ? QVariant()
                : single(db, tr, QStringLiteral("SELECT COALESCE(MAX(CODIGOPAC), 0) + 1 FROM GUICHELISTA"),
                         {});
        // The level goes beside PRIORIDADE 'S', which every station reads.
        QVector<QVariant> values{codigoPac,
                                 t.day,
                                 t.type,
                                 t.number,
                                 QString(t.priority ? TicketPriority::Priority : TicketPriority::Normal),
                                 t.issuedAt,
                                 request.ip.isEmpty() ? QVariant() : QVariant(request.ip)};
        if (levelColumn)
            values << (t.level > 0 ? QVariant(t.level) : QVariant());
        Statement insert(
            &db, tr.handle(),
            levelColumn
                ? QStringLiteral("INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, "
                                 "DATAUSER1, IP, NIVEL_PRIORIDADE) VALUES (:CODIGOPAC, :DATA, "
                                 ":GUICHE, :SENHA, :PRIORIDADE, :DATAUSER1, :IP, :NIVEL)")
                : QStringLiteral("INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, "
                                 "DATAUSER1, IP) VALUES (:CODIGOPAC, :DATA, :GUICHE, :SENHA, "
                                 ":PRIORIDADE, :DATAUSER1, :IP)"));
        insert.execute(tr.handle(), values);
    } catch (...) {
        rollbackQuietly(tr);
        throw;
    }
    try {
        tr.Commit();
    } catch (const DbError& e) {
        rollbackQuietly(tr);
        if (e.connectionLost())
            throw UncertainCommit(e, t);
        throw;
    }
    return t;
}

} // namespace

IssuedTicket issueTicket(Database& db, const TicketRequest& request)
{
    constexpr int kAttempts = 20;
    for (int attempt = 1;; ++attempt) {
        try {
            return issueOnce(db, request);
        } catch (const UncertainCommit&) {
            throw;
        } catch (const DbError& e) {
            const bool taken = e.has(335544665L) /* isc_unique_key_violation */ ||
                               e.has(335544349L) /* isc_no_dup */ || e.lockConflict();
            if (!taken || attempt == kAttempts)
                throw;
            // The pause lets the other transaction end, so the next read sees it.
            std::this_thread::sleep_for(
                std::chrono::milliseconds(5 * attempt + QRandomGenerator::global()->bounded(10)));
        }
    }
}

bool ticketStored(Database& db, const IssuedTicket& ticket)
{
    Transaction tr(&db);
    // DATAUSER1 is kept to the millisecond on both sides, so another issuer's
    // row of the same number is not taken for this one.
    const int rows = single(db, tr,
                            QStringLiteral("SELECT COUNT(*) FROM GUICHELISTA WHERE DATA = :DATA AND GUICHE = "
                                           ":GUICHE AND SENHA = :SENHA AND DATAUSER1 = :DATAUSER1"),
                            {ticket.day, ticket.type, ticket.number, ticket.issuedAt})
                         .toInt();
    tr.Commit();
    return rows > 0;
}

int queueTypeRows(Database& db, int type)
{
    Transaction tr(&db);
    const int rows =
        single(db, tr, QStringLiteral("SELECT COUNT(*) FROM GUICHE WHERE GUICHE = :GUICHE"), {type}).toInt();
    tr.Commit();
    return rows;
}
