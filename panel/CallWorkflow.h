#pragma once

#include "data/CallClaim.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include "data/fb/Task.h"

#include <functional>
#include <memory>
#include <optional>

class ClientSocket;
class DataSet;
class Database;

// One call, from the press to the database: claim the ticket, announce it
// on the call panel, then record it or give it back.
//
//   Idle -> Claiming -> Announcing -> Confirming -> Idle
//
// Of several desks calling one ticket only the one whose claim holds
// announces it; an announcement that fails rolls the claim back, so the
// ticket stays waiting; the claim is committed only once the panel has taken
// the message (closed its side of the connection in order after it).
class CallWorkflow : public QObject {
    Q_OBJECT
public:
    enum class State { Idle, Claiming, Announcing, Confirming };

    // `socket` must outlive the workflow; its two events are handed to
    // connected() and failed() by the owner, which decides when they run.
    explicit CallWorkflow(ClientSocket* socket, QObject* parent = nullptr);
    ~CallWorkflow() override;

    State state() const { return m_state; }
    bool underWay() const { return m_state != State::Idle; }

    // How a database step meets a connection found broken (the owner's
    // reconnect rule); unset, it runs as it is.
    std::function<dbwork::Task<>(std::function<dbwork::Task<>()>)> DatabaseStep;
    // How the panel's connection is opened (false: an attempt is already
    // under way); unset, the socket's Open().
    std::function<bool()> OpenPanel;

    // Claims the current row of `waiting` (none: a ticket already called is
    // announced again, and nothing is recorded) and starts the announcement
    // of `message`. An error of the claim (the server away) is thrown, with
    // nothing held or sent. Gives false when nothing was started. The call
    // is under way from the moment it is asked.
    // `record`: what REGISTRO_CHAMADA keeps of the call, written with the
    // claim's commit, or for a ticket announced again, on `db` once the
    // panel has taken it.
    struct Recording {
        Database* db = nullptr;
        CallEntry entry;
    };
    dbwork::Task<bool> start(QByteArray message, DataSet* waiting, std::optional<QVariant> station,
                             std::optional<Recording> record = std::nullopt);

    // The panel took the connection: the message is sent and the sending
    // side closed, before any database work.
    void connected();
    // The panel has the message: the call is recorded.
    dbwork::Task<> delivered();
    // The panel could not be reached, or did not take the message: the claim
    // is rolled back first.
    void failed(int code, const QString& message);

signals:
    // Another desk has the ticket (or changed it); nothing was sent.
    void refused(const QString& text);
    // Claimed, announced and recorded.
    void announcedAndRecorded();
    // Announced, but the database did not take the record.
    void announcedNotRecorded(const QString& text);
    // Announced, and the commit got no answer: recorded or not, the
    // database tells once it answers (CallClaim::lookUp on `trace`).
    void announcedOutcomeUnknown(const QString& text, const QString& senha, const CallClaim::Trace& trace);
    // The message did not reach the panel; nothing changed in the database.
    // `error` is the connection's own report, empty when it connected.
    void panelBusy(const QString& error);

private:
    dbwork::Task<> step(std::function<dbwork::Task<>()> f);
    // The record of a ticket announced again, in a short transaction of its
    // own: nothing else is written with it.
    dbwork::Task<> recordRecall(Recording record);

    ClientSocket* m_socket;
    State m_state = State::Idle;
    QByteArray m_message;
    std::shared_ptr<CallClaim> m_claim;
    std::optional<Recording> m_recall;
};
