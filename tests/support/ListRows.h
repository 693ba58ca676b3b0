#pragma once

// The tickets a list holds, as the tests read them.

#include "data/fb/DataSet.h"

#include <QList>
#include <QString>

// Every SENHA of the list in its order, fetching what is not read yet.
inline QList<int> senhas(DataSet* ds)
{
    QList<int> out;
    while (!ds->allFetched())
        ds->fetchMore(100);
    for (int r = 0; r < ds->fetchedCount(); ++r)
        out << ds->valueAt(r, ds->FieldByName(QStringLiteral("SENHA"))->resultColumn()).toInt();
    return out;
}
