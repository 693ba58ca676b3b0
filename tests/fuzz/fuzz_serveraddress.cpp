// A database name of any bytes is read without fault, and what it says holds
// together: a TCP server has a host, and the path the server opens is the
// end of the name as written.
#include "data/fb/ServerAddress.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const ServerAddress a = ServerAddress::parse(name);
    if (a.tcp && a.host.isEmpty())
        std::abort();
    if (!name.endsWith(a.path))
        std::abort();
    if (!a.tcp && a.host.size() > 0)
        std::abort();
    return 0;
}
