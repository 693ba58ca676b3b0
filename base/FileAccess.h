#pragma once

#include <QString>

// Why a file of the installation cannot be read, in words that say by whom
// and what mends it. The operators reach the station's files through their
// group: a user added to it reads them only from the next login on.
namespace fileaccess {

// The group the packages give the station's files to.
inline constexpr const char* OperatorsGroup = "controle-fila";

// The name of the user this process runs as.
QString currentUser();

// Who cannot read a file, and what mends that.
struct Unreadable {
    QString what; // empty: the file reads, or does not exist
    QString fix;  // the group to join (and to log in again), or the permissions to give
    bool isEmpty() const { return what.isEmpty(); }
    QString text() const { return fix.isEmpty() ? what : what + QLatin1Char(' ') + fix; }
};
Unreadable unreadable(const QString& path);

// Why `path` cannot be written, in Portuguese: its folder missing or closed
// to this user, the file itself read-only to the user; `error` (an errno
// met on writing, 0 if none) otherwise.
QString unwritable(const QString& path, int error);

// An operating system's error number in Portuguese, for the common ones
// (permission, missing file, full disk...); others by their number.
QString systemErrorText(int error);

} // namespace fileaccess
