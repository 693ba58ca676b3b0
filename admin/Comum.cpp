/*
 * Parses the options of a command, obtains its secrets without taking them as arguments, attaches
 * to the database and runs SQL on it. analisar fills the parser, opcoesConexao takes the checked
 * values from it, Segredos supplies the password and conectar opens the connection. The query
 * functions then run one statement each in a transaction that the caller owns; none of them
 * commits or rolls back. Bad options and a refused connection are thrown as Falha, while errors
 * from statements pass through as they are.
 */
#include "Comum.h"

#include "HiddenInput.h"
#include "Statement.h"

#include <QRegularExpression>
#include <QTextStream>

#include <unistd.h>

const char* const kAjudaConexao =
    "Conexão:\n"
    "  --banco NOME        o banco de dados, como em \"fatura\" do config.ini\n"
    "                      (ex.: servidor/3050:/dados/fila.fdb)\n"
    "  --usuario USUARIO   o usuário do banco (padrão SYSDBA)\n"
    "  --senha-stdin       lê a senha da primeira linha da entrada padrão; sem esta\n"
    "                      opção, ela é pedida no terminal sem mostrar o que é digitado.\n"
    "                      Nenhuma senha é aceita na linha de comando.\n";

void dizer(const QString& linha)
{
    QTextStream out(stdout);
    out << linha << Qt::endl;
}

void analisar(QCommandLineParser& p, const QStringList& args, const QString& ajuda, bool conecta)
{
    // Makes -banco mean the same as --banco; by default Qt would read it as a row of one-letter
    // options.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.addOption({{QStringLiteral("ajuda"), QStringLiteral("help"), QStringLiteral("h")}, QString()});
    if (conecta) {
        p.addOption({QStringLiteral("banco"), QString(), QStringLiteral("nome")});
        p.addOption({QStringLiteral("usuario"), QString(), QStringLiteral("usuário")});
        p.addOption({QStringLiteral("senha-stdin"), QString()});
    }
    // The parser skips the first item as the program's name, so one is put in front of args.
    // parse, unlike process, reports failure by its result and leaves the wording to this code.
    if (!p.parse(QStringList{QStringLiteral("fila-admin")} + args)) {
        const QStringList desconhecidas = p.unknownOptionNames();
        if (!desconhecidas.isEmpty())
            throw Falha(QStringLiteral("opção desconhecida: --%1 (veja --ajuda)").arg(desconhecidas.first()));
        throw Falha(QStringLiteral("opção sem o valor que ela espera (veja --ajuda)"));
    }
    // Looked at after a successful parse, so an unknown option next to --ajuda is still refused.
    // Help ends the process here, and a normal return means that the options were accepted.
    if (p.isSet(QStringLiteral("ajuda"))) {
        QTextStream(stdout) << ajuda << (conecta ? QString::fromUtf8(kAjudaConexao) : QString());
        std::exit(0);
    }
}

QString Segredos::ler(const QString& oQue)
{
    // Each call takes the next line, so the order of the calls is the order in which the lines
    // must be supplied.
    if (m_daEntrada) {
        QString linha;
        if (!readInputLine(&linha))
            throw Falha(QStringLiteral("a entrada padrão acabou antes de %1").arg(oQue));
        return linha;
    }
    // Piped input without the option is refused, not read, so the prompt is used only where
    // somebody can answer it.
    if (!isatty(STDIN_FILENO))
        throw Falha(QStringLiteral("sem terminal para pedir %1: use %2").arg(oQue, m_opcao));
    // "senha de SYSDBA" becomes the prompt "Senha de SYSDBA: ".
    return askHidden(oQue.left(1).toUpper() + oQue.mid(1) + QStringLiteral(": "));
}

Conexao opcoesConexao(const QCommandLineParser& p)
{
    Conexao c;
    c.banco = p.value(QStringLiteral("banco")).trimmed();
    if (c.banco.isEmpty())
        throw Falha(QStringLiteral("falta --banco (o banco de dados, ex.: servidor/3050:/dados/fila.fdb)"));
    // SYSDBA stands in only when the option is absent; an option given with an empty value is
    // refused below.
    c.usuario = p.isSet(QStringLiteral("usuario")) ? p.value(QStringLiteral("usuario")).trimmed()
                                                   : QStringLiteral("SYSDBA");
    if (c.usuario.isEmpty())
        throw Falha(QStringLiteral("--usuario vazio"));
    c.senhaStdin = p.isSet(QStringLiteral("senha-stdin"));
    return c;
}

std::unique_ptr<Database> conectar(const Conexao& c, const QString& senha)
{
    auto db = std::make_unique<Database>();
    db->DatabaseName = c.banco;
    db->Params = {QStringLiteral("user_name=") + c.usuario, QStringLiteral("password=") + senha};
    try {
        // Falha keeps the text but not the server's codes. Code that chooses a remedy by code has
        // to call Open itself, as testarBanco does.
        db->Open();
    } catch (const AppError& e) {
        throw Falha(
            QStringLiteral("não foi possível conectar a %1 como %2: %3").arg(c.banco, c.usuario, e.text()));
    }
    return db;
}

QList<Linha> consultar(Database& db, Transaction& tr, const QString& sql, const QVector<QVariant>& params)
{
    Statement st(&db, tr.handle(), sql);
    st.openCursor(tr.handle(), params);
    QList<Linha> linhas;
    Linha linha;
    // Every row is held in memory before returning, which suits short results.
    while (st.fetch(&linha))
        linhas << linha;
    st.closeCursor();
    return linhas;
}

QVariant valor(Database& db, Transaction& tr, const QString& sql, const QVector<QVariant>& params)
{
    const QList<Linha> linhas = consultar(db, tr, sql, params);
    // No row gives an invalid QVariant, which toInt reads as 0.
    return linhas.isEmpty() || linhas.first().isEmpty() ? QVariant() : linhas.first().first();
}

void executar(Database& db, Transaction& tr, const QString& sql, const QVector<QVariant>& params)
{
    Statement st(&db, tr.handle(), sql);
    st.execute(tr.handle(), params);
}

QString nome(const QVariant& v)
{
    return v.toString().trimmed();
}

bool identificadorSimples(const QString& s)
{
    // One letter and up to 30 more characters make 31, the longest name Firebird accepted before
    // version 4.
    static const QRegularExpression simples(QStringLiteral("^[A-Za-z][A-Za-z0-9_$]{0,30}$"));
    return simples.match(s).hasMatch();
}

QString literal(const QString& s)
{
    // SQL writes a quote inside a literal as two: copo d'água becomes 'copo d''água'.
    QString q = s;
    q.replace(u'\'', QStringLiteral("''"));
    return u'\'' + q + u'\'';
}
