#include "data/fb/DataSet.h"

#include "base/ErrorReport.h"
#include "base/FormatSettings.h"
#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/DbWorker.h"
#include "data/fb/RowStore.h"
#include "data/fb/Statement.h"
#include "data/fb/WallClock.h"

#include <QLocale>
#include <QPointer>
#include <QScopeGuard>

#include <atomic>
#include <limits>

namespace {

// How many rows one step of lazy fetching brings at most, when moving to a
// row further down.
constexpr int kFetchStep = 64;
constexpr int kUnboundedAfter = 800;

// The page's bounds, named apart from any parameter a list's text uses.
const QString kPageFrom = QStringLiteral("FILA_PAGINA_DE");
const QString kPageTo = QStringLiteral("FILA_PAGINA_ATE");

QVariant convertTo(FieldType type, const QVariant& v, const QString& field)
{
    if (v.isNull())
        return QVariant();
    switch (type) {
    case FieldType::Integer: {
        bool ok = false;
        const qint64 n =
            v.typeId() == QMetaType::QString ? v.toString().trimmed().toLongLong(&ok) : v.toLongLong(&ok);
        if (!ok || n < INT32_MIN || n > INT32_MAX)
            throw AppError(QStringLiteral("'%1' is not a valid integer value").arg(v.toString()));
        return qint32(n);
    }
    case FieldType::Float: {
        bool ok = false;
        double d = 0;
        if (v.typeId() == QMetaType::QString) {
            QString s = v.toString().trimmed();
            s.replace(formatSettings().DecimalSeparator, u'.');
            d = s.toDouble(&ok);
        } else {
            d = v.toDouble(&ok);
        }
        if (!ok)
            throw AppError(QStringLiteral("'%1' is not a valid floating point value").arg(v.toString()));
        return d;
    }
    case FieldType::String:
        return v.toString();
    case FieldType::Boolean:
        return v.toBool();
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime:
        if (v.typeId() == QMetaType::QString) {
            const QString s = v.toString().trimmed();
            if (s.isEmpty())
                return QVariant();
            QDateTime dt = toWallClock(QLocale::system().toDateTime(s, QLocale::ShortFormat));
            if (!dt.isValid())
                dt = toWallClock(QDateTime::fromString(s, Qt::ISODate));
            if (type == FieldType::Time) {
                QTime t = QTime::fromString(s, QStringLiteral("HH:mm:ss"));
                if (t.isValid())
                    return t;
            }
            if (!dt.isValid())
                throw AppError(QStringLiteral("'%1' is not a valid date and time (campo %2)").arg(s, field));
            return dt;
        }
        if (v.typeId() == QMetaType::QDateTime)
            return toWallClock(v.toDateTime());
        return v;
    }
    return v;
}

// Turns the original program's Delphi-like display formats into Qt formats.
QString qtFormat(QString f)
{
    // "HH:MM:SS": hours, minutes, seconds; in a date format "mm" is the month.
    if (f.contains(QLatin1String("HH"), Qt::CaseInsensitive) && !f.contains(u'd') && !f.contains(u'y')) {
        f.replace(QLatin1String("HH"), QLatin1String("HH"), Qt::CaseInsensitive);
        f.replace(QLatin1String("MM"), QLatin1String("mm"), Qt::CaseInsensitive);
        f.replace(QLatin1String("SS"), QLatin1String("ss"), Qt::CaseInsensitive);
        return f;
    }
    f.replace(QLatin1String("mm"), QLatin1String("MM"));
    return f;
}

// Handles of an attachment that is gone are dropped without a word to the
// server.
void releaseStatement(std::unique_ptr<Statement>& st, Database* db, quint64 preparedIn)
{
    if (!st)
        return;
    if (!db || db->generation() != preparedIn || !db->Connected())
        st->abandon();
    st.reset();
}

QString closedText(const QString& name)
{
    return QStringLiteral("%1: a conexão com o banco de dados foi refeita; a lista foi fechada e será "
                          "lida de novo ao ser atualizada")
        .arg(name);
}

} // namespace

// ---------------------------------------------------------------------------

Field::Field(DataSet* owner, QString name, FieldType type)
    : FieldName(std::move(name)), DataType(type), m_owner(owner)
{
}

QVariant Field::Value() const
{
    if (m_column < 0 || !m_owner->Active() || m_owner->m_current < 0)
        return QVariant();
    return m_owner->valueAt(m_owner->m_current, m_column);
}

QVariant Field::OldValue() const
{
    if (m_owner->m_state == DataSet::State::Edit && m_column >= 0 && m_column < m_owner->m_oldRow.size())
        return m_owner->m_oldRow[m_column];
    return Value();
}

qint32 Field::AsInteger() const
{
    const QVariant v = Value();
    if (v.isNull())
        return 0;
    return convertTo(FieldType::Integer, v, FieldName).toInt();
}

QString Field::AsString() const
{
    const QVariant v = Value();
    if (v.isNull())
        return QString();
    if (DataType == FieldType::String)
        return v.toString();
    return displayText(v);
}

void Field::setValue(const QVariant& v)
{
    if (m_owner->state() != DataSet::State::Edit)
        throw AppError(QStringLiteral("%1: a lista não está em edição").arg(m_owner->Name));
    if (m_column < 0)
        throw AppError(QStringLiteral("%1: campo '%2' não encontrado").arg(m_owner->Name, FieldName));
    if (OnValidate)
        OnValidate(v);
    m_owner->m_editRow[m_column] = convertTo(DataType, v, FieldName);
    emit m_owner->rowChanged(m_owner->m_current);
}

QString Field::displayText(const QVariant& v) const
{
    if (v.isNull())
        return QString();
    const QLocale loc = QLocale::system();
    switch (DataType) {
    case FieldType::Integer:
        return QString::number(v.toLongLong());
    case FieldType::Float:
        return formatSettings().formatFloat(v.toDouble(), 2);
    case FieldType::String:
        return v.toString();
    case FieldType::Boolean:
        return v.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case FieldType::Date:
    case FieldType::Time:
    case FieldType::DateTime: {
        const QDateTime dt = v.typeId() == QMetaType::QDate   ? wallClock(v.toDate())
                             : v.typeId() == QMetaType::QTime ? wallClock(QDate(1899, 12, 30), v.toTime())
                                                              : toWallClock(v.toDateTime());
        // The separators are the locale's.
        if (!DisplayFormat.isEmpty())
            return dt.toString(formatSettings().withSeparators(qtFormat(DisplayFormat)));
        if (DataType == FieldType::Date)
            return loc.toString(dt.date(), QLocale::ShortFormat);
        if (DataType == FieldType::Time)
            return formatSettings().formatLongTime(dt.time());
        return loc.toString(dt, QLocale::ShortFormat);
    }
    }
    return v.toString();
}

// ---------------------------------------------------------------------------

// Everything below the list's rows, on the database thread only. The
// statements stay prepared for the life of the list: the select across Close
// and Open while its text is the same, the update across posts; both only as
// long as the attachment they were prepared on.
struct DataSet::Cursor {
    Database* db = nullptr;
    std::unique_ptr<Statement> select;
    QString selectText;
    quint64 generation = 0;
    std::unique_ptr<Statement> update;
    QString updateText;
    quint64 updateGeneration = 0;
    std::atomic<int> selectPreparations{0};
    std::atomic<int> updatePreparations{0};
    RowStore layout; // the select's rows as laid out, with no rows
    // The opening the cursor serves, its parameters and page size, and how
    // far it has read.
    quint64 token = 0;
    // The opening the list wants now, set on the window's thread: an open
    // overtaken before its turn is not run at all.
    std::atomic<quint64> wanted{0};
    QHash<QString, QVariant> params;
    int pageRows = 0;
    int fetched = 0;
    bool eof = true;
    // The last row number the open execution may deliver; 0: no bound.
    int pageEnd = 0;

    void releaseSelect() { releaseStatement(select, db, generation); }
    void releaseUpdate() { releaseStatement(update, db, updateGeneration); }
    void releaseAll()
    {
        releaseSelect();
        releaseUpdate();
    }
    void closeCursor()
    {
        if (!select)
            return;
        if (db && db->Connected() && db->generation() == generation)
            select->closeCursor();
        else
            select->abandon();
    }
    // Rows `first` to `last` (1-based) of the result; `last` 0 for all of them.
    void openPage(Transaction* tr, const QString& name, int first, int last)
    {
        QVector<QVariant> values;
        for (const QString& p : select->paramNames()) {
            if (last > 0 && p == kPageFrom)
                values << first;
            else if (last > 0 && p == kPageTo)
                values << last;
            else if (!params.contains(p))
                throw AppError(QStringLiteral("%1: parâmetro '%2' sem valor").arg(name, p));
            else
                values << params.value(p);
        }
        select->openCursor(tr->handle(), values);
        pageEnd = last;
    }
    // Up to `count` more rows into `batch`.
    int fetchInto(Transaction* tr, const QString& name, RowStore* batch, int count)
    {
        bool atEnd = true;
        int got = 0;
        if (select && !eof && count > 0) {
            got = select->fetchInto(batch, count, &atEnd);
            // A full page is not the end: the rows after it are the next
            // page's, read only when more rows are wanted than the page had
            // (the end is seen only by asking past it). Each page sees the
            // list as it is when it is read; a change between two pages is
            // followed by the change notice, which reads the list anew.
            while (atEnd && pageEnd > 0 && fetched + got == pageEnd) {
                const int from = pageEnd + 1;
                // Each page walks again over the rows before it. Past what
                // the client asks for in one round trip anyway, the rest is
                // one execution read in the client's own batches: a list
                // read whole walks its rows about once, not twice. A page
                // holds at least what this fetch still wants, so a list read
                // in large fetches runs few statements; one that would reach
                // that far is the rest already.
                const qint64 wanted = qint64(from) - 1 + std::max({pageRows, from - 1, count - got});
                const int to = from - 1 >= kUnboundedAfter || wanted >= kUnboundedAfter * 2
                                   ? std::numeric_limits<int>::max()
                                   : int(wanted);
                openPage(tr, name, from, to);
                got += select->fetchInto(batch, count - got, &atEnd);
            }
        }
        fetched += got;
        if (atEnd)
            eof = true;
        return got;
    }
};

// What one read hands over to the list.
struct DataSet::Batch {
    std::shared_ptr<RowStore> rows = std::make_shared<RowStore>();
    bool atEnd = true;
    bool stale = false;  // the list was opened or closed anew meanwhile
    QStringList columns; // of an open: the result's columns
    quint64 generation = 0;
};

DataSet::DataSet(QString name, QObject* parent)
    : QObject(parent), Name(std::move(name)), m_cursor(std::make_shared<Cursor>())
{
}

DataSet::~DataSet()
{
    // The handles are let go of on the database thread in their turn; the
    // list does not wait for it.
    dbwork::later([cursor = m_cursor] {
        try {
            cursor->releaseAll();
        } catch (...) {
            // Given up on a server that no longer answers.
        }
    });
}

void DataSet::setSelectLine(int index, const QString& line)
{
    if (Active())
        Close();
    while (SelectSQL.size() <= index)
        SelectSQL << QString();
    SelectSQL[index] = line;
}

void DataSet::setParam(const QString& name, const QVariant& value)
{
    m_params[name.toUpper()] = value;
}

void DataSet::clearParams()
{
    m_params.clear();
}

Field* DataSet::addField(const QString& name, FieldType type)
{
    auto f = std::make_unique<Field>(this, name.toUpper(), type);
    Field* raw = f.get();
    m_fields.insert(raw->FieldName, raw);
    m_fieldList << raw;
    m_owned.push_back(std::move(f));
    return raw;
}

Field* DataSet::findField(const QString& name) const
{
    return m_fields.value(name.toUpper(), nullptr);
}

Field* DataSet::FieldByName(const QString& name) const
{
    Field* f = findField(name);
    if (!f)
        throw AppError(QStringLiteral("%1: campo '%2' não encontrado").arg(Name, name));
    return f;
}

bool DataSet::staleCursor() const
{
    return Active() && DatabaseRef && DatabaseRef->generation() != m_openGeneration;
}

int DataSet::selectPreparations() const
{
    return m_cursor->selectPreparations.load();
}

int DataSet::updatePreparations() const
{
    return m_cursor->updatePreparations.load();
}

void DataSet::readingBegins()
{
    if (m_reading++ == 0)
        emit readingChanged(true);
}

void DataSet::readingEnds()
{
    if (--m_reading == 0)
        emit readingChanged(false);
}

void DataSet::takeBatch(const Batch& batch)
{
    const int got = batch.rows->size();
    const int first = fetchedCount();
    m_rows.take(*batch.rows);
    m_totalFetched += got;
    if (batch.atEnd)
        m_eof = true;
    if (got > 0)
        emit rowsFetched(first, first + got - 1);
}

dbwork::Task<> DataSet::openRows(bool again, int rows, bool bounded)
{
    if (Active() && !again)
        co_return;
    again = again && Active();
    if (!DatabaseRef || !TransactionRef)
        throw AppError(QStringLiteral("%1: a lista não está ligada a um banco de dados").arg(Name));
    QString text = SelectSQL.join(u'\n');
    if (PageRows > 0)
        text += QStringLiteral("\nrows :%1 to :%2").arg(kPageFrom, kPageTo);
    const quint64 token = ++m_token;
    m_cursor->wanted = token;
    QStringList fieldNames;
    for (Field* f : std::as_const(m_fieldList))
        fieldNames << f->FieldName;
    if (again && m_state == State::Edit) {
        m_editRow.clear();
        m_oldRow.clear();
        m_state = State::Browse;
        emit rowChanged(m_current);
    }
    const int first = std::max(1, rows);
    const int firstPage = bounded && PageRows > 0 ? std::min(PageRows, first) : PageRows;
    // The rows shown now, for the rows read anew to share where they are
    // the same: the list then holds one copy of its rows, not two, until
    // the new ones come.
    std::shared_ptr<const RowStore::Shared> shown = again ? m_rows.share() : nullptr;
    readingBegins();
    auto ending = qScopeGuard([self = QPointer<DataSet>(this)] {
        if (self)
            self->readingEnds();
    });
    auto reading = dbwork::async(
        this,
        [cursor = m_cursor, db = DatabaseRef, tr = TransactionRef, text, params = m_params,
         pageRows = PageRows, firstPage, token, name = Name, fieldNames, first, shown]() mutable -> Batch {
            Cursor& c = *cursor;
            if (c.wanted.load() != token) {
                Batch stale;
                stale.stale = true;
                return stale;
            }
            c.db = db;
            c.token = token;
            c.fetched = 0;
            c.eof = true;
            try {
                if (c.select && c.generation != db->generation())
                    c.releaseAll();
                tr->handle(); // connects and starts when needed
                // Connecting may have made a new attachment: what was
                // prepared on the old one is let go of.
                if (c.select && (c.generation != db->generation() || c.selectText != text))
                    c.releaseSelect();
                if (c.update && c.updateGeneration != db->generation())
                    c.releaseUpdate();
                if (!c.select) {
                    c.select = std::make_unique<Statement>(db, tr->handle(), text);
                    c.selectText = text;
                    c.generation = db->generation();
                    ++c.selectPreparations;
                    c.layout.setLayout(c.select->columns());
                }
                const QStringList columns = c.select->columnNames();
                for (const QString& f : fieldNames)
                    if (!columns.contains(f))
                        throw AppError(QStringLiteral("%1: campo '%2' não encontrado").arg(name, f));
                c.params = params;
                c.pageRows = pageRows;
                c.openPage(tr, name, 1, firstPage);
                c.eof = false;
                Batch b;
                b.columns = columns;
                b.generation = c.generation;
                b.rows->copyLayout(c.layout);
                b.rows->reuseFrom(std::move(shown));
                // The first row is current at once; a list read anew
                // brings what it showed in the same answer.
                c.fetchInto(tr, name, b.rows.get(), first);
                // What was not shared goes with the list's old rows.
                b.rows->reuseFrom(nullptr);
                b.atEnd = c.eof;
                return b;
            } catch (...) {
                c.releaseAll();
                throw;
            }
        });
    Batch batch;
    std::exception_ptr failure;
    try {
        batch = co_await reading;
    } catch (const dbwork::Superseded&) {
        throw;
    } catch (...) {
        if (token != m_token)
            throw;
        failure = std::current_exception();
    }
    // A list read anew that could not be read is closed, as one that could
    // not be opened stays closed.
    if (failure) {
        Close();
        std::rethrow_exception(failure);
    }
    // Opened again or closed while this one was on its way: its rows are
    // not the list's.
    if (batch.stale || token != m_token)
        throw dbwork::Superseded();
    // What the list showed goes now, in the same moment as its new rows come.
    if (Active()) {
        m_editRow.clear();
        m_oldRow.clear();
        m_rows.clear();
        m_current = -1;
        m_state = State::Inactive;
        emit closed();
    }
    for (Field* f : std::as_const(m_fieldList))
        f->m_column = int(batch.columns.indexOf(f->FieldName));
    if (m_fieldList.isEmpty())
        for (int i = 0; i < batch.columns.size(); ++i)
            addField(batch.columns[i], FieldType::String)->m_column = i;
    m_openGeneration = batch.generation;
    m_rows.copyLayout(*batch.rows);
    m_current = -1;
    m_eof = false;
    m_state = State::Browse;
    emit opened();
    takeBatch(batch);
    if (fetchedCount() > 0) {
        m_current = 0;
        emit currentChanged(0);
    }
}

void DataSet::Close()
{
    if (!Active()) {
        // An open on its way is overtaken.
        if (m_reading > 0)
            m_cursor->wanted = ++m_token;
        return;
    }
    m_cursor->wanted = ++m_token;
    m_editRow.clear();
    m_oldRow.clear();
    dbwork::later([cursor = m_cursor] {
        try {
            cursor->closeCursor();
        } catch (...) {
            // A cursor of a connection that broke went with it.
        }
    });
    m_rows.clear();
    m_current = -1;
    m_eof = true;
    m_state = State::Inactive;
    emit closed();
}

dbwork::Task<int> DataSet::fetch(int count)
{
    if (!Active() || m_eof || count <= 0)
        co_return 0;
    // A list still open on an attachment that has since been replaced (the
    // server came back while another list reconnected) cannot read on.
    if (staleCursor()) {
        Close();
        throw AppError(closedText(Name));
    }
    const quint64 token = m_token;
    readingBegins();
    auto ending = qScopeGuard([self = QPointer<DataSet>(this)] {
        if (self)
            self->readingEnds();
    });
    Batch batch;
    auto reading =
        dbwork::async(this, [cursor = m_cursor, tr = TransactionRef, token, count, name = Name]() -> Batch {
            Cursor& c = *cursor;
            Batch b;
            if (c.token != token) {
                b.stale = true;
                return b;
            }
            // The rows are read into a batch of their own, away from the
            // rows the window shows, and handed over whole.
            b.rows->copyLayout(c.layout);
            try {
                c.fetchInto(tr, name, b.rows.get(), count);
            } catch (...) {
                c.eof = true;
                throw;
            }
            b.atEnd = c.eof;
            return b;
        });
    try {
        batch = co_await reading;
    } catch (const DbError& e) {
        if (token == m_token) {
            m_eof = true;
            if (e.connectionLost())
                Close();
        }
        throw;
    }
    if (batch.stale || token != m_token)
        throw dbwork::Superseded();
    const int got = batch.rows->size();
    takeBatch(batch);
    co_return got;
}

bool DataSet::movesInPlace(int recNo) const
{
    return Active() && !(m_state == State::Edit && recNo - 1 != m_current) &&
           (recNo <= fetchedCount() || m_eof);
}

dbwork::Task<int> DataSet::moveTo(int recNo)
{
    if (!Active())
        throw AppError(QStringLiteral("%1: a lista está fechada").arg(Name));
    if (m_state == State::Edit && recNo - 1 != m_current)
        co_await post();
    if (!Active())
        co_return 0; // the post's refresh may have found nothing
    while (fetchedCount() < recNo && !m_eof)
        co_await fetch(std::min(kFetchStep, recNo - fetchedCount()));
    if (IsEmpty()) {
        m_current = -1;
        co_return 0;
    }
    const int target = std::clamp(recNo, 1, fetchedCount()) - 1;
    if (target != m_current) {
        m_current = target;
        emit currentChanged(m_current);
    }
    co_return m_current + 1;
}

int DataSet::MoveTo(int recNo)
{
    return dbwork::sync(moveTo(recNo));
}

QVariant DataSet::valueAt(int row, int column) const
{
    if (row < 0 || row >= fetchedCount() || column < 0)
        return QVariant();
    if (m_state == State::Edit && row == m_current && column < m_editRow.size())
        return m_editRow[column];
    return m_rows.value(row, column);
}

void DataSet::Edit()
{
    if (m_state == State::Edit)
        return;
    if (!Active())
        throw AppError(QStringLiteral("%1: não é possível editar uma lista fechada").arg(Name));
    if (m_current < 0)
        throw AppError(QStringLiteral("%1: não é possível editar uma lista vazia").arg(Name));
    m_oldRow = m_rows.row(m_current);
    m_editRow = m_oldRow;
    m_state = State::Edit;
}

dbwork::Task<> DataSet::post(Alongside alongside)
{
    // A post already on its way (the grid's, as the operator left the row,
    // and a command's) is not sent twice: the second waits for every reply
    // asked before it, the first's among them, and takes its outcome. One
    // the server refused has been reported by whoever sent it; the row is
    // still being edited, and what waited on it ends without a word.
    bool waited = false;
    while (m_posting > 0) {
        waited = true;
        auto turn = dbwork::async(this, [] {});
        co_await turn;
    }
    if (waited) {
        if (m_state == State::Edit)
            throw dbwork::Superseded();
        co_return;
    }
    if (m_state != State::Edit)
        co_return;
    if (ModifySQL.isEmpty())
        throw AppError(QStringLiteral("%1: a lista não pode ser alterada").arg(Name));
    const QString text = ModifySQL.join(u'\n');
    // The values bound are those of this moment: the row as read and as
    // typed. Preparing, binding and running the update are one piece of work
    // for the database thread; the row's own state changes here afterwards.
    QHash<QString, QVariant> typed, read;
    for (Field* f : std::as_const(m_fieldList)) {
        typed.insert(f->FieldName, m_editRow.value(f->m_column));
        read.insert(f->FieldName, m_oldRow.value(f->m_column));
    }
    const quint64 token = m_token;
    const int row = m_current;
    const QVector<QVariant> editRow = m_editRow;
    ++m_posting;
    auto posted = qScopeGuard([self = QPointer<DataSet>(this)] {
        if (self)
            --self->m_posting;
    });
    auto updating =
        dbwork::async(this,
                      [cursor = m_cursor, db = DatabaseRef, tr = TransactionRef, text, typed, read,
                       name = Name, alongside = std::move(alongside)]() -> quint64 {
                          Cursor& c = *cursor;
                          c.db = db;
                          auto* handle = tr->handle();
                          if (c.update && (c.updateGeneration != db->generation() || c.updateText != text))
                              c.releaseUpdate();
                          if (!c.update) {
                              c.update = std::make_unique<Statement>(db, handle, text);
                              c.updateText = text;
                              c.updateGeneration = db->generation();
                              ++c.updatePreparations;
                          }
                          Statement& update = *c.update;
                          QVector<QVariant> values;
                          for (const QString& p : update.paramNames()) {
                              const bool old = p.startsWith(QLatin1String("OLD_"));
                              const QString field = old ? p.mid(4) : p;
                              const auto& from = old ? read : typed;
                              if (!from.contains(field))
                                  throw AppError(QStringLiteral("%1: parâmetro '%2' sem campo").arg(name, p));
                              values << from.value(field);
                          }
                          // A lost connection changed nothing: the row stays in editing, as
                          // typed, and the next post, on a new attachment, writes it over
                          // what was read.
                          update.execute(handle, values);
                          const quint64 affected = update.affectedRecords();
                          if (affected > 0 && alongside)
                              alongside(db, handle);
                          return affected;
                      });
    const quint64 affected = co_await updating;
    posted.dismiss();
    --m_posting;
    const bool same = token == m_token && m_state == State::Edit && m_current == row;
    // The update statement finds its row by the values as read; none found
    // means the row changed under the station.
    if (affected == 0) {
        const QString message =
            RowChangedText ? RowChangedText(this)
                           : QStringLiteral("%1: o registro foi alterado por outra estação").arg(Name);
        if (same)
            Cancel();
        emit rowChangedElsewhere();
        throw RowChangedError(message);
    }
    if (same) {
        m_rows.replace(m_current, editRow);
        m_editRow.clear();
        m_oldRow.clear();
        m_state = State::Browse;
        emit rowChanged(m_current);
    }
    // Written: what follows a post (the commit) follows it whatever the list
    // did meanwhile.
    if (AfterPost)
        co_await AfterPost(this);
}

void DataSet::Cancel()
{
    if (m_state != State::Edit)
        return;
    m_editRow.clear();
    m_oldRow.clear();
    m_state = State::Browse;
    emit rowChanged(m_current);
}
