#include "data/TicketIssue.h"

#include "data/QueueLists.h"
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

// Whether the database has something the issuing reads differently by,
// asked once per attachment with `sql` (a count).
bool keptPresence(Database& db, Transaction& tr, const QString& key, const QString& sql)
{
    const QVariant kept = db.keptAnswer(key);
    if (kept.isValid())
        return kept.toBool();
    const quint64 generation = db.generation();
    const bool present = single(db, tr, sql, {}).toInt() > 0;
    db.keepAnswer(key, present, generation);
    return present;
}

// Whether the tickets carry their priority level: a database made before
// the column issues as before, and an 80+ ticket there is a priority ticket.
bool hasLevelColumn(Database& db, Transaction& tr)
{
    return keptPresence(db, tr, QStringLiteral("Emissao: GUICHELISTA.NIVEL_PRIORIDADE"),
                        QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = "
                                       "'GUICHELISTA' AND RDB$FIELD_NAME = 'NIVEL_PRIORIDADE'"));
}

// The triggers on GUICHELISTA as the server has them now, in one figure: a
// statement prepared before one of them was made or switched on would not
// fire it, so the issuing block is kept per figure and made again when it
// changes (fila-admin atualizar run while a kiosk is open, say).
// Its last field says whether the record number's trigger is among them.
const char* const kTriggersNow =
    "SELECT COUNT(*) || ':' || COALESCE(SUM(MOD(HASH(TRIM(RDB$TRIGGER_NAME)), 1000000007)), 0) || ':' || "
    "COALESCE(MAX(IIF(RDB$TRIGGER_NAME = 'GUICHELISTA_CODIGOPAC', 1, 0)), 0) "
    "FROM RDB$TRIGGERS WHERE RDB$RELATION_NAME = 'GUICHELISTA' AND COALESCE(RDB$TRIGGER_INACTIVE, 0) = 0 "
    "INTO :TRIGGERS_NOW";

// The whole ticket in one statement and one answer of the server (its one
// row, as a block with outputs gives it): the day's next number from the top
// of the descending day index, the people waiting ahead, the record number
// left to its trigger where the triggers named by `triggers` have it (else
// read from the whole table, as before fila-admin atualizar), and the
// insert. When the triggers are no longer those the block was made with, it
// writes nothing and says which they are now.
QString issuingBlock(bool levelColumn, bool listIndex, const QString& ahead, const QString& triggers)
{
    // Those waiting, through the lists' own index where the database has it.
    const QString waiting =
        listIndex ? QueueLists::waitingOfDayAndType(QStringLiteral(":DIA"), QStringLiteral(":TIPO"))
                  : QStringLiteral("DATA = :DIA AND GUICHE = :TIPO AND (STATUS IS NULL OR STATUS = '%1')")
                        .arg(TicketStatus::BackInQueue);
    return QStringLiteral(
               "EXECUTE BLOCK (DIA TIMESTAMP = :DATA, TIPO INTEGER = :GUICHE, MARCA CHAR(1) = :PRIORIDADE, "
               "EMITIDA TIMESTAMP = :DATAUSER1, ENDERECO VARCHAR(40) = :IP, NIVEL SMALLINT = :NIVEL, "
               "ESPERADOS VARCHAR(40) = :TRIGGERS) "
               "RETURNS (NUMERO INTEGER, A_FRENTE INTEGER, TRIGGERS_NOW VARCHAR(40)) AS "
               "DECLARE VARIABLE REGISTRO INTEGER; "
               "BEGIN "
               "  %1; "
               "  IF (TRIGGERS_NOW IS DISTINCT FROM ESPERADOS) THEN BEGIN SUSPEND; EXIT; END "
               "  SELECT COALESCE(MAX(SENHA), 0) + 1 FROM GUICHELISTA WHERE DATA = :DIA AND GUICHE = :TIPO "
               "    INTO :NUMERO; "
               "  SELECT COUNT(*) FROM GUICHELISTA WHERE %2%3 INTO :A_FRENTE; "
               "  %7"
               "  INSERT INTO GUICHELISTA (CODIGOPAC, DATA, GUICHE, SENHA, PRIORIDADE, DATAUSER1, IP%4) "
               "    VALUES (:REGISTRO, :DIA, :TIPO, :NUMERO, :MARCA, :EMITIDA, :ENDERECO%5); "
               "  SUSPEND; "
               "END /* %6 */")
        .arg(
            QString::fromLatin1(kTriggersNow), waiting, ahead,
            levelColumn ? QStringLiteral(", NIVEL_PRIORIDADE") : QString(),
            levelColumn ? QStringLiteral(", :NIVEL") : QString(), triggers,
            triggers.endsWith(QLatin1String(":1"))
                ? QString()
                : QStringLiteral("SELECT COALESCE(MAX(CODIGOPAC), 0) + 1 FROM GUICHELISTA INTO :REGISTRO; "));
}

// Whether the waiting list of a day and type is a range of the lists' index.
bool hasListIndex(Database& db, Transaction& tr)
{
    return keptPresence(db, tr, QStringLiteral("Emissao: GUICHELISTA_LISTA_TIPO"),
                        QStringLiteral("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = "
                                       "'GUICHELISTA_LISTA_TIPO' AND COALESCE(RDB$INDEX_INACTIVE, 0) = 0"));
}

// Number and row in one transaction, so a failed insert leaves no gap.
IssuedTicket issueOnce(Database& db, const TicketRequest& request)
{
    Transaction tr(&db);
    IssuedTicket t;
    try {
        const bool levelColumn = hasLevelColumn(db, tr);
        const bool listIndex = hasListIndex(db, tr);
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
        // The level goes beside PRIORIDADE 'S', which every station reads.
        const QVector<QVariant> values{
            t.day,
            t.type,
            QString(t.priority ? TicketPriority::Priority : TicketPriority::Normal),
            t.issuedAt,
            request.ip.isEmpty() ? QVariant() : QVariant(request.ip),
            t.level > 0 ? QVariant(t.level) : QVariant()};
        const QString answerKey = QStringLiteral("Emissao: gatilhos de GUICHELISTA");
        QString triggers = db.keptAnswer(answerKey).toString();
        // Twice at most: the second time with the block made for the triggers
        // the first answer named.
        for (int attempt = 0;; ++attempt) {
            Statement* block =
                db.keptStatement(tr.handle(), issuingBlock(levelColumn, listIndex, ahead, triggers));
            QVector<QVariant> bound;
            for (const QString& name : block->paramNames())
                bound << (name == u"TRIGGERS" ? QVariant(triggers)
                                              : values.value(QStringList{
                                                    QStringLiteral("DATA"), QStringLiteral("GUICHE"),
                                                    QStringLiteral("PRIORIDADE"), QStringLiteral("DATAUSER1"),
                                                    QStringLiteral("IP"), QStringLiteral("NIVEL")}
                                                                 .indexOf(name)));
            QVector<QVariant> row;
            block->execute(tr.handle(), bound, &row);
            if (row.size() < 3)
                throw DbError(QStringLiteral("o servidor não respondeu o número da senha"), {});
            if (!row[0].isNull()) {
                t.number = row[0].toInt();
                t.waitingAhead = row[1].toInt();
                break;
            }
            if (attempt > 0)
                throw DbError(QStringLiteral("os gatilhos de GUICHELISTA mudaram durante a emissão"), {});
            triggers = row[2].toString();
            db.keepAnswer(answerKey, triggers, db.generation());
        }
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
