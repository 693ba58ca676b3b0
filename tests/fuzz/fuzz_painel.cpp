// Whatever a connection carries, the panel parses it and writes one line.
#include "MensagemPainel.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const MensagemPainel m = interpretarMensagem(bytes);
    const QString line = linhaMensagem(m);
    if (line.contains(u'\n') || line.contains(u'\r'))
        std::abort(); // one message, one line
    (void)textoFalado(m);
    return 0;
}
