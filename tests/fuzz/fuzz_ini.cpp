// Any bytes as config.ini: reading never crashes and never returns more than
// the longest value.
#include "IniFile.h"

#include <QDir>
#include <QFile>

#include <cstdint>
#include <cstdlib>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const QString folder = QDir::tempPath() + QStringLiteral("/fuzz_ini_%1").arg(getpid());
    static const bool made = QDir().mkpath(folder);
    (void)made;
    {
        QFile f(folder + QStringLiteral("/config.ini"));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        f.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    const IniFile ini(folder, QStringLiteral("config.ini"));
    for (const char* key : {"porta", "ip", "guicheselecao", "fatura", "usuario"})
        for (const char* section : {"chamador", "sgbd"})
            if (ini.ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("d")).size() >
                IniFile::MaxValueLength)
                std::abort();
    return 0;
}
