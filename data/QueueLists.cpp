#include "data/QueueLists.h"

#include "base/IniFile.h"
#include "data/MoxArquivos.h"
#include "data/TicketStatus.h"
#include "data/fb/Database.h"
#include "data/fb/SqlScript.h"
#include "data/fb/WallClock.h"

namespace {

const QString kWaitingStatus =
    QStringLiteral("(G.STATUS is null or G.STATUS = '%1')").arg(TicketStatus::BackInQueue);
const QString kCalledStatus = QStringLiteral("(G.STATUS = '%1' or G.STATUS = '%2')")
                                  .arg(TicketStatus::Called, TicketStatus::DidNotCome);

// The key of the lists' indexes: which list a ticket is in (waiting,
// called, neither), its day (not for the list read before the first
// activation, of any day), its queue type where the list has one, then its
// issue time as text, which sorts as the time does (no time first, as the
// order by the time puts it). A list is then one range of the key, already
// in issue order, whatever else the day holds and however long the history
// is. The texts are those of the indexes in the schema, which the server
// matches expression for expression.
enum class Key { Day, DayAndType, TypeAnyDay };

// `rank`, when given, goes before the issue time: the keys of the waiting
// list of a station that serves by priority.
QString listKey(Key key, const QString& alias = QStringLiteral("G."), const QString& rank = QString())
{
    return QStringLiteral("iif(%5STATUS is null or %5STATUS = '%1', 'E', iif(%5STATUS = '%2' or %5STATUS = "
                          "'%3', 'C', 'X')) || %4coalesce(cast(%5DATAUSER1 as varchar(24)), '')")
        .arg(TicketStatus::BackInQueue, TicketStatus::Called, TicketStatus::DidNotCome,
             (key == Key::TypeAnyDay ? QString()
                                     : QStringLiteral("cast(%1DATA as varchar(24)) || ").arg(alias)) +
                 (key == Key::Day ? QString() : QStringLiteral("lpad(%1GUICHE, 11, '0') || ").arg(alias)) +
                 (rank.isEmpty() ? QString() : rank + QStringLiteral(" || ")),
             alias);
}

// A ticket's place in the order of a station that serves by priority, as
// text that sorts as the law orders: '0' aged 80 or more, '1' priority, '2'
// ordinary. The level counts only beside PRIORIDADE 'S', which every station
// and issuer reads; without the level's column an 80+ ticket is priority.
QString priorityRank(bool levelColumn, const QString& alias = QStringLiteral("G."))
{
    return levelColumn
               ? QStringLiteral("iif(%1PRIORIDADE = '%2', iif(%1NIVEL_PRIORIDADE = %3, '0', '1'), '2')")
                     .arg(alias, TicketPriority::Priority)
                     .arg(TicketPriority::AgedEighty)
               : QStringLiteral("iif(%1PRIORIDADE = '%2', '1', '2')").arg(alias, TicketPriority::Priority);
}

// The where line of a ticket list: its parts, all of which must hold, and
// a queue type that exists, as the inner join of the lists always required.
QString dayCondition(const QStringList& parts)
{
    return QStringLiteral("where GN.GUICHE is not null and ") + parts.join(QStringLiteral(" and "));
}

void defineField(DataSet* ds, const char* name, FieldType type, const QString& label = QString(),
                 const QString& format = QString())
{
    Field* f = ds->addField(QString::fromLatin1(name), type);
    f->DisplayLabel = label;
    f->DisplayFormat = format;
}

} // namespace

QueueLists::QueueLists(QObject* parent)
    : QObject(parent), GUICHE(new DataSet(QStringLiteral("GUICHE"), this)),
      JACHAMADOS(new DataSet(QStringLiteral("JACHAMADOS"), this)),
      Lista(new DataSet(QStringLiteral("Lista"), this))
{
    setupTicketList(GUICHE, true);
    setupTicketList(JACHAMADOS, false);

    Lista->SelectSQL = {QStringLiteral("SELECT INDICE, NOME"), QStringLiteral("FROM GUICHE"),
                        QStringLiteral("ORDER BY NOME")};
    Lista->addField(QStringLiteral("INDICE"), FieldType::Integer)->Required = true;
    Lista->addField(QStringLiteral("NOME"), FieldType::String);
}

void QueueLists::setupTicketList(DataSet* list, bool waiting)
{
    // A station shows one screen of a list that may hold the whole day, so
    // the server must reach the first rows without sorting the day. The
    // tickets are therefore the outer stream of the join (an outer join fixes
    // that order; the day condition then keeps only tickets whose queue type
    // exists), walked in issue order through the day's index. Ticket rows
    // differ by INDICE, so the only rows a DISTINCT over the join collapsed
    // were those of identical queue-type rows: of those only the first (by
    // INDICE) is joined, and the day's tickets stay unsorted. A DISTINCT of
    // the queue types would do the same with a sort for every ticket read,
    // and ten stations starting at once, each reading every waiting ticket
    // of a type before the first activation, then wait on each other's
    // sorts for seconds.
    list->SelectSQL = {
        waiting ? QStringLiteral("select G.INDICE, G.CODIGOPAC, G.DATA, G.GUICHE, G.SENHA, G.STATUS, "
                                 "GN.NOME as NOMEGUICHE, GN.APELIDO, G.PRIORIDADE, G.DATAUSER1, G.DATAUSER2, "
                                 "G.NR_GUICHE_CHAMOU")
                : QStringLiteral("select G.INDICE, G.CODIGOPAC, G.DATA, G.GUICHE, G.SENHA, G.STATUS, "
                                 "GN.NOME as NOMEGUICHE, GN.APELIDO, G.PRIORIDADE, G.DATAUSER1, "
                                 "G.NR_GUICHE_CHAMOU"),
        QStringLiteral("from GUICHELISTA G"),
        QStringLiteral("left join GUICHE GN on (GN.GUICHE = G.GUICHE and not exists (select 1 from GUICHE D "
                       "where D.GUICHE = GN.GUICHE and D.NOME is not distinct from GN.NOME and D.APELIDO is "
                       "not distinct from GN.APELIDO and D.INDICE < GN.INDICE))"),
        QString(), // DayConditionLine, set by shapeDayList
        QString(), // QueueFilterLine
        QString(), // OrderLine, set by shapeDayList
        QStringLiteral(" "),
    };
    shapeDayList(list);
    // A notice makes every station read its list anew: each reads a screen
    // and a little past it (see reopenFollowing), not the day. A taller
    // grid reads the next page as it paints.
    list->PageRows = 40;
    // Each post writes only over the values it read: a row another station
    // changed since is left as that station wrote it (no row is updated, and
    // the post says so). Times are compared to the millisecond the station
    // keeps of them.
    if (waiting)
        list->ModifySQL = {
            QStringLiteral("update GUICHELISTA"),
            QStringLiteral("set"),
            QStringLiteral("  STATUS = :STATUS,"),
            QStringLiteral("  DATAUSER2 = :DATAUSER2,"),
            QStringLiteral("  NR_GUICHE_CHAMOU = :NR_GUICHE_CHAMOU"),
            QStringLiteral("where"),
            QStringLiteral("  INDICE = :OLD_INDICE"),
            QStringLiteral("  and STATUS is not distinct from :OLD_STATUS"),
            QStringLiteral("  and (DATAUSER2 is not distinct from :OLD_DATAUSER2"),
            QStringLiteral("       or abs(datediff(millisecond from DATAUSER2 to "
                           "cast(:OLD_DATAUSER2 as timestamp))) < 1)"),
            QStringLiteral("  and NR_GUICHE_CHAMOU is not distinct from :OLD_NR_GUICHE_CHAMOU")};
    else
        list->ModifySQL = {QStringLiteral("update GUICHELISTA"),
                           QStringLiteral("set"),
                           QStringLiteral("  STATUS = :STATUS"),
                           QStringLiteral("where"),
                           QStringLiteral("  INDICE = :OLD_INDICE"),
                           QStringLiteral("  and STATUS is not distinct from :OLD_STATUS")};
    list->RowChangedText = [](DataSet* ds) {
        return QStringLiteral("A senha %1 foi alterada por outra estação.")
            .arg(senhaTexto(ds->FieldByName(QStringLiteral("SENHA"))->OldValue()));
    };
    list->RefreshSQL = {
        QStringLiteral("SELECT G.INDICE, G.CODIGOPAC, G.DATA, G.GUICHE, G.SENHA, G.STATUS, GN.APELIDO, "
                       "G.PRIORIDADE, G.DATAUSER1"),
        QStringLiteral("FROM GUICHELISTA G"), QStringLiteral("INNER JOIN GUICHE GN ON (GN.GUICHE=G.GUICHE)"),
        QStringLiteral("where G.INDICE = :INDICE")};

    const QString gerado = QStringLiteral("Gerado às");
    const QString hora = QStringLiteral("HH:MM:SS");
    defineField(list, "INDICE", FieldType::Integer);
    defineField(list, "CODIGOPAC", FieldType::Integer, QStringLiteral("Prontuário"));
    if (waiting)
        defineField(list, "DATA", FieldType::DateTime, QStringLiteral("Data"), QStringLiteral("dd/mm/yyyy"));
    else
        defineField(list, "DATA", FieldType::DateTime);
    defineField(list, "GUICHE", FieldType::Integer);
    defineField(list, "SENHA", FieldType::Integer, QStringLiteral("Senha"));
    defineField(list, "STATUS", FieldType::String, waiting ? QString() : QStringLiteral("ST"));
    defineField(list, "NOMEGUICHE", FieldType::String,
                waiting ? QStringLiteral("Númeo do Guiche") : QStringLiteral("Número do Guiche"));
    defineField(list, "APELIDO", FieldType::String);
    defineField(list, "PRIORIDADE", FieldType::String,
                waiting ? QStringLiteral("Prior.") : QStringLiteral("Prior"));
    defineField(list, "DATAUSER1", FieldType::DateTime, gerado, hora);
    if (!waiting)
        list->FieldByName(QStringLiteral("DATAUSER1"))->EditMask = QStringLiteral("hh:mm:ss");
    if (waiting)
        defineField(list, "DATAUSER2", FieldType::DateTime);
    defineField(list, "NR_GUICHE_CHAMOU", FieldType::String);
    // Text is typed into no more than its column holds: the server refuses
    // the whole post of a longer value.
    for (const auto& [name, size] : {std::pair{"STATUS", 1},
                                     {"PRIORIDADE", 1},
                                     {"NOMEGUICHE", 40},
                                     {"APELIDO", 20},
                                     {"NR_GUICHE_CHAMOU", 50}})
        list->FieldByName(QString::fromLatin1(name))->Size = size;
    // A code the lists do not know takes the ticket out of both, at every
    // station, with no command to bring it back.
    list->FieldByName(QStringLiteral("STATUS"))->OnValidate = [](const QVariant& v) {
        if (v.isNull() || TicketStatus::known(v.toString()))
            return;
        throw AppError(QStringLiteral("O status \"%1\" não existe: use 1 (chamada), 2 (não compareceu), "
                                      "3 (retorno) ou deixe vazio (na fila). Nada foi gravado.")
                           .arg(v.toString()));
    };
    for (const char* required : {"INDICE", "CODIGOPAC", "DATA", "GUICHE", "SENHA"})
        list->FieldByName(QString::fromLatin1(required))->Required = true;

    list->AfterPost = [this](DataSet* ds) { return GUICHEAfterPost(ds); };
}

void QueueLists::bind(TMoxDados* dados)
{
    bind(dados ? dados->Fatura : nullptr, dados ? dados->IBTransaction : nullptr);
}

void QueueLists::bind(Database* db, Transaction* tr)
{
    for (DataSet* ds : {GUICHE, JACHAMADOS, Lista}) {
        ds->DatabaseRef = db;
        ds->TransactionRef = tr;
    }
}

dbwork::Task<> QueueLists::refresh(DataSet* list)
{
    // The list shows what it showed until the new rows come: for a fast
    // answer nothing flickers.
    co_await list->reopen();
}

QString QueueLists::senhaTexto(const QVariant& senha)
{
    return QStringLiteral("%1").arg(senha.toLongLong(), 3, 10, QChar(u'0'));
}

namespace {
std::function<QDate()> g_clock;
} // namespace

QDate QueueLists::today()
{
    return g_clock ? g_clock() : QDate::currentDate();
}

void QueueLists::setClock(std::function<QDate()> clock)
{
    g_clock = std::move(clock);
}

dbwork::Task<> QueueLists::reopenAtSamePosition(DataSet* list)
{
    const int position = list->RecNo();
    co_await list->reopen(position);
    if (position > 1)
        co_await list->moveTo(position);
}

dbwork::Task<> QueueLists::reopenFollowing(DataSet* list)
{
    // The ticket the operator was on stays current while it is listed; it
    // can only have moved by the few tickets that left or came back ahead
    // of it, so it is looked for a little past where it stood.
    constexpr int kSlack = 16;
    const int position = list->RecNo();
    // At a station that serves by priority the first row stands for the
    // next ticket by law, whichever ticket that is now: a priority ticket
    // issued meanwhile is the one the next call takes.
    auto* lists = qobject_cast<QueueLists*>(list->parent());
    if (position == 1 && lists && lists->callsFirstByPriority(list)) {
        co_await list->reopen(1 + kSlack);
        co_return;
    }
    Field* indice = list->FieldByName(QStringLiteral("INDICE"));
    const QVariant current = position > 0 ? indice->Value() : QVariant();
    const int limit = position + kSlack;
    // Every station reads anew for every change: the server is asked for
    // these rows and no more (a page would have it produce 40 for each).
    co_await list->reread(position < 1 ? 1 + kSlack : limit);
    if (position < 1)
        co_return;
    while (list->fetchedCount() < limit && !list->allFetched())
        co_await list->fetch(limit - list->fetchedCount());
    int target = position;
    for (int row = 0; row < list->fetchedCount(); ++row) {
        if (list->valueAt(row, indice->resultColumn()) == current) {
            target = row + 1;
            break;
        }
    }
    if (target > 1)
        co_await list->moveTo(target);
}

dbwork::Task<> QueueLists::openQueueTypes()
{
    co_await Lista->open();
    while (!Lista->allFetched())
        co_await Lista->fetch(100);
}

dbwork::Task<bool> QueueLists::findListIndexes(QDate day)
{
    // Asked once per connection and day: an index made meanwhile
    // (fila-admin atualizar) serves from the next day on, or the next
    // connection. Any name serves: the server matches the expression, not
    // the name. A server that cannot be asked leaves the lists as a database
    // without the indexes reads them: slower on a large day, the same rows.
    Database* db = GUICHE->DatabaseRef;
    const QString answerKey = QStringLiteral("QueueLists: GUICHELISTA's list indexes");
    if (db) {
        const QVariantList kept = db->keptAnswer(answerKey).toList();
        if (kept.size() == 4 && kept[0].toDate() == day) {
            m_listIndex = kept[1].toBool();
            m_listTypeIndex = kept[2].toBool();
            m_anyDayIndex = kept[3].toBool();
            co_return true;
        }
    }
    m_listIndex = m_listTypeIndex = m_anyDayIndex = false;
    DataSet probe(QStringLiteral("INDICES"));
    probe.DatabaseRef = GUICHE->DatabaseRef;
    probe.TransactionRef = GUICHE->TransactionRef;
    probe.SelectSQL = {
        QStringLiteral("select cast(RDB$EXPRESSION_SOURCE as varchar(4000)) from RDB$INDICES "
                       "where RDB$RELATION_NAME = 'GUICHELISTA' and RDB$EXPRESSION_SOURCE is not "
                       "null and coalesce(RDB$INDEX_INACTIVE, 0) = 0")};
    try {
        co_await probe.open();
        while (!probe.allFetched())
            co_await probe.fetch(100);
    } catch (const std::exception&) {
        co_return false;
    }
    const QString key = comparableSqlExpression(listKey(Key::Day, QString()));
    const QString typeKey = comparableSqlExpression(listKey(Key::DayAndType, QString()));
    const QString anyDayKey = comparableSqlExpression(listKey(Key::TypeAnyDay, QString()));
    for (int row = 0; row < probe.fetchedCount(); ++row) {
        const QString source = comparableSqlExpression(probe.valueAt(row, 0).toString());
        m_listIndex = m_listIndex || source == key;
        m_listTypeIndex = m_listTypeIndex || source == typeKey;
        m_anyDayIndex = m_anyDayIndex || source == anyDayKey;
    }
    // The answer of the attachment the probe read on; one made since asks
    // again.
    if (db && !probe.staleCursor())
        db->keepAnswer(answerKey, QVariantList{day, m_listIndex, m_listTypeIndex, m_anyDayIndex},
                       db->generation());
    co_return true;
}

dbwork::Task<> QueueLists::shapeFirstLists()
{
    co_await findListIndexes(today());
    for (DataSet* list : {GUICHE, JACHAMADOS})
        if (!m_shapes[list].dated)
            shapeDayList(list);
}

void QueueLists::shapeDayList(DataSet* list)
{
    const Shape& s = m_shapes[list];
    const QString listClass = list == GUICHE ? QStringLiteral("E") : QStringLiteral("C");
    if (!s.dated) {
        // Until the window is first activated: queue type 1, any day. Every
        // ticket of the type in the list is a candidate, a stress day's
        // half million or a history's called ones, so only a range of a key
        // reaches the first screen without sorting them.
        list->setSelectLine(DayConditionLine,
                            m_anyDayIndex
                                ? dayCondition({QStringLiteral("%1 starting with '%2%3'")
                                                    .arg(listKey(Key::TypeAnyDay), listClass,
                                                         QStringLiteral("1").rightJustified(11, u'0'))})
                                : dayCondition({QStringLiteral("G.GUICHE = 1"),
                                                list == GUICHE ? kWaitingStatus : kCalledStatus}));
        list->setSelectLine(OrderLine, m_anyDayIndex ? QStringLiteral("order by ") + listKey(Key::TypeAnyDay)
                                                     : QStringLiteral("order by G.DATAUSER1"));
        return;
    }
    // One queue type (the station's or the one chosen) is a range of the
    // second key; the other condition on it, if both are set, is checked
    // row by row.
    const bool byType = s.station || s.type;
    const bool keyed = byType ? m_listTypeIndex : m_listIndex;
    if (list == GUICHE && m_priority) {
        shapePriorityList(byType, s.station, s.type, s.ip);
        return;
    }
    QStringList parts;
    if (s.station)
        parts << QStringLiteral("G.GUICHE = :ESTACAO");
    if (keyed) {
        // The range says the day and the list: a condition of its own on
        // either would have the server gather the whole day's index first.
        parts << QStringLiteral("%1 starting with '%2' || cast(cast(:HOJE as timestamp) as varchar(24))%3")
                     .arg(listKey(byType ? Key::DayAndType : Key::Day), listClass,
                          byType ? QStringLiteral(" || lpad(cast(:%1 as integer), 11, '0')")
                                       .arg(s.type ? QStringLiteral("TIPO") : QStringLiteral("ESTACAO"))
                                 : QString());
    } else {
        parts << QStringLiteral("G.DATA = :HOJE") << (list == GUICHE ? kWaitingStatus : kCalledStatus);
    }
    if (s.ip)
        parts << QStringLiteral("G.IP = :IP_FILTRO");
    list->setSelectLine(DayConditionLine, dayCondition(parts));
    list->setSelectLine(OrderLine,
                        keyed ? QStringLiteral("order by ") + listKey(byType ? Key::DayAndType : Key::Day)
                              : QStringLiteral("order by G.DATAUSER1"));
}

QString QueueLists::waitingOfDayAndType(const QString& day, const QString& type)
{
    return QStringLiteral("%1 starting with 'E' || cast(cast(%2 as timestamp) as varchar(24)) || "
                          "lpad(cast(%3 as integer), 11, '0')")
        .arg(listKey(Key::DayAndType, QString()), day, type);
}

void QueueLists::shapePriorityList(bool byType, bool station, bool type, bool ip)
{
    // The whole order of a station that serves by priority. With the
    // ranked index the list is one range of its key, as without priority;
    // without it, the day's waiting tickets (a range of the list's index
    // where there is one) are sorted on every read.
    const QString rank = priorityRank(m_levelColumn);
    const bool ranked = m_levelColumn && (byType ? m_priorityTypeIndex : m_priorityIndex);
    const bool keyed = ranked || (byType ? m_listTypeIndex : m_listIndex);
    const Key key = byType ? Key::DayAndType : Key::Day;
    QStringList parts;
    if (station)
        parts << QStringLiteral("G.GUICHE = :ESTACAO");
    if (keyed) {
        parts << QStringLiteral("%1 starting with 'E' || cast(cast(:HOJE as timestamp) as varchar(24))%2")
                     .arg(ranked ? listKey(key, QStringLiteral("G."), rank) : listKey(key),
                          byType ? QStringLiteral(" || lpad(cast(:%1 as integer), 11, '0')")
                                       .arg(type ? QStringLiteral("TIPO") : QStringLiteral("ESTACAO"))
                                 : QString());
    } else {
        parts << QStringLiteral("G.DATA = :HOJE") << kWaitingStatus;
    }
    if (ip)
        parts << QStringLiteral("G.IP = :IP_FILTRO");
    GUICHE->setSelectLine(DayConditionLine, dayCondition(parts));
    GUICHE->setSelectLine(OrderLine,
                          ranked  ? QStringLiteral("order by ") + listKey(key, QStringLiteral("G."), rank)
                          : keyed ? QStringLiteral("order by %1, %2").arg(rank, listKey(key))
                                  : QStringLiteral("order by %1, G.DATAUSER1").arg(rank));
}

dbwork::Task<> QueueLists::findPriorityOrder(QDate day)
{
    // Asked once per connection and day, as the lists' indexes are: whether
    // the tickets carry their level, and whether the ranked indexes are
    // there. A server that cannot be asked leaves the list ranked by
    // PRIORIDADE alone and sorted; the next read asks again.
    Database* db = GUICHE->DatabaseRef;
    const QString answerKey = QStringLiteral("QueueLists: GUICHELISTA's priority level and indexes");
    if (db) {
        const QVariantList kept = db->keptAnswer(answerKey).toList();
        if (kept.size() == 4 && kept[0].toDate() == day) {
            m_levelColumn = kept[1].toBool();
            m_priorityIndex = kept[2].toBool();
            m_priorityTypeIndex = kept[3].toBool();
            co_return;
        }
    }
    m_levelColumn = m_priorityIndex = m_priorityTypeIndex = false;
    DataSet probe(QStringLiteral("PRIORIDADE"));
    probe.DatabaseRef = GUICHE->DatabaseRef;
    probe.TransactionRef = GUICHE->TransactionRef;
    probe.SelectSQL = {
        QStringLiteral("select 'C', cast(trim(RDB$FIELD_NAME) as varchar(4000)) from RDB$RELATION_FIELDS "
                       "where RDB$RELATION_NAME = 'GUICHELISTA' and RDB$FIELD_NAME = 'NIVEL_PRIORIDADE' "
                       "union all select 'I', cast(RDB$EXPRESSION_SOURCE as varchar(4000)) from RDB$INDICES "
                       "where RDB$RELATION_NAME = 'GUICHELISTA' and RDB$EXPRESSION_SOURCE is not null and "
                       "coalesce(RDB$INDEX_INACTIVE, 0) = 0")};
    try {
        co_await probe.open();
        while (!probe.allFetched())
            co_await probe.fetch(100);
    } catch (const std::exception&) {
        m_indexesUnknown = true;
        co_return;
    }
    const QString rank = priorityRank(true, QString());
    const QString key = comparableSqlExpression(listKey(Key::Day, QString(), rank));
    const QString typeKey = comparableSqlExpression(listKey(Key::DayAndType, QString(), rank));
    for (int row = 0; row < probe.fetchedCount(); ++row) {
        if (probe.valueAt(row, 0).toString() == u"C") {
            m_levelColumn = true;
            continue;
        }
        const QString source = comparableSqlExpression(probe.valueAt(row, 1).toString());
        m_priorityIndex = m_priorityIndex || source == key;
        m_priorityTypeIndex = m_priorityTypeIndex || source == typeKey;
    }
    if (db && !probe.staleCursor())
        db->keepAnswer(answerKey, QVariantList{day, m_levelColumn, m_priorityIndex, m_priorityTypeIndex},
                       db->generation());
}

bool QueueLists::prioritySetting(const IniFile& config)
{
    const QString value =
        config.ReadString(QStringLiteral("chamador"), QStringLiteral("prioridade"), QString()).trimmed();
    return value.compare(u"S", Qt::CaseInsensitive) == 0 || value.compare(u"sim", Qt::CaseInsensitive) == 0;
}

bool QueueLists::callsFirstByPriority(const DataSet* list) const
{
    return list == GUICHE && m_priority && m_shapes.count(list) && m_shapes.at(list).dated;
}

dbwork::Task<> QueueLists::reopenAfterCall(DataSet* list)
{
    // The row left current after a call was not chosen by the operator: at
    // a station that serves by priority the next call is the first by law.
    auto* lists = qobject_cast<QueueLists*>(list->parent());
    if (lists && lists->callsFirstByPriority(list))
        co_await refresh(list);
    else
        co_await reopenAtSamePosition(list);
}

dbwork::Task<> QueueLists::rebuildDayConditions(const IniFile& config, QString xguicheselecao, QDate today)
{
    const QString chamador = QStringLiteral("chamador");
    const QString ipFiltro = config.ReadString(chamador, QStringLiteral("ip_filtro"), QString());
    GUICHE->Close();

    bool station = false;
    if (xguicheselecao != u"0")
        station = config.ReadString(chamador, QStringLiteral("filtroguiche"), QString()) == u"S";

    m_indexesUnknown = !co_await findListIndexes(today);
    m_priority = prioritySetting(config);
    if (m_priority)
        co_await findPriorityOrder(today);
    for (DataSet* list : {GUICHE, JACHAMADOS}) {
        Shape& s = m_shapes[list];
        s.dated = true;
        s.station = station;
        s.ip = !ipFiltro.isEmpty();
        shapeDayList(list);
        list->setParam(QStringLiteral("ESTACAO"), xguicheselecao);
        list->setParam(QStringLiteral("HOJE"), wallClockDayStart(today));
        list->setParam(QStringLiteral("IP_FILTRO"), ipFiltro);
    }
    co_await GUICHE->open();
    // Only now are the lists today's: a read that failed (the server away)
    // has the day built again at the next one.
    m_day = today;
}

QVariant QueueLists::currentQueueType() const
{
    // Without a current queue type there is no number to compare with: the
    // open then fails with the conversion error.
    if (!Lista->Active() || Lista->IsEmpty())
        return QString();
    return Lista->FieldByName(QStringLiteral("INDICE"))->Value();
}

dbwork::Task<> QueueLists::applyTodos(DataSet* list, bool checked, const IniFile& config)
{
    const QString ipFiltro =
        config.ReadString(QStringLiteral("chamador"), QStringLiteral("ip_filtro"), QString());
    list->Close();
    m_shapes[list].type = !checked;
    if (checked) {
        list->setSelectLine(QueueFilterLine, QString());
    } else {
        QString filter = QStringLiteral("and G.GUICHE = :TIPO");
        if (!ipFiltro.isEmpty())
            filter += QStringLiteral(" and G.IP = :IP_TIPO");
        list->setSelectLine(QueueFilterLine, filter);
        list->setParam(QStringLiteral("TIPO"), currentQueueType());
        list->setParam(QStringLiteral("IP_TIPO"), ipFiltro);
    }
    if (m_shapes[list].dated)
        shapeDayList(list);
    co_await list->open();
}

dbwork::Task<> QueueLists::applyQueueType(DataSet* list)
{
    list->Close();
    m_shapes[list].type = true;
    list->setSelectLine(QueueFilterLine, QStringLiteral("and G.GUICHE = :TIPO"));
    list->setParam(QStringLiteral("TIPO"), currentQueueType());
    if (m_shapes[list].dated)
        shapeDayList(list);
    co_await list->open();
}

dbwork::Task<> QueueLists::GUICHEAfterPost(DataSet* list)
{
    auto committing = dbwork::async(list, [tr = list->TransactionRef] { tr->CommitRetaining(); });
    co_await committing;
    co_await reopenAtSamePosition(list);
}

dbwork::Task<> QueueLists::setStatus(DataSet* list, const QVariant& status, DataSet::Alongside alongside)
{
    list->Edit();
    list->FieldByName(QStringLiteral("STATUS"))->setValue(status);
    co_await list->post(std::move(alongside));
}
