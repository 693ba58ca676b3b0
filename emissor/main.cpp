// emissor: issues numbered tickets of one queue type for today.
//
// The password never travels on the command line, where other users of the
// machine could read it: it comes from standard input (--password-stdin) or
// from the installation's instalacao.ini beside the executable.

#include "Ajuda.h"
#include "Cp1252.h"
#include "Database.h"
#include "DbError.h"
#include "Emissao.h"
#include "HiddenInput.h"
#include "InstallSettings.h"
#include "ProcessGuard.h"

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
    std::optional<int> count;
    int every = 0; // seconds; 0: all at once
    QString ip;
};

[[noreturn]] void fail(const QString& message)
{
    QTextStream(stderr) << "emissor: " << message << Qt::endl;
    std::exit(1);
}

int positiveInt(const QCommandLineParser& p, const QString& name)
{
    bool ok = false;
    const int v = p.value(name).toInt(&ok);
    if (!ok || v <= 0)
        fail(QStringLiteral("--%1 espera um número inteiro positivo, não \"%2\"").arg(name, p.value(name)));
    return v;
}

Options parse(const QCoreApplication& app)
{
    QCommandLineParser p;
    const QList<QCommandLineOption> opcoes{
        ajuda::opcaoAjuda(),
        ajuda::opcaoVersao(),
        {QStringLiteral("database"), QStringLiteral("Banco de dados (arquivo ou host/porta:caminho)."),
         QStringLiteral("conexão")},
        {QStringLiteral("user"), QStringLiteral("Usuário (padrão SYSDBA)."), QStringLiteral("usuário")},
        {QStringLiteral("password-stdin"),
         QStringLiteral("Lê a senha do usuário da primeira linha da entrada padrão; sem esta opção, "
                        "vale senha_padrao de instalacao.ini.")},
        {QStringLiteral("type"), QStringLiteral("Tipo de fila (GUICHE.GUICHE)."), QStringLiteral("número")},
        {QStringLiteral("priority"), QStringLiteral("Senha prioritária.")},
        {QStringLiteral("count"), QStringLiteral("Quantas senhas (padrão 1; com --every, sem fim)."),
         QStringLiteral("N")},
        {QStringLiteral("every"), QStringLiteral("Uma senha a cada N segundos."), QStringLiteral("segundos")},
        {QStringLiteral("ip"), QStringLiteral("Valor da coluna IP das senhas."), QStringLiteral("texto")},
    };
    p.addOptions(opcoes);
    if (!p.parse(app.arguments())) {
        const QStringList desconhecidas = p.unknownOptionNames();
        fail(desconhecidas.isEmpty()
                 ? QStringLiteral("opção sem o valor que ela espera (veja emissor --help)")
                 : QStringLiteral("opção desconhecida: %1 (veja emissor --help)").arg(desconhecidas.first()));
    }
    if (p.isSet(QStringLiteral("help"))) {
        ajuda::imprimir(ajuda::texto(
            QStringLiteral("uso: emissor --database BANCO --type N [opções]"),
            QStringLiteral("Emite senhas de hoje de um tipo de fila (tabela GUICHELISTA).\n"), opcoes,
            QStringLiteral("Arquivos:\n"
                           "  instalacao.ini na pasta do programa\n"
                           "      senha_padrao, a senha usada sem --password-stdin.\n"
                           "\n"
                           "Termina com 0 quando emitiu as senhas pedidas, com 1 numa falha.\n")));
        std::exit(0);
    }
    if (p.isSet(QStringLiteral("version"))) {
        ajuda::imprimir(ajuda::textoVersao(QStringLiteral("emissor")));
        std::exit(0);
    }
    if (!p.positionalArguments().isEmpty())
        fail(QStringLiteral("argumento inesperado: %1").arg(p.positionalArguments().first()));

    Options o;
    o.database = p.value(QStringLiteral("database"));
    if (o.database.isEmpty())
        fail(QStringLiteral("falta --database"));
    if (!p.isSet(QStringLiteral("type")))
        fail(QStringLiteral("falta --type"));
    o.type = positiveInt(p, QStringLiteral("type"));
    if (p.isSet(QStringLiteral("user")))
        o.user = p.value(QStringLiteral("user"));
    o.priority = p.isSet(QStringLiteral("priority"));
    if (p.isSet(QStringLiteral("count")))
        o.count = positiveInt(p, QStringLiteral("count"));
    if (p.isSet(QStringLiteral("every")))
        o.every = positiveInt(p, QStringLiteral("every"));
    o.ip = p.value(QStringLiteral("ip"));
    // The column keeps Windows-1252 bytes: any other character would be
    // stored as "?" without a word.
    if (cp1252::decode(cp1252::encode(o.ip)) != o.ip)
        fail(QStringLiteral("--ip tem caracteres fora do Windows-1252"));

    if (p.isSet(QStringLiteral("password-stdin"))) {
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
            const IssuedTicket t = issueTicket(db, TicketRequest{o.type, o.priority, o.ip});
            ++issued;
            out << "tipo " << o.type << " senha " << t.number << (o.priority ? " prioritária" : " normal")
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
