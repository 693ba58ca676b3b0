#include "base/xCripto.h"

namespace {

int lowByte(QChar c)
{
    return c.unicode() & 0xFF;
}

int keyByte(const QString& chave, qsizetype i)
{
    return i < chave.size() ? lowByte(chave[i]) : 0;
}

} // namespace

char16_t xcripto::endMarker(const QString& chave)
{
    return char16_t((TerminatorBase - keyByte(chave, 0) - keyByte(chave, 1)) & 0xFFFF);
}

QString Decripta(const QString& texto, const QString& chave)
{
    if (chave.isEmpty())
        return texto;

    // The stored length was one byte: a longer text wraps, it is not cut.
    const qsizetype n = texto.size() & 0xFF;
    const int b1 = keyByte(chave, 0);
    const int b2 = keyByte(chave, 1);
    const int length = int(chave.size() & 0xFFFF);
    const char16_t marker = xcripto::endMarker(chave);

    QString result;
    result.reserve(n);
    int p = 0;
    for (qsizetype j = 0; j < n; ++j) {
        p = p >= xcripto::CounterTop ? 0 : p + 1;
        const QChar c = texto[j];
        if (c.unicode() == marker)
            break;
        // Everything here is modulo 65536; codes outside 1..255 are kept as
        // they come out.
        const int code = lowByte(c) - xcripto::FixedOffset + length - p + b2 - b1;
        result.append(QChar(char16_t(code & 0xFFFF)));
    }
    return result;
}
