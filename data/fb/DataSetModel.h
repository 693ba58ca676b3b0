#pragma once

#include <QAbstractTableModel>

#include "data/fb/Task.h"

#include <functional>

class DataSet;
class Field;

// Shows a data set in a view: one column per field, the rows fetched so far,
// more fetched as the view scrolls. What is typed is set on the field; the
// row is posted by submit() or when the current row changes.
class DataSetModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // Header data under this role is the field's name, by which grid columns
    // are defined.
    static constexpr int FieldNameRole = Qt::UserRole + 1;
    // ... and under this one the characters a text field holds, when limited.
    static constexpr int MaxLengthRole = Qt::UserRole + 2;
    // Rows fetched each time the view asks for more.
    static constexpr int FetchBatch = 32;

    explicit DataSetModel(DataSet* ds, QObject* parent = nullptr);

    DataSet* dataSet() const { return m_ds; }
    // How submit() posts the row, when its owner has a rule of its own for
    // it (a connection found broken is met again once); else DataSet::Post.
    std::function<dbwork::Task<>(DataSet*)> PostRow;
    Field* field(int column) const;
    int columnOf(const QString& fieldName) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

public slots:
    // Posts the row being edited; a failure goes to the error report and
    // leaves the row in editing.
    bool submit() override;
    void revert() override;

    // While suspended, submit() posts nothing: a view that is put back on
    // the row being edited must not post it again on the way.
    void setPostingSuspended(bool suspended) { m_postingSuspended = suspended; }

private:
    DataSet* m_ds;
    int m_rows = 0;
    bool m_postingSuspended = false;
    bool m_postRefused = false;
    bool m_fetching = false; // a read asked by the view is on its way
};
