#pragma once

#include "base/ErrorReport.h"
#include "data/fb/RowStore.h"
#include "data/fb/Task.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

class Database;
class Transaction;
class DataSet;

namespace Firebird {
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

// A post whose update found no row as it was read: another station changed
// the row (or removed it) since. The edit is dropped, not written over that
// change.
class RowChangedError : public AppError {
public:
    using AppError::AppError;
};

enum class FieldType { Integer, Float, String, Date, Time, DateTime, Boolean };

// A column of a data set as the program sees it: its value in the current
// row, and how it is labelled and shown.
class Field {
public:
    Field(DataSet* owner, QString name, FieldType type);

    const QString FieldName;
    const FieldType DataType;
    QString DisplayLabel;  // heads a grid column; empty: the field name
    QString DisplayFormat; // "dd/mm/yyyy", "HH:MM:SS", ...
    QString EditMask;      // only for typing into the field
    bool Required = false;
    bool ReadOnly = false;
    int Size = 0; // characters a text field holds; 0: no limit
    // Refuses a value (throws AppError, saying what the field takes) before
    // the row is touched; unset, every value of the type is taken.
    std::function<void(const QVariant&)> OnValidate;

    QString label() const { return DisplayLabel.isEmpty() ? FieldName : DisplayLabel; }

    // The value in the current row (while editing, the edited value).
    QVariant Value() const;
    bool IsNull() const { return Value().isNull(); }
    // The value in the current row as it was read, whatever editing did.
    QVariant OldValue() const;
    // A null reads as 0 and as the empty text.
    qint32 AsInteger() const;
    QString AsString() const;
    // Needs the data set in editing; a value of another type is converted to
    // the field's (an error when it does not convert).
    void setValue(const QVariant& v);

    // Display text of a value of this field through its display format.
    QString displayText(const QVariant& v) const;
    // Where the field's value stands in a fetched row; -1 before opening.
    int resultColumn() const { return m_column; }

private:
    friend class DataSet;
    DataSet* m_owner;
    int m_column = -1; // position in the result row
};

// A list read from the database through a select statement, with the current
// row that commands act on, editing and posting through an update statement.
// Rows are fetched as they are needed, never the whole result up front.
//
// The list lives on the window's thread and holds what the window shows: the
// rows read so far, the current row, the row being edited. Its statements
// and cursor live on the database thread; each read or post is a request
// there whose reply hands the rows over whole. The lower-case forms (open(),
// fetch(), moveTo(), post()) are those requests, for the window's sequences;
// the capitalised ones do the same and wait for the answer, for the
// command-line programs and tests.
class DataSet : public QObject {
    Q_OBJECT
public:
    enum class State { Inactive, Browse, Edit };

    explicit DataSet(QString name, QObject* parent = nullptr);
    ~DataSet() override;

    const QString Name;
    Database* DatabaseRef = nullptr;
    Transaction* TransactionRef = nullptr;

    // Statements held as lines. Values are always bound as parameters
    // written :NAME in the text.
    QStringList SelectSQL;
    QStringList ModifySQL; // parameters named after fields, and :OLD_<field>
    QStringList RefreshSQL;
    // Replaces one line of the select statement; an open list is closed.
    void setSelectLine(int index, const QString& line);
    // Values for the select statement's parameters.
    void setParam(const QString& name, const QVariant& value);
    void clearParams();
    // Rows one execution of the select reads at most; 0: the whole result
    // from one execution. The server produces every row a fetch asks for
    // (about a thousand at a time) before the first one arrives, so a list
    // that may hold the whole day but shows a screen of it is read in pages:
    // this many first, then pages as large as what is already held, each a
    // statement of its own over the rows that follow. Set before opening;
    // the select must be one that a ROWS clause can end.
    int PageRows = 0;

    // Persistent fields, defined before opening and matched to the result
    // columns by name.
    Field* addField(const QString& name, FieldType type);
    Field* FieldByName(const QString& name) const;
    Field* findField(const QString& name) const;
    const QVector<Field*>& fields() const { return m_fieldList; }

    // Opens the list on its first row; nothing when it is open already.
    dbwork::Task<> open() { return openRows(false, 1); }
    // Reads an open list anew, its first `rows` rows (at least one) in the
    // same request, on its first row; until the answer comes it shows what
    // it showed, not editable. A row being edited is given up, as a close
    // gives it up. A closed list is opened.
    dbwork::Task<> reopen(int rows = 1) { return openRows(true, rows); }
    // The same, its first execution bounded by `rows` where that is less
    // than a page: the server produces every row a page asks for, so a
    // list read anew for a change, which knows how far it needs to read,
    // costs the server those rows alone. Rows past them come as reopen()'s
    // do, a page at a time.
    dbwork::Task<> reread(int rows) { return openRows(true, rows, true); }
    void Open() { dbwork::sync(open()); }
    // Closes at once; the cursor is let go of on the database thread in its
    // turn. A reply still to come for the list is dropped.
    void Close();
    bool Active() const { return m_state != State::Inactive; }
    State state() const { return m_state; }
    // Open on an attachment that has since been replaced: it cannot read on.
    bool staleCursor() const;
    // A read of the list has been asked and not yet answered.
    bool reading() const { return m_reading > 0; }

    // Rows fetched so far, and whether the server has more.
    int fetchedCount() const { return m_rows.size(); }
    bool allFetched() const { return m_eof; }
    // Fetches up to `count` more rows; gives how many came.
    dbwork::Task<int> fetch(int count);
    int fetchMore(int count) { return dbwork::sync(fetch(count)); }
    bool IsEmpty() const { return fetchedCount() == 0; }

    // 1-based number of the current row; 0 when there is none.
    int RecNo() const { return m_current + 1; }
    // Makes row `recNo` (1-based) current, fetching up to it; past the end,
    // the last row. A pending edit is posted first. Gives the row reached.
    dbwork::Task<int> moveTo(int recNo);
    int MoveTo(int recNo);
    // The move within the rows already read, with no edit pending: no
    // request at all.
    bool movesInPlace(int recNo) const;

    // Value of `field` in row `row` (0-based) as fetched, or as being edited.
    QVariant valueAt(int row, int column) const;

    void Edit();
    // `alongside` runs on the database thread right after the update has
    // written the row, in the same transaction and the same piece of work,
    // before AfterPost (a record of what the post did, which then goes or
    // stays with it); not at all when nothing was written.
    using Alongside = std::function<void(Database*, Firebird::ITransaction*)>;
    dbwork::Task<> post(Alongside alongside = {});
    void Post() { dbwork::sync(post()); }
    // A post has been asked and not yet answered.
    bool posting() const { return m_posting > 0; }
    void Cancel();

    // After every successful post.
    std::function<dbwork::Task<>(DataSet*)> AfterPost;
    // The text of the RowChangedError of a post, read while the row still
    // holds its values; unset, a plain one naming the list.
    std::function<QString(DataSet*)> RowChangedText;

    // Total rows fetched from the server since construction; for measuring.
    qint64 totalFetched() const { return m_totalFetched; }
    // How many times the select and the update were prepared since
    // construction; for measuring and tests.
    int selectPreparations() const;
    int updatePreparations() const;

signals:
    void opened();
    void closed();
    void rowsFetched(int first, int last);
    void rowChanged(int row);
    void currentChanged(int row);
    // A post found the row changed by another station (RowChangedError).
    void rowChangedElsewhere();
    // A read was asked (true) or its reply came (false).
    void readingChanged(bool reading);

private:
    friend class Field;
    struct Cursor;
    struct Batch;
    void takeBatch(const Batch& batch);
    dbwork::Task<> openRows(bool again, int rows, bool bounded = false);
    void readingBegins();
    void readingEnds();

    QHash<QString, Field*> m_fields;
    QVector<Field*> m_fieldList;
    std::vector<std::unique_ptr<Field>> m_owned;
    QHash<QString, QVariant> m_params;

    RowStore m_rows;
    QVector<QVariant> m_editRow;
    QVector<QVariant> m_oldRow;
    int m_current = -1;
    bool m_eof = true;
    State m_state = State::Inactive;
    qint64 m_totalFetched = 0;
    // Which opening of the list a reply belongs to: each open and close
    // makes the replies of the ones before stale.
    quint64 m_token = 0;
    quint64 m_openGeneration = 0; // of the attachment the list was opened on
    int m_reading = 0;
    int m_posting = 0;

    // Lives on the database thread; shared so that work still queued for it
    // outlives the list.
    std::shared_ptr<Cursor> m_cursor;
};
