#include "admin/EsperaMaxima.h"

#include <QSet>

namespace espera {

bool temColuna(Database& db, Transaction& tr)
{
    return valor(db, tr,
                 QStringLiteral("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = 'GUICHE' "
                                "AND RDB$FIELD_NAME = 'ESPERA_MAXIMA'"))
               .toInt() > 0;
}

QMap<qint64, int> limites(Database& db, Transaction& tr)
{
    return temColuna(db, tr) ? lerLimites(db, tr) : QMap<qint64, int>();
}

QMap<qint64, int> lerLimites(Database& db, Transaction& tr)
{
    QMap<qint64, int> r;
    QSet<qint64> vistos;
    const QList<Linha> linhas = consultar(
        db, tr,
        QStringLiteral("SELECT GUICHE, ESPERA_MAXIMA FROM GUICHE WHERE GUICHE IS NOT NULL ORDER BY INDICE"));
    for (const Linha& l : linhas) {
        const qint64 tipo = l[0].toLongLong();
        if (vistos.contains(tipo))
            continue;
        vistos.insert(tipo);
        if (l[1].isNull())
            continue;
        // A value written by hand outside the range counts as none: a limit
        // of zero minutes would flag every ticket at once.
        const int minutos = l[1].toInt();
        if (minutos >= MinimoMinutos && minutos <= MaximoMinutos)
            r.insert(tipo, minutos);
    }
    return r;
}

QString semColuna()
{
    return QStringLiteral("este banco não tem a coluna GUICHE.ESPERA_MAXIMA, onde fica o limite de espera "
                          "de cada tipo: rode fila-admin atualizar");
}

} // namespace espera
