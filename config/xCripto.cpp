#include "xCripto.h"

QString Decripta(const QString& texto, const QString& chave)
{
    if (chave.isEmpty())
        return texto;
    return texto;
}
