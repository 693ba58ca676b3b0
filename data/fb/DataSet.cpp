#include "DataSet.h"

#include "Database.h"
#include "DbError.h"
#include "DbWorker.h"
#include "ErrorReport.h"
#include "FormatSettings.h"
#include "RowStore.h"
#include "Statement.h"
#include "WallClock.h"

#include <QLocale>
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

// The statements stay prepared for the life of the list: the select across
// Close and Open while its text is the same, the update across posts; both
// only as long as the attachment they were prepared on.
struct DataSet::Cursor {
    std::unique_ptr<Statement> select;
    QString selectText;
    quint64 generation = 0;
    std::unique_ptr<Statement> update;
    QString updateText;
    quint64 updateGeneration = 0;
    int selectPreparations = 0;
    int updatePreparations = 0;
    RowStore rows;
    // The last row number the open execution may deliver; 0: no bound.
    int pageEnd = 0;
};

DataSet::DataSet(QString name, QObject* parent) : QObject(parent), Name(std::move(name)), m_cursor(new Cursor)
{
}

DataSet::~DataSet()
{
    try {
        releaseHandles();
    } catch (...) {
        // Nothing to report to at destruction.
    }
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

void DataSet::releaseHandles()
{
    releaseSelect();
    releaseUpdate();
}

void DataSet::releaseSelect()
{
    releaseStatement(m_cursor->select, DatabaseRef, m_cursor->generation);
}

bool DataSet::staleCursor() const
{
    return Active() && m_cursor->select && DatabaseRef && DatabaseRef->generation() != m_cursor->generation;
}

void DataSet::releaseUpdate()
{
    releaseStatement(m_cursor->update, DatabaseRef, m_cursor->updateGeneration);
}

int DataSet::fetchedCount() const
{
    return m_cursor->rows.size();
}

int DataSet::selectPreparations() const
{
    return m_cursor->selectPreparations;
}

int DataSet::updatePreparations() const
{
    return m_cursor->updatePreparations;
}

void DataSet::Open()
{
    if (Active())
        return;
    if (!DatabaseRef || !TransactionRef)
        throw AppError(QStringLiteral("%1: a lista não está ligada a um banco de dados").arg(Name));
    try {
        if (m_cursor->select && m_cursor->generation != DatabaseRef->generation())
            releaseHandles();
        auto* tr = TransactionRef->handle(); // connects and starts when needed
        QString text = SelectSQL.join(u'\n');
        if (PageRows > 0)
            text += QStringLiteral("\nrows :%1 to :%2").arg(kPageFrom, kPageTo);
        if (m_cursor->select &&
            (m_cursor->generation != DatabaseRef->generation() || m_cursor->selectText != text))
            releaseSelect();
        if (!m_cursor->select) {
            m_cursor->select = std::make_unique<Statement>(DatabaseRef, tr, text);
            m_cursor->selectText = text;
            m_cursor->generation = DatabaseRef->generation();
            ++m_cursor->selectPreparations;
            m_cursor->rows.setLayout(m_cursor->select->columns());
        }
        const QStringList columns = m_cursor->select->columnNames();
        for (Field* f : std::as_const(m_fieldList)) {
            f->m_column = int(columns.indexOf(f->FieldName));
            if (f->m_column < 0)
                throw AppError(QStringLiteral("%1: campo '%2' não encontrado").arg(Name, f->FieldName));
        }
        if (m_fieldList.isEmpty())
            for (int i = 0; i < columns.size(); ++i)
                addField(columns[i], FieldType::String)->m_column = i;
        openPage(1, PageRows);
    } catch (...) {
        releaseHandles();
        throw;
    }
    m_cursor->rows.clear();
    m_current = -1;
    m_eof = false;
    m_state = State::Browse;
    emit opened();
    // The first row is current at once.
    if (fetchMore(1) > 0) {
        m_current = 0;
        emit currentChanged(0);
    }
}

// Rows `first` to `last` (1-based) of the result; `last` 0 for all of them.
void DataSet::openPage(int first, int last)
{
    QVector<QVariant> values;
    for (const QString& p : m_cursor->select->paramNames()) {
        if (last > 0 && p == kPageFrom)
            values << first;
        else if (last > 0 && p == kPageTo)
            values << last;
        else if (!m_params.contains(p))
            throw AppError(QStringLiteral("%1: parâmetro '%2' sem valor").arg(Name, p));
        else
            values << m_params.value(p);
    }
    m_cursor->select->openCursor(TransactionRef->handle(), values);
    m_cursor->pageEnd = last;
}

void DataSet::Close()
{
    if (!Active())
        return;
    m_editRow.clear();
    m_oldRow.clear();
    if (m_cursor->select) {
        if (DatabaseRef && DatabaseRef->Connected() && DatabaseRef->generation() == m_cursor->generation)
            m_cursor->select->closeCursor();
        else
            m_cursor->select->abandon();
    }
    m_cursor->rows.clear();
    m_current = -1;
    m_eof = true;
    m_state = State::Inactive;
    emit closed();
}

int DataSet::fetchMore(int count)
{
    if (!Active() || m_eof || count <= 0)
        return 0;
    // A list still open on an attachment that has since been replaced (the
    // server came back while another list reconnected) cannot read on.
    if (m_cursor->select && DatabaseRef && DatabaseRef->generation() != m_cursor->generation) {
        Close();
        throw AppError(
            QStringLiteral("%1: a conexão com o banco de dados foi refeita; a lista foi fechada e será "
                           "lida de novo ao ser atualizada")
                .arg(Name));
    }
    // The rows are read into a batch of their own, away from the rows the
    // window shows, and handed over whole.
    RowStore batch;
    batch.copyLayout(m_cursor->rows);
    bool atEnd = true;
    int got = 0;
    try {
        if (m_cursor->select) {
            got = m_cursor->select->fetchInto(&batch, count, &atEnd);
            // A full page is not the end: the rows after it are the next
            // page's, read only when more rows are wanted than the page had
            // (the end is seen only by asking past it). Each page sees the
            // list as it is when it is read; a change between two pages is
            // followed by the change notice, which reads the list anew.
            while (atEnd && m_cursor->pageEnd > 0 && fetchedCount() + got == m_cursor->pageEnd) {
                const int from = m_cursor->pageEnd + 1;
                // Each page walks again over the rows before it. Past what
                // the client asks for in one round trip anyway, the rest is
                // one execution read in the client's own batches: a list
                // read whole walks its rows about once, not twice. A page
                // holds at least what this fetch still wants, so a list read
                // in large fetches runs few statements; one that would reach
                // that far is the rest already.
                const qint64 wanted = qint64(from) - 1 + std::max({PageRows, from - 1, count - got});
                const int to = from - 1 >= kUnboundedAfter || wanted >= kUnboundedAfter * 2
                                   ? std::numeric_limits<int>::max()
                                   : int(wanted);
                openPage(from, to);
                got += m_cursor->select->fetchInto(&batch, count - got, &atEnd);
            }
        }
    } catch (const DbError& e) {
        m_eof = true;
        if (e.connectionLost())
            Close();
        throw;
    }
    const int first = fetchedCount();
    m_cursor->rows.take(batch);
    m_totalFetched += got;
    if (atEnd)
        m_eof = true;
    if (got > 0)
        emit rowsFetched(first, first + got - 1);
    return got;
}

int DataSet::MoveTo(int recNo)
{
    if (!Active())
        throw AppError(QStringLiteral("%1: a lista está fechada").arg(Name));
    if (m_state == State::Edit && recNo - 1 != m_current)
        Post();
    if (!Active())
        return 0; // the post's refresh may have found nothing
    while (fetchedCount() < recNo && !m_eof)
        fetchMore(std::min(kFetchStep, recNo - fetchedCount()));
    if (IsEmpty()) {
        m_current = -1;
        return 0;
    }
    const int target = std::clamp(recNo, 1, fetchedCount()) - 1;
    if (target != m_current) {
        m_current = target;
        emit currentChanged(m_current);
    }
    return m_current + 1;
}

QVariant DataSet::valueAt(int row, int column) const
{
    if (row < 0 || row >= fetchedCount() || column < 0)
        return QVariant();
    if (m_state == State::Edit && row == m_current && column < m_editRow.size())
        return m_editRow[column];
    return m_cursor->rows.value(row, column);
}

void DataSet::Edit()
{
    if (m_state == State::Edit)
        return;
    if (!Active())
        throw AppError(QStringLiteral("%1: não é possível editar uma lista fechada").arg(Name));
    if (m_current < 0)
        throw AppError(QStringLiteral("%1: não é possível editar uma lista vazia").arg(Name));
    m_oldRow = m_cursor->rows.row(m_current);
    m_editRow = m_oldRow;
    m_state = State::Edit;
}

void DataSet::Post()
{
    if (m_state != State::Edit)
        return;
    if (ModifySQL.isEmpty())
        throw AppError(QStringLiteral("%1: a lista não pode ser alterada").arg(Name));
    const QString text = ModifySQL.join(u'\n');
    // Preparing, binding and running the update are one piece of work for
    // the database thread; the row's own state changes here afterwards.
    const quint64 affected = dbwork::call([&] {
        auto* tr = TransactionRef->handle();
        if (m_cursor->update &&
            (m_cursor->updateGeneration != DatabaseRef->generation() || m_cursor->updateText != text))
            releaseUpdate();
        if (!m_cursor->update) {
            m_cursor->update = std::make_unique<Statement>(DatabaseRef, tr, text);
            m_cursor->updateText = text;
            m_cursor->updateGeneration = DatabaseRef->generation();
            ++m_cursor->updatePreparations;
        }
        Statement& update = *m_cursor->update;
        QVector<QVariant> values;
        for (const QString& p : update.paramNames()) {
            const bool old = p.startsWith(QLatin1String("OLD_"));
            Field* f = findField(old ? p.mid(4) : p);
            if (!f)
                throw AppError(QStringLiteral("%1: parâmetro '%2' sem campo").arg(Name, p));
            values << (old ? m_oldRow.value(f->m_column) : m_editRow.value(f->m_column));
        }
        // A lost connection changed nothing: the row stays in editing, as
        // typed, and the next post, on a new attachment, writes it over what
        // was read.
        update.execute(tr, values);
        return update.affectedRecords();
    });
    // The update statement finds its row by the values as read; none found
    // means the row changed under the station.
    if (affected == 0) {
        const QString text = RowChangedText
                                 ? RowChangedText(this)
                                 : QStringLiteral("%1: o registro foi alterado por outra estação").arg(Name);
        Cancel();
        emit rowChangedElsewhere();
        throw RowChangedError(text);
    }
    m_cursor->rows.replace(m_current, m_editRow);
    m_editRow.clear();
    m_oldRow.clear();
    m_state = State::Browse;
    emit rowChanged(m_current);
    if (AfterPost)
        AfterPost(this);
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
