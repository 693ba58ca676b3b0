#pragma once

#include "data/fb/FbHandle.h"

#include <QString>
#include <QStringList>
#include <QVariant>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace Firebird {
class IAttachment;
class ITransaction;
} // namespace Firebird

class Statement;
class Transaction;

// The one connection to the database. Its settings are those of the
// installation's design until the data module replaces them.
class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    QString DatabaseName;
    // name=value lines the client receives as connection parameters
    // (user_name, password, sql_role_name, lc_ctype).
    QStringList Params;
    int SQLDialect = 3;
    Transaction* DefaultTransaction = nullptr;

    // Attaches with the current settings; throws DbError with the client's text.
    // An attempt that gets no answer within AttachBoundMs is given up (and
    // joined by the next one while it still runs): a server whose host has
    // gone silent would otherwise hold it for minutes.
    void Open();
    static constexpr int AttachBoundMs = 4000;
    // Attempts given up on that still wait on their server, in the whole
    // process. The client library's own end waits for them (minutes, for a
    // server that never answers): a program that ends with some ends
    // without that wait.
    static int attachesUnderWay();
    // Ends the default transaction with its close action, then detaches.
    void Close();
    bool Connected() const { return m_attachment.load() != nullptr; }

    // Connects first when closed.
    Firebird::IAttachment* attachment();
    // Changes each time a new attachment is made, so prepared statements of
    // an earlier one are known to be stale.
    quint64 generation() const { return m_generation.load(); }
    // The server's number of the attachment made last (MON$ATTACHMENT_ID);
    // 0 before the first.
    qint64 attachmentId() const { return m_attachmentId.load(); }

    // Asks the server whether the attachment is still there; throws DbError
    // (and drops the attachment) when it is not. Does nothing when closed.
    void ping();

    // Called when the server reports the attachment gone: handles are dropped
    // without talking to the server, and the next access connects again.
    void connectionLost();

    // Replaces parameter line `index` in place; lines are never added.
    void setParam(int index, const QString& line);

    // After every attach that succeeds (the first one and each reconnect),
    // for what lives with the attachment, such as event interests.
    // Set from the window's thread while an attach may be running on the
    // database thread: guarded.
    void setAfterConnect(std::function<void()> f)
    {
        const std::lock_guard<std::mutex> lock(m_afterConnectMutex);
        m_afterConnect = std::move(f);
    }

    // What work that runs often (a call's claim) keeps for as long as one
    // attachment lasts rather than asking the server for it every time:
    // statements prepared once, a transaction ended with retaining, answers
    // about the schema. A new attachment finds them stale: the statements
    // are prepared again, the transaction started again, the answers asked
    // again. Close() lets go of them before the detach.
    //
    // The statement for `sql`, prepared on the current attachment (with
    // `tr`) the first time it is asked for; the same one until a new
    // attachment is made. On the database thread only.
    Statement* keptStatement(Firebird::ITransaction* tr, const QString& sql);
    // How many times kept statements have been prepared.
    int keptPreparations() const { return m_keptPreparations.load(); }
    // A transaction for a short piece of work: the one handed back last
    // when there is one, else a new one (started at its first use). Any
    // thread.
    std::shared_ptr<Transaction> takeKeptTransaction();
    // Handed back after CommitRetaining() or RollbackRetaining(): kept only
    // while active on the current attachment. Any thread.
    void keepTransaction(std::shared_ptr<Transaction> tr);
    // `value` as the attachment `generation` answered it; keptAnswer() is
    // null once another attachment is made. Any thread.
    void keepAnswer(const QString& key, const QVariant& value, quint64 generation);
    QVariant keptAnswer(const QString& key) const;

    // Every later use fails with `reason` instead of connecting.
    void setUnusable(const QString& reason) { m_unusable = reason; }
    // Put in front of the report of every attach that fails: what the
    // operator must know besides the client's words (a missing settings
    // file, say).
    void setAttachContext(const QString& context) { m_attachContext = context; }

private:
    struct Attempt;
    QByteArray buildDpb() const;
    void attach(const QByteArray& dpb);
    // From another thread, while a call on the attachment is blocked: the
    // server is asked to cancel it, or (`hard`) the connection is closed.
    void abortCall(bool hard);
    FbHandle<Firebird::IAttachment> takeAttachment();
    // On the database thread: the kept statements and transaction let go
    // of, with a word to the server only while their attachment is there.
    void dropKept();

    std::atomic<Firebird::IAttachment*> m_attachment{nullptr};
    std::mutex m_handleMutex; // the attachment pointer against abortCall()
    std::atomic<quint64> m_generation{0};
    std::atomic<qint64> m_attachmentId{0};
    std::mutex m_afterConnectMutex;
    std::function<void()> m_afterConnect;
    QString m_unusable;
    QString m_attachContext;
    std::shared_ptr<Attempt> m_attempt; // an attach still under way
    // The interfaces of a lost connection, let go of at the next attach or
    // at the end: work the window asked for with them before the loss was
    // known then fails on a dead connection instead of using freed memory.
    std::vector<FbHandle<Firebird::IAttachment>> m_lostAttachments;
    std::vector<FbHandle<Firebird::ITransaction>> m_lostTransactions;

    std::map<QString, std::unique_ptr<Statement>> m_keptStatements;
    quint64 m_keptGeneration = 0;
    std::atomic<int> m_keptPreparations{0};
    mutable std::mutex m_keptMutex; // the kept transaction and answers
    std::shared_ptr<Transaction> m_keptTransaction;
    std::map<QString, std::pair<quint64, QVariant>> m_keptAnswers;
};

// The one transaction every data set uses: read committed with record
// versions and no waiting on locks; starts by itself at the first access.
class Transaction {
public:
    explicit Transaction(Database* db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    Database* DefaultDatabase;

    bool Active() const { return m_handle != nullptr; }
    void StartTransaction();
    // Makes the work permanent and visible to other stations while the same
    // transaction, and the cursors opened in it, stay in use.
    void CommitRetaining();
    void Commit();
    void Rollback();
    // Undoes the work while the transaction stays in use.
    void RollbackRetaining();
    // The Database::generation() of the attachment it was started on.
    quint64 startedIn() const { return m_startedIn.load(); }

    // Connects and starts when needed.
    Firebird::ITransaction* handle();

    // Dropped without talking to the server (see Database::connectionLost).
    void forget();
    // The handle, no longer the transaction's; null when it had none.
    FbHandle<Firebird::ITransaction> take()
    {
        return FbHandle<Firebird::ITransaction>(m_handle.exchange(nullptr));
    }

private:
    std::atomic<Firebird::ITransaction*> m_handle{nullptr};
    std::atomic<quint64> m_startedIn{0};
};
