#pragma once

#include <QString>

namespace Firebird {
class IMaster;
class IStatus;
class IUtil;
} // namespace Firebird

// The Firebird client library, loaded at run time so that a station without
// it gets a clear message instead of a loader failure.
namespace fbclient {

// The library names tried, in order.
QStringList libraryNames();
// For tests: try only these names (empty list: back to the defaults).
void setLibraryNames(const QStringList& names);

// Loads the library once; throws AppError naming the library when it cannot.
Firebird::IMaster* master();
bool loaded();

Firebird::IUtil* util();

} // namespace fbclient
