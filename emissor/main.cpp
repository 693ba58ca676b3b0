// emissor: issues numbered tickets of one queue type for today.
//
// The password never travels on the command line, where other users of the
// machine could read it: it comes from standard input (--senha-stdin) or
// from the installation's instalacao.ini beside the executable.

#include "base/Ajuda.h"
#include "base/Cp1252.h"
#include "base/HiddenInput.h"
#include "base/InstallSettings.h"
#include "base/ProcessGuard.h"
#include "data/TicketIssue.h"
#include "data/TicketStatus.h"
#include "data/fb/Database.h"
#include "data/fb/DbError.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <optional>

namespace {

struct Options {
    QString database;
    QString user = QStringLiteral("SYSDBA");
    QString password;
    int type = 0;
    bool priority = false;
    bool agedEighty = false;
    std::optional<int> count;
    int every = 0; // seconds; 0: all at once
    QString ip;
};

[[noreturn]] void fail(const QString& message)
{
    QTextStream(stderr) << "emissor: " << message << Qt::endl;
    std::exit(1);
}

// Each option by its Portuguese name, as fila-admin spells them; the
// English name it had first keeps working for the scripts written with it,
// but the help shows only the Portuguese one.
struct Nome {
    const char* portugues;
    const char* antigo; // nullptr: the same in both
};
constexpr Nome kBanco{"banco", "database"};
constexpr Nome kUsuario{"usuario", "user"};
constexpr Nome kSenhaStdin{"senha-stdin", "password-stdin"};
constexpr Nome kTipo{"tipo", "type"};
constexpr Nome kPrioritaria{"prioritaria", "priority"};
constexpr Nome kOitenta{"oitenta-ou-mais", nullptr};
constexpr Nome kQuantidade{"quantidade", "count"};
constexpr Nome kIntervalo{"intervalo", "every"};
constexpr Nome kIp{"ip", nullptr};
constexpr Nome kAjuda{"ajuda", "help"};
constexpr Nome kVersao{"versao", "version"};

QString opcao(const Nome& n)
{
    return QStringLiteral("--") + QString::fromLatin1(n.portugues);
}

class Opcoes {
public:
    void adicionar(const Nome& n, const QString& descricao, const QString& valor = QString())
    {
        QStringList nomes{QString::fromLatin1(n.portugues)};
        m_ajuda << QCommandLineOption(nomes, descricao, valor);
        if (n.antigo)
            nomes << QString::fromLatin1(n.antigo);
        m_analise << QCommandLineOption(nomes, descricao, valor);
    }
    // -h and -v, as every program of the installation takes them.
    void adicionar(const Nome& n, const char* curta, const QString& descricao)
    {
        m_ajuda << QCommandLineOption({QString::fromLatin1(curta), QString::fromLatin1(n.portugues)},
                                      descricao);
        m_analise << QCommandLineOption(
            {QString::fromLatin1(curta), QString::fromLatin1(n.portugues), QString::fromLatin1(n.antigo)},
            descricao);
    }
    const QList<QCommandLineOption>& ajuda() const { return m_ajuda; }
    const QList<QCommandLineOption>& analise() const { return m_analise; }

private:
    QList<QCommandLineOption> m_ajuda;
    QList<QCommandLineOption> m_analise;
};

int positiveInt(const QCommandLineParser& p, const Nome& n)
{
    bool ok = false;
    const QString v = p.value(QString::fromLatin1(n.portugues));
    const int i = v.toInt(&ok);
    if (!ok || i <= 0)
        fail(QStringLiteral("%1 espera um número inteiro positivo, não \"%2\"").arg(opcao(n), v));
    return i;
}

Options parse(const QCoreApplication& app)
{
    Opcoes opcoes;
    opcoes.adicionar(kAjuda, "h", ajuda::opcaoAjuda().description());
    opcoes.adicionar(kVersao, "v", ajuda::opcaoVersao().description());
    opcoes.adicionar(kBanco, QStringLiteral("Banco de dados (arquivo ou host/porta:caminho)."),
                     QStringLiteral("conexão"));
    opcoes.adicionar(kUsuario, QStringLiteral("Usuário (padrão SYSDBA)."), QStringLiteral("usuário"));
    opcoes.adicionar(kSenhaStdin,
                     QStringLiteral("Lê a senha do usuário da primeira linha da entrada padrão; sem esta "
                                    "opção, vale senha_padrao de instalacao.ini."));
    opcoes.adicionar(kTipo, QStringLiteral("Tipo de fila (GUICHE.GUICHE)."), QStringLiteral("número"));
    opcoes.adicionar(kPrioritaria, QStringLiteral("Senha prioritária."));
    opcoes.adicionar(kOitenta,
                     QStringLiteral("Senha prioritária de pessoa com 80 anos ou mais, chamada antes "
                                    "das outras prioritárias onde o chamador atende por "
                                    "prioridade (vale por --prioritaria)."));
    opcoes.adicionar(kQuantidade, QStringLiteral("Quantas senhas (padrão 1; com --intervalo, sem fim)."),
                     QStringLiteral("N"));
    opcoes.adicionar(kIntervalo, QStringLiteral("Uma senha a cada N segundos."), QStringLiteral("segundos"));
    opcoes.adicionar(kIp, QStringLiteral("Valor da coluna IP das senhas."), QStringLiteral("texto"));

    QCommandLineParser p;
    p.addOptions(opcoes.analise());
    if (!p.parse(app.arguments())) {
        const QStringList desconhecidas = p.unknownOptionNames();
        fail(
            desconhecidas.isEmpty()
                ? QStringLiteral("opção sem o valor que ela espera (veja emissor --ajuda)")
                : QStringLiteral("opção desconhecida: %1 (veja emissor --ajuda)").arg(desconhecidas.first()));
    }
    if (p.isSet(QStringLiteral("ajuda"))) {
        ajuda::imprimir(ajuda::texto(
            QStringLiteral("uso: emissor --banco BANCO --tipo N [opções]"),
            QStringLiteral("Emite senhas de hoje de um tipo de fila (tabela GUICHELISTA).\n"), opcoes.ajuda(),
            QStringLiteral("Arquivos:\n"
                           "  instalacao.ini na pasta do programa\n"
                           "      senha_padrao, a senha usada sem --senha-stdin.\n"
                           "\n"
                           "Termina com 0 quando emitiu as senhas pedidas, com 1 numa falha.\n")));
        std::exit(0);
    }
    if (p.isSet(QStringLiteral("versao"))) {
        ajuda::imprimir(ajuda::textoVersao(QStringLiteral("emissor")));
        std::exit(0);
    }
    if (!p.positionalArguments().isEmpty())
        fail(QStringLiteral("argumento inesperado: %1").arg(p.positionalArguments().first()));

    const auto dada = [&](const Nome& n) { return p.isSet(QString::fromLatin1(n.portugues)); };
    const auto valor = [&](const Nome& n) { return p.value(QString::fromLatin1(n.portugues)); };
    Options o;
    o.database = valor(kBanco);
    if (o.database.isEmpty())
        fail(QStringLiteral("falta %1").arg(opcao(kBanco)));
    if (!dada(kTipo))
        fail(QStringLiteral("falta %1").arg(opcao(kTipo)));
    o.type = positiveInt(p, kTipo);
    if (dada(kUsuario))
        o.user = valor(kUsuario);
    o.agedEighty = dada(kOitenta);
    o.priority = dada(kPrioritaria) || o.agedEighty;
    if (dada(kQuantidade))
        o.count = positiveInt(p, kQuantidade);
    if (dada(kIntervalo))
        o.every = positiveInt(p, kIntervalo);
    o.ip = valor(kIp);
    // The column keeps Windows-1252 bytes: any other character would be
    // stored as "?" without a word.
    if (cp1252::decode(cp1252::encode(o.ip)) != o.ip)
        fail(QStringLiteral("--ip tem caracteres fora do Windows-1252"));

    if (dada(kSenhaStdin)) {
        readInputLine(&o.password);
    } else {
        o.password = InstallSettings::load().defaultPassword;
    }
    return o;
}

void checkType(Database& db, int type)
{
    // The console lists a ticket through its queue type only; one without
    // would never be seen.
    if (queueTypeRows(db, type) == 0)
        fail(QStringLiteral("o tipo de fila %1 não está cadastrado na tabela GUICHE").arg(type));
}

} // namespace

int main(int argc, char** argv)
{
    // The database client's own handlers would cut its connection and leave
    // the issuer running: a stop signal is read here, between tickets.
    processguard::forbidCoreDumps();
    processguard::holdStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("emissor"));
    const Options o = parse(app);

    Database db;
    db.DatabaseName = o.database;
    db.Params = {QStringLiteral("user_name=") + o.user, QStringLiteral("password=") + o.password};
    QTextStream out(stdout);
    try {
        db.Open();
        checkType(db, o.type);
    } catch (const AppError& e) {
        fail(QStringLiteral("%1: %2").arg(o.database, e.text()));
    }
    const int total = o.count.value_or(o.every > 0 ? 0 : 1);
    bool anyFailed = false;
    for (int issued = 0, tick = 0; total == 0 || issued < total; ++tick) {
        // A ticket is issued whole or not at all; a stop ends the run between two.
        if (processguard::waitForStop(tick > 0 && o.every > 0 ? o.every * 1000 : 0))
            break;
        try {
            // A server that went away and came back is reached again at the next tick.
            if (!db.Connected())
                db.Open();
            TicketRequest request{o.type, o.priority, o.ip};
            request.level = o.agedEighty ? TicketPriority::AgedEighty : TicketPriority::ByLaw;
            const IssuedTicket t = issueTicket(db, request);
            ++issued;
            out << "tipo " << o.type << " senha " << t.number
                << (o.agedEighty ? " prioritária 80+"
                    : o.priority ? " prioritária"
                                 : " normal")
                << Qt::endl;
        } catch (const AppError& e) {
            // A ticket machine left running must outlast one refused ticket.
            if (o.every == 0)
                fail(QStringLiteral("%1: %2").arg(o.database, e.text()));
            anyFailed = true;
            QTextStream(stderr) << "emissor: " << o.database << ": " << e.text() << Qt::endl;
            const auto* dbe = dynamic_cast<const DbError*>(&e);
            if (dbe && dbe->connectionLost()) {
                try {
                    db.Close();
                } catch (...) {
                }
            }
        }
    }
    try {
        db.Close();
    } catch (const AppError&) {
    }
    return anyFailed ? 1 : 0;
}
