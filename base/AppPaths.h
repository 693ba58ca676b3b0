#pragma once

#include <QString>

// Every folder the programs look in is computed here, so tests can point
// them elsewhere.
namespace paths {

// The running executable's folder, ending in '/'.
QString executableFolder();
void setExecutableFolder(const QString& folder); // empty: back to the real one

// The process's current folder, against which relative resource paths resolve.
QString currentFolder();
void setCurrentFolder(const QString& folder); // empty: back to the real one

// The file named `name` in `folder`, matched without regard to letter case as
// on the workstations the files come from. The exact name wins; otherwise the
// first match in name order; with none, folder + name.
QString findFile(const QString& folder, const QString& name);
bool fileExists(const QString& folder, const QString& name);

// A relative path written with '\' separators, resolved against currentFolder().
QString resolveRelative(const QString& windowsPath);

} // namespace paths
