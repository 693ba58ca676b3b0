// criar-banco, verificar, atualizar: the database as the console needs it,
// read from the schema carried in the program.

#include "admin/Comandos.h"
#include "admin/Comum.h"
#include "admin/Esquema.h"
#include "data/fb/ConnectionParams.h"
#include "data/fb/SqlScript.h"

#include "data/fb/DbError.h"

#include <QMap>

#include <algorithm>
#include <cstring>

namespace {

// Serves both creating and dropping. With criar false the dialect stays 0 and pageSize is left as
// ConnectionParams sets it, because a drop names a file that already has both; only a new file
// needs them chosen.
ConnectionParams parametros(const Conexao& c, const QString& senha, bool criar)
{
    ConnectionParams p;
    p.user = c.usuario;
    p.password = senha;
    p.dialect = 0;
    if (criar) {
        // Dialect 3 and no default character set: text is kept as the bytes
        // the stations send, in Windows-1252.
        p.dialect = 3;
        // Firebird fixes the page size when the file is created; changing it later takes a backup
        // and a restore.
        p.pageSize = 8192;
    }
    return p;
}

// Creating and dropping a database go past the console's connection layer,
// which only ever attaches.
void criarArquivo(const Conexao& c, const QString& senha)
{
    createDatabaseFile(c.banco, parametros(c, senha, true));
}

// Runs only from the failure path of criarBanco, after criarArquivo has returned without error, so
// it removes just the file that the same run made. Calling it anywhere else would destroy an
// existing database.
void apagarArquivo(const Conexao& c, const QString& senha)
{
    dropDatabaseFile(c.banco, parametros(c, senha, false));
}

// Only names go into this text, which criarBanco shows before it starts. It reads the parsed
// schema, so a table or index added to the script appears here with no change to the code.
QString resumo(const esquema::Esquema& e)
{
    QStringList tabelas, indices, gatilhos;
    for (const auto& t : e.tabelas)
        tabelas << t.nome;
    for (const auto& i : e.indices)
        indices << i.nome;
    for (const auto& g : e.gatilhos)
        gatilhos << g.nome;
    const QString sep = QStringLiteral(", ");
    // The four texts go in through one arg call, which fills the markers in a single pass; chained
    // calls could take a percent sign inside a name for a marker.
    return QStringLiteral("tabelas %1; geradores %2; índices %3; gatilhos %4")
        .arg(tabelas.join(sep), e.geradores.join(sep), indices.join(sep), gatilhos.join(sep));
}

// --- what a database holds ---------------------------------------------------

QString tipoDe(int fieldType, int escala)
{
    // Firebird stores NUMERIC and DECIMAL as scaled integers, so the type code alone would call
    // them INTEGER. Type 8 with scale -2 gives NUMERIC, while type 8 with scale 0 goes on to the
    // switch and gives INTEGER. The two declarations are not told apart.
    if (escala != 0 && (fieldType == 7 || fieldType == 8 || fieldType == 16))
        return QStringLiteral("NUMERIC");
    // The cases are the codes of RDB$FIELD_TYPE. examinar compares the returned word as text with
    // Coluna::tipo, which the schema reader puts in upper case, so these spellings are part of the
    // comparison and not only of the messages.
    switch (fieldType) {
    case 7:
        return QStringLiteral("SMALLINT");
    case 8:
        return QStringLiteral("INTEGER");
    case 16:
        return QStringLiteral("BIGINT");
    case 10:
        return QStringLiteral("FLOAT");
    case 27:
        return QStringLiteral("DOUBLE PRECISION");
    case 12:
        return QStringLiteral("DATE");
    case 13:
        return QStringLiteral("TIME");
    case 35:
        return QStringLiteral("TIMESTAMP");
    case 14:
        return QStringLiteral("CHAR");
    case 37:
        return QStringLiteral("VARCHAR");
    case 261:
        return QStringLiteral("BLOB");
    case 23:
        return QStringLiteral("BOOLEAN");
    default:
        // An unlisted code is reported instead of stopping the check: 99 becomes "tipo 99", which
        // cannot equal a type of the schema, so the column appears as different with its code
        // visible.
        return QStringLiteral("tipo %1").arg(fieldType);
    }
}

struct IndiceExistente {
    QString nome;
    QStringList colunas;
    bool unico = false;
    bool descendente = false;
    bool ativo = true;
    QString expressao; // of an index on an expression, as the server keeps it
};

struct Exame {
    QStringList faltas;       // what the console relies on, missing or different
    QStringList recomendados; // recommended items missing or different
    QList<esquema::Indice> indicesACriar;
    bool criarAviso = false;
    struct NumeradorACriar {
        esquema::Numerador numerador;
        bool sequencia = false; // the sequence is missing too
        bool gatilho = false;
    };
    QList<NumeradorACriar> numeradoresACriar;
    QList<esquema::Acrescimo> acrescimosACriar;
};

int contar(Database& db, Transaction& tr, const char* sql, const QStringList& chaves)
{
    QVector<QVariant> p;
    for (const QString& c : chaves)
        p << c;
    return valor(db, tr, QString::fromLatin1(sql), p).toInt();
}

// Whether an addition is in the database. A column there with another type
// is reported, not repaired: its data is the administrator's.
bool temAcrescimo(Database& db, Transaction& tr, const esquema::Acrescimo& a, QStringList& recomendados)
{
    using T = esquema::Acrescimo::Tipo;
    switch (a.tipo) {
    case T::Tabela:
        return contar(db, tr, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T", {a.nome}) >
               0;
    case T::Coluna: {
        const QList<Linha> l = consultar(
            db, tr,
            QStringLiteral(
                "SELECT F.RDB$FIELD_TYPE, COALESCE(F.RDB$FIELD_SCALE, 0), "
                "COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH) "
                "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                "WHERE RF.RDB$RELATION_NAME = :T AND RF.RDB$FIELD_NAME = :C"),
            {a.tabela, a.nome});
        if (l.isEmpty())
            return false;
        const QString tipo = tipoDe(l[0][0].toInt(), l[0][1].toInt());
        const bool texto = tipo == u"CHAR" || tipo == u"VARCHAR";
        const esquema::Coluna tem{a.nome, tipo, texto ? l[0][2].toInt() : 0};
        if (tem.tipo != a.coluna.tipo || (texto && tem.tamanho < a.coluna.tamanho))
            recomendados << QStringLiteral("a coluna %1.%2 é %3; o recomendado é %4 — corrija à mão")
                                .arg(a.tabela, a.nome, tem.descricao(), a.coluna.descricao());
        return true;
    }
    case T::Indice:
        return contar(db, tr, "SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = :I", {a.nome}) > 0;
    case T::Gatilho:
        return contar(db, tr, "SELECT COUNT(*) FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :G", {a.nome}) > 0;
    case T::Sequencia:
        return contar(db, tr, "SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = :S", {a.nome}) >
               0;
    case T::Concessao:
        return contar(
                   db, tr,
                   "SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$RELATION_NAME = :O AND RDB$USER = :U",
                   {a.nome, a.tabela}) > 0;
    }
    return false;
}

// Compares the database with the schema; reads only.
Exame examinar(Database& db, Transaction& tr, const esquema::Esquema& e)
{
    Exame x;
    QMap<QString, bool> tabelaExiste;
    for (const esquema::Tabela& t : e.tabelas) {
        const QList<Linha> cols = consultar(
            db, tr,
            QStringLiteral(
                "SELECT RF.RDB$FIELD_NAME, F.RDB$FIELD_TYPE, COALESCE(F.RDB$FIELD_SCALE, 0), "
                "COALESCE(F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH) "
                "FROM RDB$RELATION_FIELDS RF JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE "
                "WHERE RF.RDB$RELATION_NAME = :TABELA"),
            {t.nome});
        const bool existe =
            !cols.isEmpty() ||
            valor(db, tr, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T"),
                  {t.nome})
                    .toInt() > 0;
        tabelaExiste[t.nome] = existe;
        if (!existe) {
            x.faltas << QStringLiteral("falta a tabela %1").arg(t.nome);
            continue;
        }
        QMap<QString, esquema::Coluna> tem;
        for (const Linha& l : cols) {
            const QString tipo = tipoDe(l[1].toInt(), l[2].toInt());
            const bool texto = tipo == u"CHAR" || tipo == u"VARCHAR";
            tem.insert(nome(l[0]), esquema::Coluna{nome(l[0]), tipo, texto ? l[3].toInt() : 0});
        }
        for (const esquema::Coluna& c : t.colunas) {
            const auto it = tem.constFind(c.nome);
            if (it == tem.cend()) {
                x.faltas << QStringLiteral("falta a coluna %1.%2 (%3)").arg(t.nome, c.nome, c.descricao());
                continue;
            }
            // A longer VARCHAR holds everything the console writes; a CHAR of
            // another length would come back padded or cut.
            const bool serve = it->tipo == c.tipo &&
                               (c.tipo == u"VARCHAR" ? it->tamanho >= c.tamanho : it->tamanho == c.tamanho);
            if (!serve)
                x.faltas << QStringLiteral("a coluna %1.%2 é %3; o esperado é %4")
                                .arg(t.nome, c.nome, it->descricao(), c.descricao());
        }
    }
    for (const QString& g : e.geradores) {
        if (valor(db, tr, QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = :G"),
                  {g})
                .toInt() == 0)
            x.faltas << QStringLiteral("falta o gerador %1").arg(g);
    }

    for (const esquema::Indice& i : e.indices) {
        if (!tabelaExiste.value(i.tabela, false))
            continue; // the missing table says it already
        QList<IndiceExistente> existentes;
        for (const Linha& l :
             consultar(db, tr,
                       QStringLiteral("SELECT I.RDB$INDEX_NAME, COALESCE(I.RDB$UNIQUE_FLAG, 0), "
                                      "COALESCE(I.RDB$INDEX_INACTIVE, 0), S.RDB$FIELD_NAME, "
                                      "CAST(I.RDB$EXPRESSION_SOURCE AS VARCHAR(4000)), "
                                      "COALESCE(I.RDB$INDEX_TYPE, 0) "
                                      "FROM RDB$INDICES I LEFT JOIN RDB$INDEX_SEGMENTS S "
                                      "ON S.RDB$INDEX_NAME = I.RDB$INDEX_NAME "
                                      "WHERE I.RDB$RELATION_NAME = :T "
                                      "ORDER BY I.RDB$INDEX_NAME, S.RDB$FIELD_POSITION"),
                       {i.tabela})) {
            if (existentes.isEmpty() || existentes.last().nome != nome(l[0]))
                existentes << IndiceExistente{
                    nome(l[0]), {}, l[1].toInt() == 1, l[5].toInt() == 1, l[2].toInt() == 0, l[4].toString()};
            if (!l[3].isNull())
                existentes.last().colunas << nome(l[3]);
        }
        // Any index with these columns serves, whatever its name; of a
        // descending one the server reads the top, which an ascending one
        // does not give it.
        bool servido = false;
        const IndiceExistente* homonimo = nullptr;
        for (const IndiceExistente& ex : existentes) {
            const bool mesmaChave = i.expressao.isEmpty() ? ex.expressao.isEmpty() && ex.colunas == i.colunas
                                                          : comparableSqlExpression(ex.expressao) ==
                                                                comparableSqlExpression(i.expressao);
            if (ex.ativo && mesmaChave && ex.descendente == i.descendente && (ex.unico || !i.unico))
                servido = true;
            if (ex.nome == i.nome)
                homonimo = &ex;
        }
        if (servido)
            continue;
        if (homonimo) {
            x.recomendados << QStringLiteral(
                                  "o índice %1 existe como %2 (%3)%4%5%6; o recomendado é %7 — corrija à mão")
                                  .arg(i.nome, i.tabela,
                                       homonimo->expressao.isEmpty()
                                           ? homonimo->colunas.join(QStringLiteral(", "))
                                           : QStringLiteral("expressão ") + homonimo->expressao.trimmed(),
                                       homonimo->unico ? QStringLiteral(", único") : QString(),
                                       homonimo->descendente ? QStringLiteral(", descendente") : QString(),
                                       homonimo->ativo ? QString() : QStringLiteral(", inativo"),
                                       i.descricao());
        } else {
            x.recomendados << QStringLiteral(
                                  "falta o índice recomendado %1 em %2 (fila-admin atualizar o cria)")
                                  .arg(i.nome, i.descricao());
            x.indicesACriar << i;
        }
    }

    for (const esquema::Numerador& n : e.numeradores) {
        if (!tabelaExiste.value(n.tabela, false))
            continue;
        Exame::NumeradorACriar criar{n};
        criar.sequencia =
            valor(db, tr, QStringLiteral("SELECT COUNT(*) FROM RDB$GENERATORS WHERE RDB$GENERATOR_NAME = :G"),
                  {n.sequencia})
                .toInt() == 0;
        const QList<Linha> g =
            consultar(db, tr,
                      QStringLiteral("SELECT RDB$RELATION_NAME, COALESCE(RDB$TRIGGER_INACTIVE, 0), "
                                     "CASE WHEN RDB$TRIGGER_SOURCE CONTAINING %1 THEN 1 ELSE 0 END "
                                     "FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :NOME")
                          .arg(literal(n.sequencia)),
                      {n.gatilho});
        criar.gatilho = g.isEmpty();
        if (criar.sequencia)
            x.recomendados << QStringLiteral("falta a sequência %1, que numera %2.%3 sem ler o histórico "
                                             "(fila-admin atualizar a cria, depois do maior número já dado)")
                                  .arg(n.sequencia, n.tabela, n.coluna);
        if (criar.gatilho)
            x.recomendados << QStringLiteral("falta o gatilho %1, que dá a %2.%3 o número seguinte da "
                                             "sequência %4 (fila-admin atualizar o cria)")
                                  .arg(n.gatilho, n.tabela, n.coluna, n.sequencia);
        else if (nome(g[0][0]) != n.tabela || g[0][1].toInt() != 0 || g[0][2].toInt() != 1)
            x.recomendados << QStringLiteral(
                                  "o gatilho %1 existe, mas não está ativo em %2 numerando %3 pela "
                                  "sequência %4 — corrija à mão")
                                  .arg(n.gatilho, n.tabela, n.coluna, n.sequencia);
        if (criar.sequencia || criar.gatilho)
            x.numeradoresACriar << criar;
    }

    for (const esquema::Acrescimo& a : e.acrescimos) {
        if (temAcrescimo(db, tr, a, x.recomendados))
            continue;
        // Of something made with what it belongs to, the missing whole says it.
        const bool comOutro = std::any_of(x.acrescimosACriar.cbegin(), x.acrescimosACriar.cend(),
                                          [&](const esquema::Acrescimo& feito) {
                                              return feito.tipo == esquema::Acrescimo::Tipo::Tabela &&
                                                     (feito.nome == a.tabela || feito.nome == a.nome);
                                          });
        if (!comOutro)
            x.recomendados
                << QStringLiteral("falta o acréscimo: %1 (fila-admin atualizar o cria)").arg(a.descricao());
        x.acrescimosACriar << a;
    }

    const esquema::Gatilho& aviso = e.aviso();
    if (tabelaExiste.value(aviso.tabela, false)) {
        const QList<Linha> g =
            consultar(db, tr,
                      // The source is a text blob, which takes no parameter.
                      QStringLiteral("SELECT RDB$RELATION_NAME, COALESCE(RDB$TRIGGER_INACTIVE, 0), "
                                     "CASE WHEN RDB$TRIGGER_SOURCE CONTAINING %1 THEN 1 ELSE 0 END "
                                     "FROM RDB$TRIGGERS WHERE RDB$TRIGGER_NAME = :NOME")
                          .arg(literal(u'\'' + aviso.evento + u'\'')),
                      {aviso.nome});
        if (g.isEmpty()) {
            x.recomendados << QStringLiteral(
                                  "falta o gatilho %1, que avisa as estações (evento '%2') quando uma "
                                  "senha é emitida ou muda de situação (fila-admin atualizar o cria)")
                                  .arg(aviso.nome, aviso.evento);
            x.criarAviso = true;
        } else if (nome(g[0][0]) != aviso.tabela || g[0][1].toInt() != 0 || g[0][2].toInt() != 1) {
            x.recomendados << QStringLiteral(
                                  "o gatilho %1 existe, mas não está ativo em %2 avisando o evento '%3' "
                                  "— corrija à mão")
                                  .arg(aviso.nome, aviso.tabela, aviso.evento);
        }
    }
    return x;
}

const char* const kAjudaCriar =
    "uso: fila-admin criar-banco --banco NOME [--usuario U] [--senha-stdin]\n"
    "\n"
    "Cria o banco de dados das senhas: as tabelas GUICHELISTA e GUICHE, os\n"
    "geradores, os gatilhos (entre eles GUICHELISTA_AVISO, que avisa as estações\n"
    "de cada senha emitida ou chamada) e os índices recomendados. O banco é\n"
    "criado em dialeto 3, sem conjunto de caracteres (o texto fica em\n"
    "Windows-1252, como as estações o enviam). O arquivo não pode existir.\n"
    "Se algo falhar, o arquivo criado é apagado.\n"
    "\n";

const char* const kAjudaVerificar =
    "uso: fila-admin verificar --banco NOME [--usuario U] [--senha-stdin]\n"
    "\n"
    "Confere num banco existente o que a console usa (tabelas, colunas e seus\n"
    "tipos, geradores), os índices recomendados, o gatilho de aviso\n"
    "GUICHELISTA_AVISO, a numeração de CODIGOPAC pela sequência GEN_CODIGOPAC e\n"
    "os acréscimos de versões posteriores (o que falta deles é recomendado: a\n"
    "console funciona sem eles).\n"
    "Mostra o que falta ou difere; não muda nada.\n"
    "Saída: 0 quando nada falta, 2 quando algo falta ou difere, 1 quando não foi\n"
    "possível verificar.\n"
    "\n";

const char* const kAjudaAtualizar =
    "uso: fila-admin atualizar --banco NOME [--usuario U] [--senha-stdin]\n"
    "\n"
    "Cria os índices recomendados, o gatilho de aviso GUICHELISTA_AVISO, a\n"
    "numeração de CODIGOPAC (a sequência GEN_CODIGOPAC, iniciada depois do maior\n"
    "número já dado, e o gatilho GUICHELISTA_CODIGOPAC) e os acréscimos de\n"
    "versões posteriores (tabelas, colunas, índices e gatilhos novos) que\n"
    "faltam, nada mais, numa só transação: ou tudo é criado, ou nada muda.\n"
    "Depois, os papéis de fila-admin usuarios (FILA_OPERADOR, FILA_EMISSOR) e os\n"
    "seus usuários ganham os direitos sobre os acréscimos que lhes faltam (INSERT\n"
    "em REGISTRO_CHAMADA). Nenhum dado existente é alterado.\n"
    "Saída: 0 quando nada mais falta, 2 quando ainda falta algo que só se corrige\n"
    "à mão (mostrado), 1 quando nada pôde ser criado.\n"
    "\n";

// What abrir hands to a command: the options as given, still needed for messages that name the
// database, and the open connection, which is closed with the session.
struct Sessao {
    Conexao conexao;
    std::unique_ptr<Database> db;
};

// Shared by verificar and atualizar, which need an existing database. criarBanco repeats the first
// steps on its own because there is nothing to attach to before the file has been created.
Sessao abrir(const QStringList& args, const char* ajuda)
{
    QCommandLineParser p;
    analisar(p, args, QString::fromUtf8(ajuda), true);
    if (!p.positionalArguments().isEmpty())
        throw Falha(QStringLiteral("argumento inesperado (veja --ajuda)"));
    Sessao s;
    s.conexao = opcoesConexao(p);
    // Asked only after the options have been accepted, so a wrong option is refused before anyone
    // types a password.
    const QString senha =
        Segredos(s.conexao.senhaStdin).ler(QStringLiteral("senha de %1").arg(s.conexao.usuario));
    s.db = conectar(s.conexao, senha);
    return s;
}

// The users fila-admin usuarios made have the rights of their role on the
// tables of the first installations only: a station whose user cannot write
// the call table made by atualizar would record nothing. Given after the
// tables are committed, the server refusing grants on what it has not yet.
int acertarDireitos(Sessao& s)
{
    QStringList concessoes;
    inTransaction(*s.db, [&](Transaction& tr) { concessoes = concessoesAcrescidas(*s.db, tr); });
    if (concessoes.isEmpty())
        return 0;
    try {
        inTransaction(*s.db, [&](Transaction& tr) {
            for (const QString& c : concessoes)
                executar(*s.db, tr, c);
        });
    } catch (const AppError& err) {
        throw Falha(
            QStringLiteral("os direitos dos papéis de fila-admin usuarios sobre os acréscimos não puderam "
                           "ser dados em %1: %2. Rode fila-admin atualizar de novo.")
                .arg(s.conexao.banco, explicar(err, s.conexao)));
    }
    dizer(QStringLiteral("Direitos dados aos papéis de fila-admin usuarios e aos seus usuários: %1.")
              .arg(concessoes.join(QStringLiteral("; "))));
    return int(concessoes.size());
}

} // namespace

// A stop signal met between two steps of a creation.
class Interrompida : public AppError {
public:
    explicit Interrompida(int sinal)
        : AppError(QStringLiteral("interrompida por SIG%1").arg(QString::fromLatin1(sigabbrev_np(sinal))))
    {
    }
};

void seInterrompida()
{
    if (const int sinal = paradaPedida())
        throw Interrompida(sinal);
}

int criarBanco(const QStringList& args)
{
    QCommandLineParser p;
    analisar(p, args, QString::fromUtf8(kAjudaCriar), true);
    if (!p.positionalArguments().isEmpty())
        throw Falha(QStringLiteral("argumento inesperado (veja --ajuda)"));
    const Conexao c = opcoesConexao(p);
    const esquema::Esquema& e = esquema::fila();
    const QString senha = Segredos(c.senhaStdin).ler(QStringLiteral("senha de %1").arg(c.usuario));

    // From here to the end a database is made whole or not at all: a stop
    // is read between the steps and ends the creation by dropping what was
    // made, where ending at once would leave a file without its tables.
    tratarParadas();

    dizer(QStringLiteral("Criando o banco %1 (%2) numa só transação.").arg(c.banco, resumo(e)));
    try {
        criarArquivo(c, senha);
    } catch (const AppError& err) {
        throw Falha(QStringLiteral("não foi possível criar o banco %1: %2").arg(c.banco, explicar(err, c)));
    }
    try {
        seInterrompida();
        std::unique_ptr<Database> db = conectar(c, senha);
        inTransaction(*db, [&](Transaction& tr) {
            for (const QString& comando : e.comandos) {
                seInterrompida();
                try {
                    executar(*db, tr, comando);
                } catch (const AppError& err) {
                    throw AppError(QStringLiteral("%1\nno comando:\n%2").arg(explicar(err, c), comando));
                }
            }
            seInterrompida();
        });
        db->Close();
    } catch (const AppError& err) {
        QString restos;
        try {
            apagarArquivo(c, senha);
        } catch (const AppError& apagar) {
            restos =
                QStringLiteral("\nO arquivo criado não pôde ser apagado: %1\nApague-o no servidor antes de "
                               "criar o banco de novo.")
                    .arg(explicar(apagar, c));
        }
        if (dynamic_cast<const Interrompida*>(&err))
            throw Falha(QStringLiteral("a criação do banco %1 foi %2 e desfeita: nada ficou no servidor%3")
                            .arg(c.banco, err.text(), restos));
        throw Falha(QStringLiteral("a criação do banco %1 falhou e foi desfeita: %2%3")
                        .arg(c.banco, err.text(), restos));
    }
    // Committed: the database is whole, whatever signal comes now.
    dizer(QStringLiteral("Banco criado. Cadastre os tipos de fila com \"fila-admin tipos adicionar\" e os "
                         "usuários com \"fila-admin usuarios\"."));
    return 0;
}

int verificar(const QStringList& args)
{
    Sessao s = abrir(args, kAjudaVerificar);
    const esquema::Esquema& e = esquema::fila();
    dizer(QStringLiteral("Verificando %1 (nada será alterado).").arg(s.conexao.banco));
    Exame x;
    inTransaction(*s.db, [&](Transaction& tr) { x = examinar(*s.db, tr, e); });
    for (const QString& f : x.faltas)
        dizer(f);
    for (const QString& r : x.recomendados)
        dizer(r);
    if (x.faltas.isEmpty() && x.recomendados.isEmpty()) {
        dizer(
            QStringLiteral("Nada falta: tabelas, colunas, geradores, índices recomendados, gatilho de aviso "
                           "e acréscimos estão como a console espera."));
        return 0;
    }
    dizer(QStringLiteral("%1 problema(s) no que a console usa, %2 no que é recomendado.")
              .arg(x.faltas.size())
              .arg(x.recomendados.size()));
    return 2;
}

int atualizar(const QStringList& args)
{
    Sessao s = abrir(args, kAjudaAtualizar);
    const esquema::Esquema& e = esquema::fila();
    Exame x;
    inTransaction(*s.db, [&](Transaction& tr) { x = examinar(*s.db, tr, e); });

    QStringList comandos, itens;
    for (const esquema::Indice& i : x.indicesACriar) {
        comandos << i.comando;
        itens << QStringLiteral("o índice %1 em %2").arg(i.nome, i.descricao());
    }
    if (x.criarAviso) {
        comandos << e.aviso().comando;
        itens << QStringLiteral("o gatilho %1").arg(e.aviso().nome);
    }
    // The sequence starts past the largest number the table holds, read
    // once here (the whole table: on a long history, some seconds).
    QList<esquema::Numerador> numeradores;
    for (const Exame::NumeradorACriar& n : x.numeradoresACriar) {
        const esquema::Numerador& num = n.numerador;
        numeradores << num;
        if (n.sequencia) {
            qint64 maior = 0;
            inTransaction(*s.db, [&](Transaction& tr) {
                maior =
                    valor(*s.db, tr,
                          QStringLiteral("SELECT COALESCE(MAX(%1), 0) FROM %2").arg(num.coluna, num.tabela))
                        .toLongLong();
            });
            comandos << QStringLiteral("%1 START WITH %2")
                            .arg(num.comandoSequencia)
                            .arg(std::max<qint64>(maior, 0));
            itens << QStringLiteral("a sequência %1 de %2.%3, depois do número %4")
                         .arg(num.sequencia, num.tabela, num.coluna)
                         .arg(maior);
        }
        if (n.gatilho) {
            comandos << num.comandoGatilho << num.concessao;
            itens << QStringLiteral("o gatilho %1").arg(num.gatilho);
        }
    }
    // Last, in the file's order: an index or a trigger of an added table
    // comes after the table.
    for (const esquema::Acrescimo& a : x.acrescimosACriar) {
        comandos << a.comando;
        itens << a.descricao();
    }
    for (const QString& f : x.faltas)
        dizer(QStringLiteral("(não é reparado aqui) %1").arg(f));
    if (comandos.isEmpty()) {
        const int direitos = acertarDireitos(s);
        if (direitos == 0)
            dizer(QStringLiteral(
                      "Nada a criar em %1: os índices recomendados, o gatilho de aviso, a numeração e "
                      "os acréscimos já existem.")
                      .arg(s.conexao.banco));
        return x.faltas.isEmpty() ? 0 : 2;
    }
    dizer(QStringLiteral("Criando em %1, numa só transação: %2.")
              .arg(s.conexao.banco, itens.join(QStringLiteral("; "))));
    try {
        inTransaction(*s.db, [&](Transaction& tr) {
            for (const QString& comando : comandos)
                executar(*s.db, tr, comando);
        });
    } catch (const AppError& err) {
        QString dica;
        const auto* dbe = dynamic_cast<const DbError*>(&err);
        if (dbe &&
            (dbe->has(335544349L) /* isc_no_dup */ || dbe->has(335544665L) /* isc_unique_key_violation */))
            dica = QStringLiteral(
                " Há senhas repetidas (mesmo DATA, GUICHE e SENHA); corrija-as antes do índice único.");
        throw Falha(QStringLiteral("nada foi alterado em %1: %2%3")
                        .arg(s.conexao.banco, explicar(err, s.conexao), dica));
    }
    // Stations of an older version may have written numbers between the read
    // above and the commit, before the trigger could see them; and a server
    // before Firebird 4 gives START WITH + 1 as the first value, a later one
    // START WITH itself. Past the largest number now, either way.
    for (const esquema::Numerador& num : numeradores) {
        try {
            inTransaction(*s.db, [&](Transaction& tr) {
                const qint64 falta =
                    valor(*s.db, tr,
                          QStringLiteral("SELECT COALESCE(MAX(%1), 0) - GEN_ID(%3, 0) FROM %2")
                              .arg(num.coluna, num.tabela, num.sequencia))
                        .toLongLong();
                if (falta > 0)
                    valor(*s.db, tr,
                          QStringLiteral("SELECT GEN_ID(%1, %2) FROM RDB$DATABASE")
                              .arg(num.sequencia)
                              .arg(falta));
            });
        } catch (const AppError& err) {
            throw Falha(QStringLiteral("a sequência %1 foi criada, mas não pôde ser posta depois do maior %2 "
                                       "de %3: %4. Rode fila-admin atualizar de novo.")
                            .arg(num.sequencia, num.coluna, num.tabela, explicar(err, s.conexao)));
        }
    }
    dizer(QStringLiteral("Feito: %1 objeto(s) criado(s).").arg(itens.size()));
    acertarDireitos(s);
    return x.faltas.isEmpty() ? 0 : 2;
}
