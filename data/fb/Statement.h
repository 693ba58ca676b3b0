#pragma once

#include "data/fb/FbHandle.h"

#include <QStringList>
#include <QVariant>
#include <QVector>

#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
class IStatus;
} // namespace Firebird

class Database;
class RowStore;

// A prepared statement with named parameters (:NAME) and the message
// buffers for them. The layout of both messages is read once, at
// preparation; rows come as the raw output message or decoded into QVariants.
class Statement {
public:
    // One field of a message: its SQL type (without the null flag), declared
    // length in bytes, scale, and where its value and null flag lie.
    struct Column {
        QString name; // the output column's alias, upper case; empty for parameters
        unsigned type = 0;
        unsigned length = 0;
        int scale = 0;
        unsigned offset = 0;
        unsigned nullOffset = 0;
    };

    // Replaces :NAME outside quotes by '?'; `names` receives them in order.
    // Of an EXECUTE BLOCK only the header's: the body's :NAME are its own
    // variables.
    static QString translate(const QString& sql, QStringList* names);

    Statement(Database* db, Firebird::ITransaction* tr, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const QStringList& paramNames() const { return m_names; }
    QStringList columnNames() const; // the output columns' aliases
    const std::vector<Column>& columns() const { return m_outColumns; }

    // `values` in the order of paramNames(). A statement that returns one
    // row (RETURNING) gives it in `returned`, in the same answer.
    void execute(Firebird::ITransaction* tr, const QVector<QVariant>& values,
                 QVector<QVariant>* returned = nullptr);
    void openCursor(Firebird::ITransaction* tr, const QVector<QVariant>& values);
    // One row, or false at the end.
    bool fetch(QVector<QVariant>* row);
    // The next row as the output message (valid until the next fetch), or
    // null at the end.
    const unsigned char* fetchRaw();
    // Up to `count` rows copied into `rows` in one piece of work; `atEnd`
    // when the result has no more.
    int fetchInto(RowStore* rows, int count, bool* atEnd);
    void closeCursor();
    // Drops the handles without talking to the server (lost attachment).
    void abandon();
    // Rows the last execute() inserted, changed or deleted.
    quint64 affectedRecords();

    // A value of the output message `message`; null when its flag says so.
    static QVariant decode(const Column& c, const unsigned char* message);

private:
    const unsigned char* fetchHere();
    void closeCursorHere();
    QByteArray bind(const QVector<QVariant>& values);

    Database* m_db;
    FbHandle<Firebird::IStatement> m_stmt;
    FbHandle<Firebird::IResultSet> m_cursor;
    FbHandle<Firebird::IMessageMetadata> m_in;
    FbHandle<Firebird::IMessageMetadata> m_out;
    QStringList m_names;
    std::vector<Column> m_inColumns;
    std::vector<Column> m_outColumns;
    unsigned m_inLength = 0;
    QByteArray m_outBuffer;
    FbHandle<Firebird::IStatus> m_fetchStatus; // one for every fetch of the statement's life
};
