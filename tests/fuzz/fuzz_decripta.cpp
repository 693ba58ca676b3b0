// Decripta never fails, whatever the text and the key: the first byte splits
// the input into key and text, each read as Windows-1252.
#include "base/Cp1252.h"
#include "base/xCripto.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const size_t keyLength = std::min<size_t>(data[0], size - 1);
    const QByteArrayView rest(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const QString key = cp1252::decode(rest.first(qsizetype(keyLength)));
    const QString text = cp1252::decode(rest.sliced(qsizetype(keyLength)));
    const QString out = Decripta(text, key);
    // One character out per character read, and only the first (length
    // modulo 256) are read, unless the key is empty.
    if (!key.isEmpty() && out.size() > (text.size() & 0xFF))
        std::abort();
    if (key.isEmpty() && out != text)
        std::abort();
    return 0;
}
