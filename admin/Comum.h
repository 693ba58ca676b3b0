#pragma once

// What every command of fila-admin shares: its messages, the connection
// options, the secrets read from standard input or a hidden prompt, and the
// statements run inside a transaction (inTransaction around the work).

#include "base/ErrorReport.h"
#include "data/fb/Database.h"
#include "data/fb/InTransaction.h"

#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <utility>

using Linha = QVector<QVariant>;

// A refusal or failure the command reports and ends with (exit code 1).
class Falha : public AppError {
public:
    using AppError::AppError;
};

// The stop signals (SIGINT, SIGTERM, SIGHUP) are held from the start of
// main() and read by a thread of their own: the database client's own
// handlers would otherwise shut its connections down under the command and
// could crash the program on its way out. A stop ends the command at once,
// the terminal's echo given back (the server rolls back what was not
// committed: every command commits its work in one transaction at its end),
// unless the command reads the stops itself from tratarParadas() on.
void vigiarParadas(const QString& comando);
void tratarParadas();
// The stop signal that came since tratarParadas(), 0 while none did.
int paradaPedida();

// Standard output, one line at a time, flushed so the order with standard
// error holds.
void dizer(const QString& linha);

// The report of a command that tests (estacao testar, testar-totem): one
// line per check, the failures counted, each with its correction.
class Relato {
public:
    void ok(const QString& teste, const QString& texto) { linha(QStringLiteral("ok   "), teste, texto); }
    void aviso(const QString& teste, const QString& texto) { linha(QStringLiteral("aviso"), teste, texto); }
    void falha(const QString& teste, const QString& texto, const QString& correcao)
    {
        ++m_falhas;
        linha(QStringLiteral("FALHA"), teste, texto + QStringLiteral(" — correção: ") + correcao);
    }
    int falhas() const { return m_falhas; }

private:
    // One line per check, even for the server's texts of several lines.
    static void linha(const QString& marca, const QString& teste, QString texto)
    {
        texto.replace(QStringLiteral("\n"), QStringLiteral(" / "));
        dizer(QStringLiteral("%1  %2: %3").arg(marca, teste, texto));
    }
    int m_falhas = 0;
};

// A command's own options, plus those of the connection when `conecta`.
// Parses argv from `inicio` on; --ajuda/--help prints `ajuda` and ends.
// Unknown options are refused by name; a stray argument only by position,
// since it may be a secret typed in the wrong place.
void analisar(QCommandLineParser& p, const QStringList& args, const QString& ajuda, bool conecta);

// The text after the options, the same for every command that connects.
extern const char* const kAjudaConexao;

// The secrets of a command, in the order asked: with `opcao` (--senha-stdin)
// one line of standard input each, otherwise a prompt without echo on the
// terminal.
class Segredos {
public:
    explicit Segredos(bool daEntrada, QString opcao = QStringLiteral("--senha-stdin"))
        : m_daEntrada(daEntrada), m_opcao(std::move(opcao))
    {
    }
    // `oQue` names the secret in the prompt and in the error, never its value.
    QString ler(const QString& oQue);

private:
    bool m_daEntrada;
    QString m_opcao;
};

struct Conexao {
    QString banco;
    QString usuario;
    bool senhaStdin = false;
};

// --banco, --usuario, --senha-stdin as given (checked, not yet used).
Conexao opcoesConexao(const QCommandLineParser& p);

// Attached as `c.usuario` with `senha`; a refusal becomes a Falha naming
// the database.
std::unique_ptr<Database> conectar(const Conexao& c, const QString& senha);

// An error of the server or of its system in the administrator's words:
// what failed and what to do, with the server's own text below it. Errors
// without a known code are given as they are.
// Where the administrator gives the database's name and the password.
struct OndeSeDiz {
    QString banco;
    QString senha;
    static const OndeSeDiz linhaDeComando; // --banco, --senha-stdin
    static const OndeSeDiz configuracao;   // [sgbd] of config.ini or totem.conf
};
QString explicar(const AppError& e, const Conexao& c);
QString explicar(const AppError& e, const QString& banco, const QString& usuario, const OndeSeDiz& onde);

QList<Linha> consultar(Database& db, Transaction& tr, const QString& sql,
                       const QVector<QVariant>& params = {});
QVariant valor(Database& db, Transaction& tr, const QString& sql, const QVector<QVariant>& params = {});
void executar(Database& db, Transaction& tr, const QString& sql, const QVector<QVariant>& params = {});

// A Firebird name read from a system table, without its padding.
QString nome(const QVariant& v);

// Plain identifiers only: user, role and object names go into statements
// that take no parameters.
bool identificadorSimples(const QString& s);

// A literal for a statement that takes no parameters.
QString literal(const QString& s);
