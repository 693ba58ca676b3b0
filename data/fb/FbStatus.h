#pragma once

// For sources that call the client directly: the status object of one call.

#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/FbClient.h"

#include <firebird/Interface.h>

struct FbStatus {
    Firebird::IStatus* raw = fbclient::master()->getStatus();
    Firebird::CheckStatusWrapper wrap{raw};
    bool owned = true;

    FbStatus() = default;
    // Borrows `status`, cleared for the call, for calls made very often.
    explicit FbStatus(Firebird::IStatus* status) : raw(status), wrap(status), owned(false) { raw->init(); }
    FbStatus(const FbStatus&) = delete;
    FbStatus& operator=(const FbStatus&) = delete;
    ~FbStatus()
    {
        if (owned)
            raw->dispose();
    }

    bool failed() const { return raw->getState() & Firebird::IStatus::STATE_ERRORS; }

    // Throws the call's error as a DbError; a lost attachment is noted on
    // `db` first, so the next access connects again.
    void check(Database* db, const QString& context = QString())
    {
        if (!failed())
            return;
        DbError e = DbError::fromStatus(raw, context);
        if (db && e.connectionLost())
            db->connectionLost();
        throw e;
    }
};
