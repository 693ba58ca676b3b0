#pragma once

// The wait limit kept per queue type (GUICHE.ESPERA_MAXIMA, minutes), which
// a database made before it lacks: every reader asks first whether the
// column is there, and a database without it reads as having no limits.

#include "admin/Comum.h"

#include <QMap>

namespace espera {

constexpr int MinimoMinutos = 1;
constexpr int MaximoMinutos = 1440;

bool temColuna(Database& db, Transaction& tr);

// Queue-type number -> its limit in minutes, for the types that have one.
// A number registered more than once takes the limit of its first
// registration (the lowest INDICE), as its name does in the lists.
QMap<qint64, int> limites(Database& db, Transaction& tr);
// The same, for a reader that knows the column is there.
QMap<qint64, int> lerLimites(Database& db, Transaction& tr);

// What the administrator reads when the column is missing.
QString semColuna();

} // namespace espera
