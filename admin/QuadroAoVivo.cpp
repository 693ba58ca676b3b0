#include "admin/QuadroAoVivo.h"

#include "admin/EsperaMaxima.h"
#include "data/fb/DbError.h"
#include "data/fb/Statement.h"
#include "data/fb/WallClock.h"

#include <QJsonArray>
#include <QMap>

#include <algorithm>

namespace aovivo {

namespace {

bool temTabela(Database& db, Transaction& tr, const char* tabela)
{
    return valor(db, tr, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T"),
                 {QString::fromLatin1(tabela)})
               .toInt() > 0;
}

QString hora(const QDateTime& t)
{
    return t.isValid() ? t.toString(QStringLiteral("HH:mm:ss")) : QString();
}

QString numero(qint64 senha)
{
    return QStringLiteral("%1").arg(senha, 3, 10, QLatin1Char('0'));
}

} // namespace

Estrutura lerEstrutura(Database& db, Transaction& tr)
{
    Estrutura e;
    e.esperaMaxima = espera::temColuna(db, tr);
    e.registroChamada = temTabela(db, tr, "REGISTRO_CHAMADA");
    if (e.registroChamada) {
        // The server checks the right to read when the statement is prepared.
        try {
            Statement st(&db, tr.handle(),
                         QStringLiteral("SELECT GUICHE, TIPO_FILA, SENHA, MOMENTO, ACAO FROM "
                                        "REGISTRO_CHAMADA"));
        } catch (const DbError& d) {
            if (!d.has(335544352L)) // isc_no_priv
                throw;
            e.registroChamada = false;
            e.registroSemLeitura = true;
        }
    }
    return e;
}

Chamadas ultimasChamadas(Database& db, Transaction& tr, const Estrutura& e, const QDate& hoje)
{
    // Only each desk's last call comes over: at a day's end of 50,000 calls
    // the day's rows would be a quarter of a second on the wire for every
    // read, the server's sort of them a tenth. A status command is no call.
    const auto ler = [&](const QList<Linha>& linhas) {
        QList<Chamada> r;
        for (const Linha& l : linhas)
            r << Chamada{l[0].isNull() ? QString() : l[0].toString().trimmed(), l[1].toLongLong(), QString(),
                         l[2].toLongLong(), l[3].toDateTime()};
        return r;
    };
    if (e.registroChamada) {
        Chamadas c{true,
                   ler(consultar(
                       db, tr,
                       QStringLiteral("SELECT ONDE, TIPO_FILA, SENHA, QUANDO FROM (SELECT GUICHE AS ONDE, "
                                      "TIPO_FILA, SENHA, MOMENTO AS QUANDO, ROW_NUMBER() OVER (PARTITION BY "
                                      "GUICHE ORDER BY MOMENTO DESC) AS N FROM REGISTRO_CHAMADA "
                                      "WHERE MOMENTO >= :HOJE AND MOMENTO < :AMANHA AND ACAO <> 'S') "
                                      "WHERE N = 1 ORDER BY QUANDO DESC"),
                       {wallClockDayStart(hoje), wallClockDayStart(hoje.addDays(1))}))};
        // A database brought up to date whose stations do not record their
        // calls yet still shows who called, by selection.
        if (!c.lista.isEmpty())
            return c;
    }
    return Chamadas{
        false,
        ler(consultar(db, tr,
                      QStringLiteral("SELECT ONDE, GUICHE, SENHA, QUANDO FROM (SELECT NR_GUICHE_CHAMOU AS "
                                     "ONDE, GUICHE, SENHA, DATAUSER2 AS QUANDO, ROW_NUMBER() OVER "
                                     "(PARTITION BY NR_GUICHE_CHAMOU ORDER BY DATAUSER2 DESC) AS N FROM "
                                     "GUICHELISTA WHERE DATA = :HOJE AND DATAUSER2 IS NOT NULL) "
                                     "WHERE N = 1 ORDER BY QUANDO DESC"),
                      {wallClockDayStart(hoje)}))};
}

Quadro lerQuadro(Database& db, Transaction& tr, const Estrutura& e, const QDateTime& agora)
{
    Quadro q;
    q.agora = agora;
    const QDate hoje = agora.date();

    // The first registration of a number names it, as in the console's lists.
    QMap<qint64, Tipo> tipos;
    for (const Linha& l : consultar(
             db, tr,
             QStringLiteral("SELECT GUICHE, NOME FROM GUICHE WHERE GUICHE IS NOT NULL ORDER BY INDICE")))
        if (!tipos.contains(l[0].toLongLong()))
            tipos.insert(l[0].toLongLong(), Tipo{l[0].toLongLong(), l[1].toString().trimmed(), 0, {}, {}, 0});
    const QMap<qint64, int> limites = e.esperaMaxima ? espera::lerLimites(db, tr) : QMap<qint64, int>();
    for (auto it = limites.cbegin(); it != limites.cend(); ++it)
        if (tipos.contains(it.key()))
            tipos[it.key()].limite = it.value();

    // The waiting list of the console: never called, or back in the queue.
    const QList<Linha> esperando = consultar(
        db, tr,
        QStringLiteral("SELECT GUICHE, SENHA, DATAUSER1, PRIORIDADE FROM GUICHELISTA "
                       "WHERE DATA = :HOJE AND (STATUS IS NULL OR STATUS = '3') ORDER BY DATAUSER1"),
        {wallClockDayStart(hoje)});
    for (const Linha& l : esperando) {
        const qint64 numeroTipo = l[0].toLongLong();
        auto it = tipos.find(numeroTipo);
        if (it == tipos.end()) // tickets of a type nobody registered still wait
            it = tipos.insert(numeroTipo,
                              Tipo{numeroTipo, QStringLiteral("tipo %1").arg(numeroTipo), 0, {}, {}, 0});
        Tipo& t = *it;
        ++t.esperando;
        const QDateTime emitida = l[2].toDateTime();
        if (!emitida.isValid())
            continue;
        // A station whose clock runs ahead issues tickets "from the future".
        const qint64 s = std::max<qint64>(0, emitida.secsTo(agora));
        t.maiorEspera = std::max(t.maiorEspera.value_or(0), s);
        if (t.limite && s > qint64(*t.limite) * 60) {
            ++t.acima;
            q.acima << Acima{numeroTipo, t.nome, l[1].toLongLong(), l[3].toString().trimmed() == u"S",
                             emitida,    s,      *t.limite};
        }
    }
    std::stable_sort(q.acima.begin(), q.acima.end(),
                     [](const Acima& a, const Acima& b) { return a.espera > b.espera; });
    q.tipos = tipos.values();

    const Chamadas chamadas = ultimasChamadas(db, tr, e, hoje);
    q.porGuiche = chamadas.porGuiche;
    q.chamadas = chamadas.lista;
    for (Chamada& c : q.chamadas)
        c.tipoNome =
            tipos.contains(c.tipo) ? tipos.value(c.tipo).nome : QStringLiteral("tipo %1").arg(c.tipo);
    return q;
}

QJsonObject json(const Quadro& q)
{
    QJsonArray tipos, chamadas, acima;
    for (const Tipo& t : q.tipos) {
        QJsonObject o{{QStringLiteral("numero"), t.numero},
                      {QStringLiteral("nome"), t.nome},
                      {QStringLiteral("esperando"), t.esperando},
                      {QStringLiteral("acima"), t.acima}};
        if (t.maiorEspera)
            o.insert(QStringLiteral("maiorEspera"), *t.maiorEspera);
        if (t.limite)
            o.insert(QStringLiteral("limite"), *t.limite);
        tipos.append(o);
    }
    for (const Chamada& c : q.chamadas)
        chamadas.append(QJsonObject{{QStringLiteral("onde"), c.onde},
                                    {QStringLiteral("tipo"), c.tipoNome},
                                    {QStringLiteral("senha"), numero(c.senha)},
                                    {QStringLiteral("hora"), hora(c.quando)}});
    for (const Acima& a : q.acima)
        acima.append(QJsonObject{{QStringLiteral("tipo"), a.tipoNome},
                                 {QStringLiteral("numeroTipo"), a.tipo},
                                 {QStringLiteral("senha"), numero(a.senha)},
                                 {QStringLiteral("prioridade"), a.prioridade},
                                 {QStringLiteral("emitida"), hora(a.emitida)},
                                 {QStringLiteral("espera"), a.espera},
                                 {QStringLiteral("limite"), a.limite}});
    return QJsonObject{{QStringLiteral("hora"), hora(q.agora)},
                       {QStringLiteral("porGuiche"), q.porGuiche},
                       {QStringLiteral("tipos"), tipos},
                       {QStringLiteral("chamadas"), chamadas},
                       {QStringLiteral("acima"), acima}};
}

} // namespace aovivo
