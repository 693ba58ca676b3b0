#pragma once

#include "data/fb/DataSet.h"

#include <QDate>

#include <functional>
#include <map>

class Database;
class IniFile;
class Transaction;
class TMoxDados;

// The window's three lists: waiting tickets, called tickets and queue types,
// with their statements, conditions and refresh rules.
class QueueLists : public QObject {
    Q_OBJECT
public:
    explicit QueueLists(QObject* parent = nullptr);

    // Lines of the ticket lists' select statement that change.
    static constexpr int DayConditionLine = 3;
    static constexpr int QueueFilterLine = 4;
    static constexpr int OrderLine = 5;

    DataSet* GUICHE;     // waiting list, tab 0
    DataSet* JACHAMADOS; // called list, any other tab
    DataSet* Lista;      // queue types, by name

    // The data module exists: all three take its connection and transaction.
    void bind(TMoxDados* dados);
    void bind(Database* db, Transaction* tr);

    DataSet* activeList(int tabIndex) const { return tabIndex == 0 ? GUICHE : JACHAMADOS; }

    // Close and open again; the first row becomes current.
    static dbwork::Task<> refresh(DataSet* list);
    // Close and open again, back at the same row position (or the last row).
    static dbwork::Task<> reopenAtSamePosition(DataSet* list);
    // Close and open again with the same ticket current (by INDICE) when it
    // is still listed, else the same row position.
    static dbwork::Task<> reopenFollowing(DataSet* list);

    // After a call from the waiting list: at a station that serves by
    // priority, on the first row (the next ticket by law); else as
    // reopenAtSamePosition.
    static dbwork::Task<> reopenAfterCall(DataSet* list);
    // `[chamador] prioridade` of the station's settings: "S" serves by
    // priority. Off, the waiting list is in issue order alone.
    static bool prioritySetting(const IniFile& config);

    // The condition that a ticket is in the waiting list of day `day` and
    // queue type `type` (expressions of the statement, a parameter or a
    // variable), as the key of the index GUICHELISTA_LISTA_TIPO reads it:
    // the server walks those tickets alone, not the day's.
    static QString waitingOfDayAndType(const QString& day, const QString& type);
    // The list's first row is the next ticket by the priority order, and a
    // refresh keeps the first row current rather than the ticket on it.
    bool callsFirstByPriority(const DataSet* list) const;
    // What the last day's conditions found for priority service: the
    // tickets carry their level (80+ apart), and the ranked indexes of the
    // waiting list are there (else it is sorted at every read).
    bool priorityLevels() const { return m_levelColumn; }
    bool priorityIndexed() const { return m_levelColumn && m_priorityIndex && m_priorityTypeIndex; }

    // A ticket number as the operator reads it in messages: "042".
    static QString senhaTexto(const QVariant& senha);

    // The station's date. Tests put a clock of their own in place; an empty
    // function restores the system's.
    static QDate today();
    static void setClock(std::function<QDate()> clock);
    // The date the day conditions were last built for; null before.
    QDate dayConditionsDate() const { return m_day; }
    // Opens the queue types on the first by name. All of them are read at
    // once: they are few, and the drop-down lists every one.
    dbwork::Task<> openQueueTypes();

    // Asks the database which of the lists' indexes it has, and shapes the
    // lists read before the first activation for them. Without it those
    // lists are read as a database without the indexes reads them.
    dbwork::Task<> shapeFirstLists();
    // Both day conditions for `today` and the station's settings; the waiting
    // list is opened again, the called list stays as it is. The conditions
    // are today's whether or not the server answers (without it, as for a
    // database without the lists' indexes, which are looked for again at
    // the next read); the day counts as built only once the waiting list has
    // been read on them.
    dbwork::Task<> rebuildDayConditions(const IniFile& config, QString xguicheselecao, QDate today);
    // The day's conditions are built but the indexes could not be asked
    // for: the next read asks again.
    bool indexesUnknown() const { return m_indexesUnknown; }
    // "Todos" checked: no queue-type filter; unchecked: the current queue
    // type of Lista, and "ip_filtro" as it reads now.
    dbwork::Task<> applyTodos(DataSet* list, bool checked, const IniFile& config);
    // The drop-down lost the focus: filter on Lista's current queue type.
    dbwork::Task<> applyQueueType(DataSet* list);

    // Commit, run the list anew, return to the same row position.
    dbwork::Task<> GUICHEAfterPost(DataSet* list);

    // Writes `status` (null, "2", "3") into the current row and posts it;
    // `alongside` goes with the post's update (DataSet::post).
    static dbwork::Task<> setStatus(DataSet* list, const QVariant& status, DataSet::Alongside alongside = {});

private:
    // What a ticket list's conditions hold besides the day.
    struct Shape {
        bool dated = false; // the day conditions are built
        bool station = false;
        bool ip = false;
        bool type = false; // one queue type, by "Todos" or the drop-down
    };
    void setupTicketList(DataSet* list, bool waiting);
    // Asks the database which of the lists' indexes it has, once per
    // connection and `day`; false when it could not be asked (the lists are
    // then shaped as without them, and the next read asks again).
    dbwork::Task<bool> findListIndexes(QDate day);
    void shapeDayList(DataSet* list);
    // The waiting list's conditions and order at a station that serves by
    // priority: the one place that order is written.
    void shapePriorityList(bool byType, bool station, bool type, bool ip);
    dbwork::Task<> findPriorityOrder(QDate day);
    QVariant currentQueueType() const;

    QDate m_day;
    bool m_indexesUnknown = false;
    std::map<const DataSet*, Shape> m_shapes;
    // The database has the lists' indexes (each day's list a range of one
    // key, in issue order): for all queue types, and for one.
    bool m_listIndex = false;
    bool m_listTypeIndex = false;
    // ... and for one queue type, any day (the list before the activation).
    bool m_anyDayIndex = false;
    // The station serves by priority; the tickets carry their level; the
    // ranked indexes of the waiting list, for all types and for one.
    bool m_priority = false;
    bool m_levelColumn = false;
    bool m_priorityIndex = false;
    bool m_priorityTypeIndex = false;
};
