// Any bytes as config.ini: reading never crashes, a value is one line of at
// most the longest length, and the whole numbers ("porta", "guiche") either
// convert to the number written or are refused with the usual error. A file
// with a NUL byte is refused whole, and only such a file.
#include "base/Conversions.h"
#include "base/ErrorReport.h"
#include "base/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void checkNumber(const QString& value)
{
    qint32 n = 0;
    try {
        n = StrToInt(value);
    } catch (const AppError&) {
        return;
    }
    bool ok = false;
    if (value.trimmed().toLongLong(&ok) != n || !ok)
        std::abort();
}

} // namespace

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
    const bool nul =
        std::string_view(reinterpret_cast<const char*>(data), size).find('\0') != std::string_view::npos;
    if (nul) {
        try {
            ini.ReadString(QStringLiteral("sgbd"), QStringLiteral("fatura"), QString());
        } catch (const AppError& e) {
            if (!e.text().contains(folder))
                std::abort();
            return 0;
        }
        std::abort();
    }
    for (const char* key : {"porta", "ip", "guiche", "fatura", "usuario"})
        for (const char* section : {"chamador", "sgbd"}) {
            const QString value =
                ini.ReadString(QString::fromLatin1(section), QString::fromLatin1(key), QString());
            if (value.size() > IniFile::MaxValueLength || value.contains(u'\n') || value.contains(u'\r') ||
                value.contains(QChar(0)))
                std::abort();
            if (key == std::string_view("porta") || key == std::string_view("guiche"))
                checkNumber(value);
        }
    return 0;
}
