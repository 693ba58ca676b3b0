// usuarios: least-privilege database users for the stations and the ticket
// issuers.
//
// The rights go to a role of each kind and, the same again, to each user
// directly: Firebird 3 applies a role's rights only to a connection that
// names the role, and neither the console nor the issuer names one (the
// console's connection carries exactly the user name and password of
// config.ini). The role stays for tools that do name it, and records who is
// what.

#include "admin/Comandos.h"
#include "admin/Comum.h"

#include <QSet>

namespace {

const char* const kAjuda = "uso: fila-admin usuarios --banco NOME [--usuario U] [--senha-stdin]\n"
                           "                         [--operador NOME]... [--emissor NOME]...\n"
                           "\n"
                           "Cria (ou acerta) os papéis FILA_OPERADOR e FILA_EMISSOR e cria os usuários\n"
                           "dados, cada um só com os direitos de que precisa:\n"
                           "  operador  SELECT em GUICHELISTA e GUICHE; UPDATE só de STATUS, DATAUSER2 e\n"
                           "            NR_GUICHE_CHAMOU de GUICHELISTA (chamar e mudar a situação)\n"
                           "  emissor   o mesmo, mais INSERT em GUICHELISTA e uso do gerador GEN_GUICHE\n"
                           "Quando o banco tem a tabela REGISTRO_CHAMADA, os dois também ganham INSERT\n"
                           "nela: é onde a estação registra cada chamada, com o guichê e o operador.\n"
                           "Nada mais: um papel que já existe perde qualquer outro direito. Os direitos\n"
                           "são dados ao papel e também direto ao usuário, porque a console e o emissor\n"
                           "conectam sem papel. Usuários que já existem são recusados.\n"
                           "\n"
                           "A senha de cada usuário novo vem depois da senha do administrador: com\n"
                           "--senha-stdin, uma linha da entrada padrão por usuário, na ordem dada\n"
                           "(operadores, depois emissores); sem ela, é pedida duas vezes no terminal.\n"
                           "Só caracteres ASCII visíveis, para que a senha seja a mesma em qualquer\n"
                           "estação.\n"
                           "\n";

// A role with its complete list of rights. The same list feeds the grants to the role, the grants
// to each user and the text shown to the administrator, so the three cannot drift apart.
struct Papel {
    QString nome;
    QStringList direitos; // "<privilege> ON <object>", granted as written
};

// The static is built on the first call and lives until the program ends, so a pointer to it, as
// Novo keeps, stays valid.
const Papel& operador()
{
    // The column list narrows UPDATE to those three columns; a statement that sets any other
    // column of GUICHELISTA is refused by the server.
    static const Papel p{QStringLiteral("FILA_OPERADOR"),
                         {QStringLiteral("SELECT ON GUICHELISTA"), QStringLiteral("SELECT ON GUICHE"),
                          QStringLiteral("UPDATE (STATUS, DATAUSER2, NR_GUICHE_CHAMOU) ON GUICHELISTA")}};
    return p;
}

const Papel& emissor()
{
    // Starts from the operator's three rights and adds two, five in all. Any right added to
    // operador() therefore reaches the issuers as well.
    static const Papel p{QStringLiteral("FILA_EMISSOR"),
                         operador().direitos + QStringList{QStringLiteral("INSERT ON GUICHELISTA"),
                                                           QStringLiteral("USAGE ON GENERATOR GEN_GUICHE")}};
    return p;
}

// Rights on what the schema added after the first installations, each given
// only where the database has the table: a station writes a row of the call
// table with each call it records.
struct DireitoAcrescido {
    const char* tabela;
    const char* direito;
};
const DireitoAcrescido kAcrescidos[] = {
    {"REGISTRO_CHAMADA", "INSERT ON REGISTRO_CHAMADA"},
};

QStringList acrescidosPresentes(Database& db, Transaction& tr)
{
    QStringList d;
    for (const DireitoAcrescido& a : kAcrescidos)
        if (valor(db, tr, QStringLiteral("SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = :T"),
                  {QString::fromLatin1(a.tabela)})
                .toInt() > 0)
            d << QString::fromLatin1(a.direito);
    return d;
}

// A user still to be created. The name is already checked and in upper case; the password stays
// empty until all names have been accepted.
struct Novo {
    QString nome;
    const Papel* papel;
    QString senha;
};

// Accepts 0x21 to 0x7E only: "a-1" passes, while a space (0x20) or "é" (0xE9) is refused. The
// empty password needs its own test, because the loop would find nothing wrong with it.
bool senhaAceita(const QString& s)
{
    if (s.isEmpty())
        return false;
    for (const QChar c : s)
        if (c.unicode() < 0x21 || c.unicode() > 0x7E)
            return false;
    return true;
}

} // namespace

int usuarios(const QStringList& args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("operador"), QString(), QStringLiteral("nome")});
    p.addOption({QStringLiteral("emissor"), QString(), QStringLiteral("nome")});
    analisar(p, args, QString::fromUtf8(kAjuda), true);
    if (!p.positionalArguments().isEmpty())
        throw Falha(QStringLiteral("argumento inesperado (veja --ajuda)"));
    const Conexao c = opcoesConexao(p);

    QList<Novo> novos;
    QSet<QString> vistos;
    const auto juntar = [&](const QString& opcao, const Papel& papel) {
        for (const QString& bruto : p.values(opcao)) {
            const QString n = bruto.trimmed().toUpper();
            if (!identificadorSimples(n))
                throw Falha(
                    QStringLiteral("--%1: \"%2\" não serve como nome de usuário (letras, dígitos e _, "
                                   "começando por letra, até 31)")
                        .arg(opcao, bruto));
            if (n == u"SYSDBA" || n == u"PUBLIC" || n == operador().nome || n == emissor().nome ||
                n == c.usuario.toUpper())
                throw Falha(QStringLiteral("--%1: o nome %2 é reservado").arg(opcao, n));
            if (vistos.contains(n))
                throw Falha(QStringLiteral("o usuário %1 foi dado mais de uma vez").arg(n));
            vistos.insert(n);
            novos << Novo{n, &papel, QString()};
        }
    };
    juntar(QStringLiteral("operador"), operador());
    juntar(QStringLiteral("emissor"), emissor());

    Segredos segredos(c.senhaStdin);
    const QString senhaAdmin = segredos.ler(QStringLiteral("senha de %1").arg(c.usuario));
    for (Novo& n : novos) {
        n.senha = segredos.ler(QStringLiteral("senha do novo usuário %1").arg(n.nome));
        if (!c.senhaStdin && segredos.ler(QStringLiteral("repita a senha de %1").arg(n.nome)) != n.senha)
            throw Falha(QStringLiteral("as duas senhas de %1 diferem; nada foi alterado").arg(n.nome));
        if (!senhaAceita(n.senha))
            throw Falha(
                QStringLiteral("a senha de %1 está vazia ou tem caracteres que não são ASCII visíveis; "
                               "nada foi alterado")
                    .arg(n.nome));
    }

    std::unique_ptr<Database> db = conectar(c, senhaAdmin);
    QSet<QString> papeisExistentes;
    QStringList acrescidos;
    inTransaction(*db, [&](Transaction& tr) {
        acrescidos = acrescidosPresentes(*db, tr);
        for (const Novo& n : novos)
            if (valor(*db, tr, QStringLiteral("SELECT COUNT(*) FROM SEC$USERS WHERE SEC$USER_NAME = :U"),
                      {n.nome})
                    .toInt() > 0)
                throw Falha(QStringLiteral("o usuário %1 já existe; nada foi alterado").arg(n.nome));
        for (const Papel* papel : {&operador(), &emissor()})
            if (valor(*db, tr, QStringLiteral("SELECT COUNT(*) FROM RDB$ROLES WHERE RDB$ROLE_NAME = :R"),
                      {papel->nome})
                    .toInt() > 0)
                papeisExistentes.insert(papel->nome);
    });

    const auto direitos = [&acrescidos](const Papel& papel) { return papel.direitos + acrescidos; };
    QStringList comandos;
    for (const Papel* papel : {&operador(), &emissor()}) {
        if (papeisExistentes.contains(papel->nome)) {
            dizer(QStringLiteral("O papel %1 existe: fica só com os direitos abaixo.").arg(papel->nome));
            comandos << QStringLiteral("REVOKE ALL ON ALL FROM ROLE %1").arg(papel->nome);
        } else {
            dizer(QStringLiteral("Criando o papel %1.").arg(papel->nome));
            comandos << QStringLiteral("CREATE ROLE %1").arg(papel->nome);
        }
        dizer(QStringLiteral("  %1: %2").arg(papel->nome, direitos(*papel).join(QStringLiteral("; "))));
        for (const QString& d : direitos(*papel))
            comandos << QStringLiteral("GRANT %1 TO ROLE %2").arg(d, papel->nome);
    }
    for (const Novo& n : novos) {
        dizer(QStringLiteral("Criando o usuário %1 com o papel %2 e os mesmos direitos direto.")
                  .arg(n.nome, n.papel->nome));
        comandos
            << QStringLiteral("CREATE USER %1 PASSWORD %2 USING PLUGIN Srp").arg(n.nome, literal(n.senha))
            << QStringLiteral("GRANT %1 TO USER %2").arg(n.papel->nome, n.nome);
        for (const QString& d : direitos(*n.papel))
            comandos << QStringLiteral("GRANT %1 TO USER %2").arg(d, n.nome);
    }
    dizer(QStringLiteral("Tudo numa só transação em %1.").arg(c.banco));
    try {
        inTransaction(*db, [&](Transaction& tr) {
            for (const QString& comando : comandos)
                executar(*db, tr, comando);
        });
    } catch (const AppError& e) {
        // The statement may hold a password: only the server's text is shown.
        throw Falha(QStringLiteral("nada foi alterado em %1: %2").arg(c.banco, explicar(e, c)));
    }
    dizer(
        QStringLiteral("Feito. No config.ini de cada estação, usuario e senha do operador (com codificador, "
                       "se a estação guarda as credenciais codificadas)."));
    return 0;
}

QStringList concessoesAcrescidas(Database& db, Transaction& tr)
{
    QStringList comandos;
    const QStringList acrescidos = acrescidosPresentes(db, tr);
    if (acrescidos.isEmpty())
        return comandos;
    const auto tem = [&](const QString& quem, const QString& direito) {
        const QString tabela = direito.section(QStringLiteral(" ON "), 1).trimmed();
        const QString letra = direito.section(u' ', 0, 0).left(1); // INSERT: I, SELECT: S
        return valor(db, tr,
                     QStringLiteral("SELECT COUNT(*) FROM RDB$USER_PRIVILEGES WHERE RDB$USER = :U AND "
                                    "RDB$RELATION_NAME = :T AND RDB$PRIVILEGE = :P"),
                     {quem, tabela, letra})
                   .toInt() > 0;
    };
    for (const Papel* papel : {&operador(), &emissor()}) {
        if (valor(db, tr, QStringLiteral("SELECT COUNT(*) FROM RDB$ROLES WHERE RDB$ROLE_NAME = :R"),
                  {papel->nome})
                .toInt() == 0)
            continue;
        // The role's members: the users this tool made, who hold its rights
        // directly as well.
        QStringList membros;
        for (const Linha& l : consultar(db, tr,
                                        QStringLiteral("SELECT DISTINCT RDB$USER FROM RDB$USER_PRIVILEGES "
                                                       "WHERE RDB$RELATION_NAME = :R AND RDB$PRIVILEGE = 'M' "
                                                       "AND RDB$USER_TYPE = 8"),
                                        {papel->nome}))
            membros << l[0].toString().trimmed();
        for (const QString& d : acrescidos) {
            if (!tem(papel->nome, d))
                comandos << QStringLiteral("GRANT %1 TO ROLE %2").arg(d, papel->nome);
            for (const QString& m : membros)
                if (!tem(m, d))
                    comandos << QStringLiteral("GRANT %1 TO USER %2").arg(d, m);
        }
    }
    return comandos;
}
