#pragma once

// A connection and its transaction of a test's own, to the test server.

#include "data/fb/Database.h"

#include <QString>

struct Connection {
    Database db;
    Transaction tr{&db};

    Connection(const QString& conn, const QString& password)
    {
        db.DatabaseName = conn;
        db.setParam(1, QStringLiteral("password=") + password);
        db.DefaultTransaction = &tr;
    }
};
