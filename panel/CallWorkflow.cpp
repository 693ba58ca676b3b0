/*
 * Drives one call through a single state field, with ownership of the claim deciding whether it is
 * recorded or rolled back. start() takes the claim and opens the panel, connected() sends the
 * stored message, delivered() commits, and failed() drops the claim in whatever state it arrives.
 * Outcome signals are emitted after the state is Idle again, so their slots see underWay() as
 * false.
 */
#include "CallWorkflow.h"

#include "ClientSocket.h"
#include "DataSet.h"
#include "ErrorReport.h"
#include "WallClock.h"

CallWorkflow::CallWorkflow(ClientSocket* socket, QObject* parent) : QObject(parent), m_socket(socket) {}

CallWorkflow::~CallWorkflow() = default; // a claim still held is rolled back

void CallWorkflow::step(const std::function<void()>& f)
{
    if (DatabaseStep)
        DatabaseStep(f);
    else
        f();
}

bool CallWorkflow::start(const QByteArray& message, DataSet* waiting, const std::optional<QVariant>& station)
{
    if (underWay())
        return false;
    m_state = State::Claiming;
    std::unique_ptr<CallClaim> claim;
    try {
        if (waiting) {
            claim = std::make_unique<CallClaim>(waiting->DatabaseRef);
            // Preset to a refusal: if DatabaseStep returns without running the step, nothing is
            // announced.
            CallClaim::Outcome outcome = CallClaim::Outcome::Changed;
            step([&] { outcome = claim->claim(waiting, wallClockNow(), station); });
            if (outcome != CallClaim::Outcome::Claimed) {
                m_state = State::Idle;
                emit refused(claim->refusal());
                return false;
            }
        }
        m_message = message;
        // Null when `waiting` is null, which later makes delivered() skip the commit.
        m_claim = std::move(claim);
        m_state = State::Announcing;
        if (!(OpenPanel ? OpenPanel() : m_socket->Open())) {
            m_claim.reset();
            m_state = State::Idle;
            return false;
        }
    } catch (...) {
        m_claim.reset(); // rolled back: the ticket stays waiting
        m_state = State::Idle;
        throw;
    }
    return true;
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

void CallWorkflow::delivered()
{
    if (m_state != State::Confirming)
        return;
    // The local keeps the claim alive through the commit and for senha() in the handler, while the
    // member is already empty.
    std::unique_ptr<CallClaim> claim = std::move(m_claim);
    m_state = State::Idle;
    if (!claim)
        return; // a ticket already called, announced again
    try {
        claim->commit();
    } catch (const std::exception& e) {
        emit announcedNotRecorded(
            QStringLiteral(
                "A senha %1 foi anunciada no painel de chamada, mas a chamada não foi registrada:\n%2")
                .arg(claim->senha(), errorText(e)));
        return;
    }
    emit announcedAndRecorded();
}

void CallWorkflow::failed(int, const QString& message)
{
    m_claim.reset(); // the claim is rolled back before the operator is told
    m_state = State::Idle;
    emit panelBusy(message);
}
