#include "panel/CallMessage.h"

#include "base/Conversions.h"
#include "base/Cp1252.h"

#include <limits>

QString PreencheZeros(qint32 value, int digits)
{
    // Widened first: the magnitude of INT_MIN does not fit in 32 bits.
    const qint64 wide = value;
    const QString magnitude = QString::number(wide < 0 ? -wide : wide);
    QString out;
    if (wide < 0)
        out += QLatin1Char('-');
    if (digits > magnitude.size())
        out += QString(digits - magnitude.size(), QLatin1Char('0'));
    out += magnitude;
    return out;
}

qint32 converterGuiche(const QString& text)
{
    return StrToInt(text);
}

QByteArray montarMensagem(qint32 guiche, const QVariant& senha, const QVariant& apelido)
{
    // A missing ticket number reads as 0.
    const qint32 ticket = senha.isNull() ? 0 : StrToInt(senha.toString());
    // The queue code is cut by UTF-16 units, as the list field hands it over.
    const QString codigo = apelido.isNull() ? QString() : apelido.toString().left(3);
    return cp1252::encode(PreencheZeros(guiche, 2) + PreencheZeros(ticket, 3) + codigo);
}

QByteArray montarMensagem(const QString& guicheTexto, const QVariant& senha, const QVariant& apelido)
{
    return montarMensagem(converterGuiche(guicheTexto), senha, apelido);
}

namespace {

bool digito(char c)
{
    return c >= '0' && c <= '9';
}

// The nickname comes from a text column: any character Windows-1252 writes
// and a person can read, blanks included.
bool letraApelido(unsigned char b)
{
    return b >= 0x20 && b != 0x7F && cp1252::defines(b);
}

// The console writes a signed 32-bit number; more than that was not written by it.
bool numero(const QByteArray& digitos, qint32& valor)
{
    qint64 v = 0;
    for (const char c : digitos) {
        v = v * 10 + (c - '0');
        if (v > std::numeric_limits<qint32>::max())
            return false;
    }
    valor = qint32(v);
    return true;
}

} // namespace

MensagemPainel interpretarMensagem(const QByteArray& bytes, int digitosGuiche)
{
    MensagemPainel m;
    m.bruto = bytes;
    m.texto = cp1252::decode(bytes);

    qsizetype n = 0;
    while (n < bytes.size() && digito(bytes[n]))
        ++n;
    const qsizetype apelido = bytes.size() - n;
    if (n < 5 || apelido > 3)
        return m;
    for (qsizetype i = n; i < bytes.size(); ++i)
        if (!letraApelido(static_cast<unsigned char>(bytes[i])))
            return m;
    const qsizetype desk = qBound(qsizetype(2), qsizetype(digitosGuiche), n - 3);
    qint32 guiche = 0;
    qint32 senha = 0;
    if (!numero(bytes.left(desk), guiche) || !numero(bytes.mid(desk, n - desk), senha))
        return m;
    m.chamada = true;
    m.numeroGuiche = guiche;
    m.numeroSenha = senha;
    m.guiche = m.texto.left(desk);
    m.senha = m.texto.mid(desk, n - desk);
    m.tipo = m.texto.mid(n);
    return m;
}
