#pragma once

#include <QElapsedTimer>
#include <QObject>

#include "data/fb/Task.h"

#include <exception>
#include <functional>

class Database;
class EventListener;
class QTimer;

// How a station's lists follow the database: another station's change,
// noticed by the change notice or by polling, reads the shown list anew as
// soon as nothing is in the way, at most once a second; the server is asked
// every second whether it is there, away from the window's thread, and one
// found gone is connected to again by itself, and reported once if it stays
// away.
class QueueFollower : public QObject {
    Q_OBJECT
public:
    static constexpr const char* ChangeEvent = "GUICHELISTA_ALTERADA";
    // A server found away is tried again every second without a word; only
    // one still away after this long is reported, once.
    static constexpr int ServerAwayReportMs = 5000;

    explicit QueueFollower(QObject* parent = nullptr);

    // The owner's part. Ready: the lists have their day conditions (until
    // then, reading them is the owner's own first step). Blocked: something
    // holds the refresh back (a row being edited, a box open, a call under
    // way). Refresh: reads the shown list anew; throws DbError when the
    // server is away.
    std::function<bool()> Ready;
    std::function<bool()> Blocked;
    std::function<dbwork::Task<>()> Refresh;
    // Hidden: nobody sees the list now; a change is read once retryPending()
    // says it shows again.
    std::function<bool()> Hidden;

    // Follows `db` (which must outlive the follower, or be forgotten first):
    // listens for the notice, polls when asked to, watches the server.
    void start(Database* db);
    void forgetDatabase();
    // Interval from the station's settings, in seconds; 0: no polling.
    void setPollingSeconds(int seconds) { m_pollSeconds = seconds; }
    int pollingSeconds() const { return m_pollSeconds; }
    EventListener* listener() const { return m_listener; }

    // The owner has read its lists after the first arming of the change
    // notice was asked: that interest's first delivery brings nothing new.
    void firstArmingCovered() { m_firstArmingCovered = true; }
    // A change to read; `soon`: at once, not after the interval.
    void follow(bool soon = false);
    // What held a refresh back is gone: a pending one runs now.
    void retryPending();
    // The owner read the shown list itself: a notice arriving next waits
    // its turn instead of reading it a second time at once.
    void refreshed() { m_lastFollow.start(); }
    // A refresh of the follower's own is running.
    bool following() const { return m_following; }
    // ... the first after the server came back.
    bool followingReturn() const { return m_following && m_refreshAfterReturn; }

    // The connection is known lost. `told`: the operator has read the
    // failure already.
    void serverAway(bool told);
    bool away() const { return m_awaySince.isValid(); }
    bool awayTold() const { return away() && m_awayTold; }
    // The watchdog's question is with the server.
    bool checking() const { return m_checking; }
    // What the operator reads of a server found away.
    static QString awayReport(const std::exception& e);

signals:
    void awayChanged();

private:
    void runFollow();
    void watchConnection();
    void armListener();
    bool blocked() const;

    Database* m_db = nullptr;
    EventListener* m_listener = nullptr;
    QTimer* m_followTimer;
    QTimer* m_pollTimer;
    QTimer* m_watchdog;
    QElapsedTimer m_lastFollow;
    // Since when the server has been found away; invalid while it is there.
    QElapsedTimer m_awaySince;
    bool m_awayTold = false;
    bool m_following = false;
    int m_armings = 0;
    bool m_firstArmingCovered = false;
    bool m_returned = false;           // the server came back: the next refresh reads what failed
    bool m_refreshAfterReturn = false; // of the refresh running
    bool m_pending = false;
    bool m_soon = false;
    bool m_checking = false;
    int m_pollSeconds = 0;
};
