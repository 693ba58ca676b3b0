#pragma once

#include "data/fb/FbHandle.h"
#include "data/fb/Task.h"

#include <QByteArray>
#include <QObject>

#include <memory>
#include <optional>

class Database;

namespace Firebird {
class IEvents;
}

// Interest in one database event (POST_EVENT in a trigger), kept armed from
// one delivery to the next and across reconnects. The client library
// delivers on a thread of its own; each delivery is handed to this object's
// thread as a queued call, and `posted` is emitted there.
class EventListener : public QObject {
    Q_OBJECT
public:
    // `db` must outlive the listener.
    EventListener(Database* db, const QByteArray& name, QObject* parent = nullptr);
    ~EventListener() override;

    // Registers the interest on the current attachment, when there is one.
    // Armed again by itself after each delivery; after a reconnect, by
    // whoever learns of it (Database::setAfterConnect).
    dbwork::Task<> arm();
    // arm() left to run by itself; a failure leaves the interest unarmed.
    void rearm();
    bool armed() const { return bool(m_events); }
    // While `posted` is emitted: the delivery is the interest's first, which
    // counts what was posted before the arming as well.
    bool deliveryIsFirst() const { return m_deliveryIsFirst; }
    // Gives the interest up; nothing is heard until it is armed again.
    void disarm();
    // The database is going away first: nothing more is asked of it.
    void forgetDatabase();

signals:
    // The event was posted (and committed) since the last delivery. The
    // first delivery after arming also counts: what was posted while the
    // interest was not armed may have been missed.
    void posted();
    // The interest ended without a delivery: the server went away (or the
    // connection to it broke). Nothing is armed until someone reconnects.
    void broken();

private:
    struct Shared;
    class Callback;
    void delivered(const QByteArray& epb, quint64 serial);

    Database* m_db;
    QByteArray m_name;
    quint32 m_count = 0;
    quint64 m_generation = 0;
    FbHandle<Firebird::IEvents> m_events;
    std::shared_ptr<Shared> m_shared;
    quint64 m_serial = 0; // of the current interest's callback
    // The interest's first delivery can come before the arming's reply has
    // handed it over.
    bool m_arming = false;
    std::optional<QByteArray> m_early;
    bool m_firstSinceArm = false;
    bool m_continuing = false; // the next arming is a delivery's own
    bool m_deliveryIsFirst = false;
};
