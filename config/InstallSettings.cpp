/*
 * Fills a new settings value on every call; each of the two reads opens the file again, so nothing
 * is kept between calls.
 */
#include "InstallSettings.h"

#include "AppPaths.h"
#include "IniFile.h"

InstallSettings InstallSettings::load()
{
    const IniFile file(paths::executableFolder(), QString::fromLatin1(FileName));
    const QString section = QString::fromLatin1(Section);
    InstallSettings s;
    s.defaultPassword = file.ReadString(section, QStringLiteral("senha_padrao"), QString());
    s.installationKey = file.ReadString(section, QStringLiteral("chave_instalacao"), QString());
    return s;
}
