#include "panel/CallWorkflow.h"

#include "base/ErrorReport.h"
#include "data/fb/DataSet.h"
#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/WallClock.h"
#include "panel/ClientSocket.h"

CallWorkflow::CallWorkflow(ClientSocket* socket, QObject* parent) : QObject(parent), m_socket(socket) {}

CallWorkflow::~CallWorkflow() = default; // a claim still held is rolled back

dbwork::Task<> CallWorkflow::step(std::function<dbwork::Task<>()> f)
{
    if (DatabaseStep)
        co_await DatabaseStep(std::move(f));
    else
        co_await f();
}

dbwork::Task<bool> CallWorkflow::start(QByteArray message, DataSet* waiting, std::optional<QVariant> station,
                                       std::optional<Recording> record)
{
    if (underWay())
        co_return false;
    m_state = State::Claiming;
    std::shared_ptr<CallClaim> claim;
    try {
        if (waiting) {
            claim = std::make_shared<CallClaim>(waiting->DatabaseRef);
            auto outcome = std::make_shared<CallClaim::Outcome>(CallClaim::Outcome::Changed);
            const QDateTime at = wallClockNow();
            std::optional<CallEntry> entry;
            if (record)
                entry = record->entry;
            auto claiming = [this, claim, outcome, waiting, at, station, entry]() -> dbwork::Task<> {
                *outcome = co_await claim->claim(this, waiting, at, station, entry);
            };
            co_await step(claiming);
            if (*outcome != CallClaim::Outcome::Claimed) {
                m_state = State::Idle;
                emit refused(claim->refusal());
                co_return false;
            }
        }
        m_message = message;
        m_claim = std::move(claim);
        m_recall.reset();
        if (!m_claim && record && record->db)
            m_recall = std::move(record);
        m_state = State::Announcing;
        if (!(OpenPanel ? OpenPanel() : m_socket->Open())) {
            m_claim.reset();
            m_state = State::Idle;
            co_return false;
        }
    } catch (const dbwork::Superseded&) {
        throw; // the workflow is gone
    } catch (...) {
        m_claim.reset(); // rolled back: the ticket stays waiting
        m_state = State::Idle;
        throw;
    }
    co_return true;
}

void CallWorkflow::connected()
{
    if (m_state != State::Announcing) {
        m_socket->Close();
        return;
    }
    // Set before sending, because Deliver() can emit Delivered() before it returns, and
    // delivered() ignores any state but Confirming.
    m_state = State::Confirming;
    m_socket->Deliver(m_message);
}

dbwork::Task<> CallWorkflow::delivered()
{
    if (m_state != State::Confirming)
        co_return;
    std::shared_ptr<CallClaim> claim = std::move(m_claim);
    if (!claim) {
        // A ticket already called, announced again: its ticket row stays
        // as it is, and only the record says the desk called it once more.
        std::optional<Recording> recall = std::move(m_recall);
        m_recall.reset();
        // The desk may call again at once: a server slow or away holds the
        // record, never the desk, which announced the ticket without it.
        m_state = State::Idle;
        if (recall)
            co_await recordRecall(std::move(*recall));
        co_return;
    }
    // Under way until the record is in: no other call or command meets the
    // claim still held.
    QString failure;
    bool unknown = false;
    try {
        co_await claim->commit(this);
    } catch (const dbwork::Superseded&) {
        throw;
    } catch (const DbError& e) {
        failure = errorText(e);
        // No answer to the commit: the server may have run it all the same.
        unknown = e.timedOut() || e.connectionLost();
    } catch (const std::exception& e) {
        failure = errorText(e);
    }
    m_state = State::Idle;
    if (unknown) {
        emit announcedOutcomeUnknown(
            QStringLiteral(
                "A senha %1 foi anunciada no painel de chamada, mas a chamada pode não ter sido "
                "registrada:\n%2\nA estação confere assim que o banco de dados responder, e avisa.")
                .arg(claim->senha(), failure),
            claim->senha(), claim->trace());
        co_return;
    }
    if (!failure.isEmpty()) {
        emit announcedNotRecorded(
            QStringLiteral(
                "A senha %1 foi anunciada no painel de chamada, mas a chamada não foi registrada:\n%2")
                .arg(claim->senha(), failure));
        co_return;
    }
    emit announcedAndRecorded();
}

dbwork::Task<> CallWorkflow::recordRecall(Recording record)
{
    auto writing = [this, record]() -> dbwork::Task<> {
        auto committing = dbwork::async(this, [db = record.db, entry = record.entry] {
            std::shared_ptr<Transaction> tr = db->takeKeptTransaction();
            if (tr->Active() && tr->startedIn() != db->generation())
                tr->forget();
            callrecord::commitRecorded(db, tr, &entry);
        });
        co_await committing;
    };
    try {
        co_await step(writing);
    } catch (const dbwork::Superseded&) {
        throw;
    } catch (...) {
        // The announcement went out and the ticket is as it was: a record
        // the server did not take loses the repeat from the report alone,
        // and the server's absence is the follower's to tell.
    }
}

void CallWorkflow::failed(int, const QString& message)
{
    // A message that did not get through a connection made is told by the
    // busy message alone; a connection that could not be made is told with
    // the system's report after it.
    const bool sending = m_state == State::Confirming;
    m_claim.reset(); // the claim is rolled back before the operator is told
    m_recall.reset();
    m_state = State::Idle;
    emit panelBusy(sending ? QString() : message);
}
