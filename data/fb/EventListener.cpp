#include "data/fb/EventListener.h"

#include "data/fb/Task.h"

#include "data/fb/Database.h"
#include "data/fb/DbWorker.h"
#include "data/fb/FbHandle.h"
#include "data/fb/FbStatus.h"

#include <firebird/Interface.h>

#include <QMetaObject>
#include <QPointer>
#include <QScopeGuard>

#include <set>

#include <atomic>
#include <mutex>
#include <utility>

using namespace Firebird;

namespace {

constexpr unsigned char kEpbVersion1 = 1;

// Event parameter block for one name: version, length, name, and the count
// last seen (4 bytes, least significant first).
QByteArray eventBlock(const QByteArray& name, quint32 count)
{
    QByteArray epb;
    epb += char(kEpbVersion1);
    epb += char(name.size());
    epb += name;
    for (int i = 0; i < 4; ++i)
        epb += char((count >> (8 * i)) & 0xff);
    return epb;
}

quint32 countIn(const QByteArray& epb, int nameSize)
{
    const int at = 2 + nameSize;
    if (epb.size() < at + 4)
        return 0;
    quint32 count = 0;
    for (int i = 3; i >= 0; --i)
        count = (count << 8) | quint8(epb[at + i]);
    return count;
}

} // namespace

struct EventListener::Shared {
    std::mutex mutex;
    EventListener* receiver = nullptr;
};

// One for each interest, so that what the client says of an interest
// already given up is told from what it says of the current one: releasing
// an interest that has delivered makes the client call its callback once
// more, empty, as it does when the server goes away. The client holds a
// reference for as long as it may call it.
class EventListener::Callback final : public IEventCallbackImpl<Callback, CheckStatusWrapper> {
public:
    Callback(std::shared_ptr<Shared> shared, quint64 serial) : m_shared(std::move(shared)), m_serial(serial)
    {
        const std::lock_guard<std::mutex> lock(liveMutex());
        live().insert(this);
    }

    void addRef() override { ++m_refs; }
    int release() override
    {
        if (--m_refs == 0) {
            {
                const std::lock_guard<std::mutex> lock(liveMutex());
                live().erase(this);
            }
            delete this;
            return 0;
        }
        return 1;
    }

    // The client keeps its reference to the callback of an interest whose
    // connection was cut off under it (a server killed) and never lets go:
    // every callback is listed here until its last release, so what the
    // client keeps stays known, and is not lost memory.
    // Never destroyed: the client may release one while the process ends.
    static std::set<Callback*>& live()
    {
        static auto* callbacks = new std::set<Callback*>;
        return *callbacks;
    }
    static std::mutex& liveMutex()
    {
        static auto* m = new std::mutex;
        return *m;
    }

    // On the client's thread.
    void eventCallbackFunction(unsigned length, const unsigned char* events) override
    {
        const QByteArray copy =
            events ? QByteArray(reinterpret_cast<const char*>(events), int(length)) : QByteArray();
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        if (EventListener* r = m_shared->receiver)
            QMetaObject::invokeMethod(
                r, [r, copy, serial = m_serial] { r->delivered(copy, serial); }, Qt::QueuedConnection);
    }

private:
    std::shared_ptr<Shared> m_shared;
    const quint64 m_serial;
    std::atomic<int> m_refs{1};
};

EventListener::EventListener(Database* db, const QByteArray& name, QObject* parent)
    : QObject(parent), m_db(db), m_name(name), m_shared(std::make_shared<Shared>())
{
    m_shared->receiver = this;
}

EventListener::~EventListener()
{
    {
        const std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->receiver = nullptr;
    }
    disarm();
    // A delivery still on its way after the cancel finds no receiver.
}

void EventListener::forgetDatabase()
{
    // Its attachment is gone: the interface is let go of without a word to
    // the server, on the database thread in its turn.
    if (m_events)
        dbwork::later([spent = std::make_shared<FbHandle<IEvents>>(std::move(m_events))] { spent->reset(); });
    m_db = nullptr;
}

void EventListener::disarm()
{
    if (!m_events || !m_db)
        return;
    const bool live = m_db->Connected() && m_db->generation() == m_generation;
    dbwork::later([spent = std::make_shared<FbHandle<IEvents>>(std::move(m_events)), live] {
        FbHandle<IEvents> events = std::move(*spent);
        // Of an attachment that is gone, only let go of.
        if (live) {
            FbStatus st;
            events->cancel(&st.wrap);
            if (!st.failed())
                events.take(); // a cancel that succeeds releases the interface
        }
    });
}

dbwork::Task<> EventListener::arm()
{
    disarm();
    if (!m_db || !m_db->Connected())
        co_return;
    // The server delivers once its count passes the one given; a restarted
    // server counts from zero again.
    if (m_db->generation() != m_generation)
        m_count = 0;
    const QByteArray epb = eventBlock(m_name, m_count);
    auto* callback = new Callback(m_shared, ++m_serial);
    const quint64 serial = m_serial;
    const quint64 generation = m_db->generation();
    m_arming = true;
    m_early.reset();
    QPointer<EventListener> self(this);
    IEvents* events = nullptr;
    auto queueing = dbwork::async(this, [db = m_db, callback, epb]() -> IEvents* {
        // Ours goes whatever happens: the client's reference keeps it, and
        // an attach or a queue that fails leaves none.
        auto ours = qScopeGuard([callback] { callback->release(); });
        IAttachment* att = db->attachment();
        FbStatus st;
        IEvents* e = att->queEvents(&st.wrap, callback, unsigned(epb.size()),
                                    reinterpret_cast<const unsigned char*>(epb.constData()));
        // A refusal leaves the lists refreshing as they always did; the
        // next reconnect tries again.
        st.check(db);
        return e;
    });
    try {
        events = co_await queueing;
    } catch (const dbwork::Superseded&) {
        throw;
    } catch (...) {
        m_arming = false;
        throw;
    }
    m_arming = false;
    // Armed again meanwhile: this interest is the one given up.
    if (serial != m_serial) {
        dbwork::later([spent = std::make_shared<FbHandle<IEvents>>(events)] { spent->reset(); });
        co_return;
    }
    m_events.reset(events);
    // Armed again by a delivery, the interest goes on: only an arming from
    // outside starts a new one, whose first delivery counts the past too.
    m_firstSinceArm = !std::exchange(m_continuing, false);
    m_generation = generation;
    // A server that was already past the count delivers at once; dropped,
    // that delivery would have been the interest's only one.
    if (auto early = std::exchange(m_early, std::nullopt))
        delivered(*early, m_serial);
}

void EventListener::delivered(const QByteArray& epb, quint64 serial)
{
    // A delivery ends the interest it answers; one whose connection broke
    // comes empty. What comes for an interest given up says nothing.
    if (serial != m_serial)
        return;
    if (!m_events) {
        if (m_arming)
            m_early = epb;
        return;
    }
    dbwork::later([spent = std::make_shared<FbHandle<IEvents>>(std::move(m_events))] { spent->reset(); });
    if (epb.isEmpty()) {
        emit broken();
        return;
    }
    const quint32 count = countIn(epb, int(m_name.size()));
    const bool changed = count != m_count;
    m_count = count;
    m_deliveryIsFirst = std::exchange(m_firstSinceArm, false);
    m_continuing = true;
    rearm();
    if (changed)
        emit posted();
}

void EventListener::rearm()
{
    dbwork::detach([](EventListener* self) -> dbwork::Task<> {
        try {
            co_await self->arm();
        } catch (const std::exception&) {
            // The attachment went away meanwhile: armed again when it is back.
        }
    }(this));
}
