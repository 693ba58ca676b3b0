#include "data/QueueFollower.h"

#include "base/ErrorReport.h"
#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/EventListener.h"
#include "data/fb/Task.h"

#include <QPointer>
#include <QScopeGuard>

#include <QRandomGenerator>
#include <QTimer>

#include <memory>

QueueFollower::QueueFollower(QObject* parent)
    : QObject(parent), m_followTimer(new QTimer(this)), m_pollTimer(new QTimer(this)),
      m_watchdog(new QTimer(this))
{
    m_followTimer->setSingleShot(true);
    connect(m_followTimer, &QTimer::timeout, this, [this] { runFollow(); });
    m_watchdog->setInterval(1000);
    connect(m_watchdog, &QTimer::timeout, this, [this] { watchConnection(); });
    connect(m_pollTimer, &QTimer::timeout, this, [this] { follow(); });
}

void QueueFollower::start(Database* db)
{
    m_db = db;
    m_listener = new EventListener(db, ChangeEvent, this);
    connect(m_listener, &EventListener::posted, this, [this] {
        // The first delivery of the interest armed at start-up tells of what
        // was posted before it; the owner's first lists, read after that
        // arming, hold it already.
        if (m_listener->deliveryIsFirst() && m_armings == 1 && m_firstArmingCovered)
            return;
        // Heard before the owner's first lists are read: they will hold it
        // (the spread's delay must not carry it past them).
        if (Ready && !Ready())
            return;
        follow();
    });
    connect(m_listener, &EventListener::broken, this, [this] { serverAway(false); });
    // Interests live with the attachment: every reconnect arms them again,
    // once the access that reconnected is done.
    db->setAfterConnect([this] { QTimer::singleShot(0, m_listener, [this] { armListener(); }); });
    if (db->Connected())
        armListener();
    if (m_pollSeconds > 0)
        m_pollTimer->start(m_pollSeconds * 1000);
    // The server is asked every second whether it is there: one that goes
    // silent is known within the bound of a call, without an operator's
    // action meeting it first.
    m_watchdog->start();
}

void QueueFollower::forgetDatabase()
{
    if (m_db)
        m_db->setAfterConnect(nullptr);
    m_db = nullptr;
    if (m_listener)
        m_listener->forgetDatabase();
    m_watchdog->stop();
    m_pollTimer->stop();
}

void QueueFollower::follow(bool soon)
{
    // Every station hears a notice in the same moment. Sixty stations
    // reading within 40 ms cost the server twice the CPU of the same reads
    // spread over 120 ms, where they wait on each other's pages less.
    constexpr int kSpreadMs = 100;
    m_pending = true;
    m_soon = m_soon || soon;
    if (soon)
        m_followTimer->start(0);
    else if (!m_followTimer->isActive())
        m_followTimer->start(int(QRandomGenerator::global()->bounded(kSpreadMs + 1)));
}

void QueueFollower::retryPending()
{
    if (m_pending)
        m_followTimer->start(0);
}

bool QueueFollower::blocked() const
{
    return m_following || m_checking || (Blocked && Blocked());
}

void QueueFollower::runFollow()
{
    // Tried again shortly while something is in the way.
    constexpr int kRetryMs = 250;
    constexpr int kMinIntervalMs = 1000;
    if (!m_pending)
        return;
    if (Ready && !Ready()) {
        m_pending = m_soon = false; // the owner reads the lists first anyway
        return;
    }
    if (blocked()) {
        m_followTimer->start(kRetryMs);
        return;
    }
    if (!m_soon && m_lastFollow.isValid() && m_lastFollow.elapsed() < kMinIntervalMs) {
        m_followTimer->start(int(kMinIntervalMs - m_lastFollow.elapsed()));
        return;
    }
    // While the server is away the lists keep what they show; its return
    // reads them anew.
    if (away() || !Refresh || (Hidden && Hidden()))
        return;
    m_pending = m_soon = false;
    m_lastFollow.start();
    m_following = true;
    m_refreshAfterReturn = std::exchange(m_returned, false);
    dbwork::detach([](QueueFollower* self, QPointer<QueueFollower> alive) -> dbwork::Task<> {
        auto done = qScopeGuard([alive] {
            if (alive)
                alive->m_following = false;
        });
        try {
            co_await self->Refresh();
        } catch (const DbError& e) {
            if (!e.connectionLost())
                throw;
            if (alive)
                self->m_pending = true; // nobody asked for it: no box, read on the return
        }
    }(this, this));
}

void QueueFollower::watchConnection()
{
    // On the database thread: is the server there? When the change notice
    // or an action found it gone, connect again; once it is back, read the
    // shown list anew (notices of the meantime are lost) and listen again.
    // The window does not wait for any of it.
    if (!m_db || m_checking || dbwork::busy())
        return;
    m_checking = true;
    Database* db = m_db;
    const bool wasAway = away();
    auto reconnected = std::make_shared<bool>(false);
    dbwork::post(
        [db, reconnected] {
            try {
                db->ping();
            } catch (const DbError& e) {
                // A server that did not answer at all is not asked for a
                // connection at once: that would wait on it once more.
                if (!e.connectionLost() || dbwork::givenUp())
                    throw;
                // Dropped: connected again below.
            }
            if (!db->Connected()) {
                db->Open(); // arms the notice again
                *reconnected = true;
            }
        },
        this,
        [this, wasAway, reconnected](std::exception_ptr error) {
            m_checking = false;
            if (error) {
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& e) {
                    // Still away. A restart is over before the operator is
                    // told; an absence is told once, by its first report. A
                    // server that gave no answer at all has been silent for
                    // the whole bound already.
                    const auto* db = dynamic_cast<const DbError*>(&e);
                    serverAway(false);
                    if (!m_awayTold &&
                        ((db && db->timedOut()) || m_awaySince.elapsed() >= ServerAwayReportMs)) {
                        m_awayTold = true;
                        emit awayChanged();
                        dbwork::unhandled(std::make_exception_ptr(AppError(awayReport(e))));
                    }
                }
                return;
            }
            if (!wasAway && !*reconnected) {
                // There all along. A notice whose arming failed (given up
                // past its bound on a busy server, say) is armed again; its
                // first delivery reads what it may have missed.
                if (m_listener && !m_listener->armed() && m_db && m_db->Connected())
                    armListener();
                return;
            }
            m_awaySince.invalidate();
            m_awayTold = false;
            emit awayChanged();
            if (!*reconnected && m_listener && !m_listener->armed())
                armListener();
            m_returned = true;
            follow(true);
            runFollow();
        });
}

void QueueFollower::serverAway(bool told)
{
    if (!m_awaySince.isValid()) {
        m_awaySince.start();
        m_awayTold = false;
    }
    m_awayTold = m_awayTold || told;
    emit awayChanged();
}

QString QueueFollower::awayReport(const std::exception& e)
{
    return QStringLiteral(
               "Sem conexão com o banco de dados; a estação volta a se conectar sozinha assim que ele "
               "responder.\n%1")
        .arg(errorText(e));
}

void QueueFollower::armListener()
{
    ++m_armings;
    if (!m_listener)
        return;
    // Without the notice the lists refresh as they always did; the next
    // reconnect tries again.
    m_listener->rearm();
}
