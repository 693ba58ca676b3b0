#pragma once

// What the tests of the lists share: a station of its own against the test
// server, and the tickets a list holds.

#include "data/QueueLists.h"
#include "data/fb/DataSet.h"
#include "data/fb/Database.h"
#include "tests/support/ListRows.h"

#include <QList>
#include <QString>

// One station: its own connection, transaction and lists.
struct Station {
    Database db;
    Transaction tr{&db};
    QueueLists lists;

    Station(const QString& conn, const QString& password)
    {
        db.DatabaseName = conn;
        db.setParam(1, QStringLiteral("password=") + password);
        db.DefaultTransaction = &tr;
        lists.bind(&db, &tr);
    }
};
