#include "base/InstallSettings.h"

#include "base/AppPaths.h"
#include "base/ErrorReport.h"
#include "base/IniFile.h"

InstallSettings InstallSettings::load()
{
    const IniFile file(paths::executableFolder(), QString::fromLatin1(FileName));
    const QString section = QString::fromLatin1(Section);
    InstallSettings s;
    // A damaged file is said, and its values are then as missing: no program
    // ends on it, and none goes on with a value cut short.
    try {
        s.defaultPassword = file.ReadString(section, QStringLiteral("senha_padrao"), QString());
        s.installationKey = file.ReadString(section, QStringLiteral("chave_instalacao"), QString());
    } catch (const AppError& e) {
        reportError(e);
        s = InstallSettings();
    }
    return s;
}
