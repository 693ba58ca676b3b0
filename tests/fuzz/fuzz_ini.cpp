// Any bytes as config.ini: reading never crashes and never returns more than
// the longest value.
#include "IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Removed when the run ends; one left by a crash lies in TMPDIR.
    static const QTemporaryDir dir;
    static const QString folder = dir.path();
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
