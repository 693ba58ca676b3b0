#pragma once

// What the tests of the lists share: a station of its own against the test
// server, and the tickets a list holds.

#include "data/QueueLists.h"
#include "data/fb/DataSet.h"
#include "data/fb/Database.h"
#include "data/fb/FbStatus.h"
#include "data/fb/Statement.h"
#include "tests/support/ListRows.h"

#include <firebird/Interface.h>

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

// The plan the server makes for the list's statement as it stands.
inline QString planOf(Station& st, DataSet* ds)
{
    QStringList names;
    const QByteArray sql = Statement::translate(ds->SelectSQL.join(u'\n'), &names).toUtf8();
    FbStatus status;
    Firebird::IStatement* stmt =
        st.db.attachment()->prepare(&status.wrap, st.tr.handle(), 0, sql.constData(), 3,
                                    Firebird::IStatement::PREPARE_PREFETCH_LEGACY_PLAN);
    status.check(&st.db);
    const QString plan = QString::fromUtf8(stmt->getPlan(&status.wrap, false)).simplified();
    stmt->free(&status.wrap);
    return plan;
}
