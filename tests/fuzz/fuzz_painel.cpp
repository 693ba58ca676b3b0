// Whatever a connection carries, the panel parses it and writes one line; a
// call it finds is the whole message, cut where the parser says.
#include "panel/CallMessage.h"
#include "perifericos/MensagemPainel.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    for (int digitos = 2; digitos <= 4; ++digitos) {
        const MensagemPainel m = interpretarMensagem(bytes, digitos);
        const QString line = linhaMensagem(m);
        if (line.contains(u'\n') || line.contains(u'\r'))
            std::abort(); // one message, one line
        if (textoVisivel(m.texto).size() != m.texto.size())
            std::abort();
        const QString fala = textoFalado(m);
        if (m.chamada != !fala.isEmpty())
            std::abort(); // only a call is spoken
        if (m.chamada && (m.guiche + m.senha + m.tipo != m.texto || m.guiche.size() < 2 ||
                          m.senha.size() < 3 || m.tipo.size() > 3 || m.numeroGuiche < 0 || m.numeroSenha < 0))
            std::abort();
    }
    return 0;
}
