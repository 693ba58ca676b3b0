#include "CallMessage.h"

#include "Conversions.h"
#include "Cp1252.h"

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

QByteArray montarMensagem(const QString& guicheTexto, const QVariant& senha,
                          const QVariant& apelido)
{
    return montarMensagem(converterGuiche(guicheTexto), senha, apelido);
}
