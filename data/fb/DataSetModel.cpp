#include "data/fb/DataSetModel.h"

#include "data/fb/DataSet.h"
#include "data/fb/Task.h"

#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

DataSetModel::DataSetModel(DataSet* ds, QObject* parent) : QAbstractTableModel(parent), m_ds(ds)
{
    auto reset = [this] {
        beginResetModel();
        m_rows = m_ds->fetchedCount();
        endResetModel();
    };
    connect(ds, &DataSet::opened, this, reset);
    connect(ds, &DataSet::closed, this, reset);
    connect(ds, &DataSet::rowsFetched, this, [this](int first, int last) {
        if (last < m_rows)
            return;
        beginInsertRows(QModelIndex(), std::max(first, m_rows), last);
        m_rows = last + 1;
        endInsertRows();
    });
    connect(ds, &DataSet::rowChanged, this, [this](int row) {
        if (row >= 0 && row < m_rows)
            emit dataChanged(index(row, 0), index(row, columnCount() - 1));
    });
}

Field* DataSetModel::field(int column) const
{
    const auto& f = m_ds->fields();
    return column >= 0 && column < f.size() ? f[column] : nullptr;
}

int DataSetModel::columnOf(const QString& fieldName) const
{
    const auto& f = m_ds->fields();
    for (int i = 0; i < f.size(); ++i)
        if (f[i]->FieldName.compare(fieldName, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int DataSetModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

int DataSetModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ds->fields().size());
}

QVariant DataSetModel::data(const QModelIndex& index, int role) const
{
    Field* f = field(index.column());
    if (!f || index.row() >= m_rows)
        return QVariant();
    // Rows are read where they are, without moving the current row.
    const QVariant v = m_ds->valueAt(index.row(), f->resultColumn());
    switch (role) {
    case Qt::DisplayRole:
        return f->displayText(v);
    case Qt::EditRole:
        return v;
    case Qt::TextAlignmentRole:
        return QVariant::fromValue((f->DataType == FieldType::Integer || f->DataType == FieldType::Float
                                        ? Qt::AlignRight
                                        : Qt::AlignLeft) |
                                   Qt::AlignVCenter);
    default:
        return QVariant();
    }
}

QVariant DataSetModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Vertical)
        return QVariant();
    Field* f = field(section);
    if (!f)
        return QVariant();
    if (role == Qt::DisplayRole)
        return f->label();
    if (role == FieldNameRole)
        return f->FieldName;
    if (role == MaxLengthRole && f->Size > 0)
        return f->Size;
    return QVariant();
}

Qt::ItemFlags DataSetModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Field* f = field(index.column());
    Qt::ItemFlags fl = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (f && !f->ReadOnly && !m_ds->ModifySQL.isEmpty())
        fl |= Qt::ItemIsEditable;
    return fl;
}

bool DataSetModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    Field* f = field(index.column());
    if (role != Qt::EditRole || !f || f->ReadOnly)
        return false;
    // A text emptied (or only blanks) is no value: a blank code is one no
    // list's condition matches, and its row would leave every list.
    QVariant v = value;
    if (v.typeId() == QMetaType::QString && v.toString().trimmed().isEmpty())
        v = QVariant();
    // An editor left as it was opened writes nothing.
    const QVariant shown = data(index, Qt::EditRole);
    if (shown.isNull() ? v.isNull() : !v.isNull() && shown.toString() == v.toString())
        return true;
    // Called by the view while it commits an editor: an error must not
    // unwind through it, or the view is left half-way and commits nothing
    // more. It goes to the application's report, and the value is not
    // taken. The row is the current one (the view made it so), or one of
    // the rows read, reached without a request.
    try {
        if (f->OnValidate)
            f->OnValidate(v);
        if (m_ds->RecNo() != index.row() + 1) {
            if (!m_ds->movesInPlace(index.row() + 1))
                return false;
            m_ds->MoveTo(index.row() + 1);
        }
        m_ds->Edit();
        f->setValue(v);
        return true;
    } catch (...) {
        dbwork::unhandled(std::current_exception());
        return false;
    }
}

bool DataSetModel::canFetchMore(const QModelIndex& parent) const
{
    return !parent.isValid() && m_ds->Active() && !m_ds->allFetched();
}

void DataSetModel::fetchMore(const QModelIndex& parent)
{
    // Asked by the view from inside its own event handling: the rows come
    // with the reply, and the view asks again as it lays them out. A list
    // that cannot read on says so in the application's report.
    if (parent.isValid() || m_fetching)
        return;
    m_fetching = true;
    dbwork::detach([](DataSetModel* self, QPointer<DataSetModel> alive) -> dbwork::Task<> {
        auto done = qScopeGuard([alive] {
            if (alive)
                alive->m_fetching = false;
        });
        co_await self->m_ds->fetch(FetchBatch);
    }(this, this));
}

bool DataSetModel::submit()
{
    // A view asks more than once when the operator leaves a row (closing the
    // cell editor, then the row change); a refused post is tried again at the
    // next move, not within the same one.
    if (m_postingSuspended || m_postRefused)
        return false;
    // Views post from inside their own signal handling, where an error
    // must not unwind: it goes to the application's report, and the row
    // stays in editing. The post is a request; its answer comes later.
    if (m_ds->state() != DataSet::State::Edit)
        return true;
    dbwork::detach([](DataSetModel* self, QPointer<DataSetModel> alive) -> dbwork::Task<> {
        try {
            if (self->PostRow)
                co_await self->PostRow(self->m_ds);
            else
                co_await self->m_ds->post();
        } catch (const dbwork::Superseded&) {
            throw;
        } catch (...) {
            if (alive) {
                self->m_postRefused = true;
                QTimer::singleShot(0, self, [self] { self->m_postRefused = false; });
            }
            throw;
        }
    }(this, this));
    return true;
}

void DataSetModel::revert()
{
    m_ds->Cancel();
}
