#include "CallMessage.h"

#include "Cp1252.h"
#include "ErrorReport.h"

#include <limits>

namespace {

AppError notAnInteger(const QString& text)
{
    return AppError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

} // namespace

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
    // Parsed by hand: QString::toInt would accept forms the installers never
    // write and whose meaning would differ between machines.
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    if (i == t.size())
        throw notAnInteger(text);

    // Accumulated as a negative number so that INT_MIN is reachable.
    constexpr qint64 kMin = std::numeric_limits<qint32>::min();
    constexpr qint64 kMax = std::numeric_limits<qint32>::max();
    qint64 acc = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            throw notAnInteger(text);
        acc = acc * 10 - (c - u'0');
        if (acc < kMin)
            throw notAnInteger(text);
    }
    if (!negative) {
        acc = -acc;
        if (acc > kMax)
            throw notAnInteger(text);
    }
    return qint32(acc);
}

QByteArray montarMensagem(qint32 guiche, const QVariant& senha, const QVariant& apelido)
{
    qint32 ticket = 0;
    if (!senha.isNull()) {
        bool ok = false;
        const qlonglong v = senha.toLongLong(&ok);
        if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
            throw notAnInteger(senha.toString());
        ticket = qint32(v);
    }
    // The queue code is cut by UTF-16 units, as the list field hands it over.
    const QString codigo = apelido.isNull() ? QString() : apelido.toString().left(3);
    return cp1252::encode(PreencheZeros(guiche, 2) + PreencheZeros(ticket, 3) + codigo);
}

QByteArray montarMensagem(const QString& guicheTexto, const QVariant& senha,
                          const QVariant& apelido)
{
    return montarMensagem(converterGuiche(guicheTexto), senha, apelido);
}
