#pragma once

#include <QStringList>
#include <QVariant>
#include <QVector>

namespace Firebird {
class IAttachment;
class ITransaction;
class IStatement;
class IResultSet;
class IMessageMetadata;
} // namespace Firebird

class Database;

// A prepared statement with named parameters (:NAME) and the message
// buffers for them; rows are decoded into QVariants.
class Statement {
public:
    // Replaces :NAME outside quotes by '?'; `names` receives them in order.
    static QString translate(const QString& sql, QStringList* names);

    Statement(Database* db, Firebird::ITransaction* tr, const QString& sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    const QStringList& paramNames() const { return m_names; }
    QStringList columnNames() const; // the output columns' aliases

    // `values` in the order of paramNames().
    void execute(Firebird::ITransaction* tr, const QVector<QVariant>& values);
    void openCursor(Firebird::ITransaction* tr, const QVector<QVariant>& values);
    // One row, or false at the end.
    bool fetch(QVector<QVariant>* row);
    void closeCursor();
    // Drops the handles without talking to the server (lost attachment).
    void abandon();
    // Rows the last execute() inserted, changed or deleted.
    quint64 affectedRecords();

private:
    QByteArray bind(const QVector<QVariant>& values);

    Database* m_db;
    Firebird::IStatement* m_stmt = nullptr;
    Firebird::IResultSet* m_cursor = nullptr;
    Firebird::IMessageMetadata* m_in = nullptr;
    Firebird::IMessageMetadata* m_out = nullptr;
    QStringList m_names;
    QByteArray m_outBuffer;
};
