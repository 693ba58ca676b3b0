#pragma once

// What the reception manager's live view shows, read from the database in
// one transaction: per queue type how many wait and the longest wait now,
// per desk its last call, and the waiting tickets past their type's limit.

#include "admin/Comum.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace aovivo {

// What the database has of the additions the view reads; asked once per
// connection, since an administrator's atualizar may come in between.
struct Estrutura {
    bool esperaMaxima = false;    // GUICHE.ESPERA_MAXIMA
    bool registroChamada = false; // REGISTRO_CHAMADA, the calls with the desk the display showed
    // The table is there but this user may not read it (the operators'
    // role only writes it): the desks are then the stations' selections.
    bool registroSemLeitura = false;
};
Estrutura lerEstrutura(Database& db, Transaction& tr);

struct Tipo {
    qint64 numero = 0;
    QString nome;
    int esperando = 0;
    std::optional<qint64> maiorEspera; // seconds
    std::optional<int> limite;         // minutes
    int acima = 0;
};

// The last call of a desk. Without the call table the database only knows
// the calling station's queue selection (NR_GUICHE_CHAMOU), which is what
// `onde` then holds.
struct Chamada {
    QString onde;
    qint64 tipo = 0;
    QString tipoNome;
    qint64 senha = 0;
    QDateTime quando;
};

struct Acima {
    qint64 tipo = 0;
    QString tipoNome;
    qint64 senha = 0;
    bool prioridade = false;
    QDateTime emitida;
    qint64 espera = 0; // seconds
    int limite = 0;    // minutes
};

struct Quadro {
    QDateTime agora; // the wall clock the waits are measured to
    bool porGuiche = false;
    QList<Tipo> tipos;
    QList<Chamada> chamadas;
    QList<Acima> acima; // the longest wait first
};

// Today's figures as of `agora` (a wall-clock value, see WallClock.h).
Quadro lerQuadro(Database& db, Transaction& tr, const Estrutura& e, const QDateTime& agora);

// The last call of each desk today, newest first, and whether they are the
// display's desks (from REGISTRO_CHAMADA) or the stations' selections. The
// one place that knows where calls are recorded.
struct Chamadas {
    bool porGuiche = false;
    QList<Chamada> lista;
};
Chamadas ultimasChamadas(Database& db, Transaction& tr, const Estrutura& e, const QDate& hoje);

QJsonObject json(const Quadro& q);

} // namespace aovivo
