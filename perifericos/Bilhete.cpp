#include "perifericos/Bilhete.h"

QString Bilhete::numero() const
{
    return QStringLiteral("%1").arg(senha, 3, 10, QLatin1Char('0'));
}

QString Bilhete::dataHora() const
{
    // Wall-clock fields, shown as they are, whatever the time zone.
    return emitidaEm.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

QString Bilhete::linhaAFrente() const
{
    if (aFrente <= 0)
        return QStringLiteral("Ninguém na sua frente");
    if (aFrente == 1)
        return QStringLiteral("1 pessoa na sua frente");
    return QStringLiteral("%1 pessoas na sua frente").arg(aFrente);
}

QString Bilhete::linhaTipo() const
{
    return prioridade ? QStringLiteral("%1 — Prioritário").arg(tipo) : tipo;
}
