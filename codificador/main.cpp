// codificador: the encoded [sgbd] values of config.ini, for installers.
//
// The secrets come from standard input, one name=value per line, or are
// asked for on the terminal without echo; never from the command line, where
// other users of the machine could read them. No message ever repeats a
// value it was given.

#include "base/Ajuda.h"
#include "base/Cp1252.h"
#include "base/HiddenInput.h"
#include "base/IniFile.h"
#include "base/InstallSettings.h"
#include "base/ProcessGuard.h"
#include "codificador/Codificador.h"

#include <QFileInfo>
#include <QMap>
#include <QString>

#include <cstdio>
#include <iostream>
#include <string>

#include <unistd.h>

namespace {

// Printed to standard output for --help but to standard error after a bad argument, since standard
// output otherwise carries the [sgbd] lines.
const char* const kUsage = "uso: codificador [--cripto S|T] [--instalacao ARQUIVO]\n"
                           "     codificador --help | --version\n"
                           "\n"
                           "Lê da entrada padrão, uma por linha no formato nome=valor:\n"
                           "  chave_instalacao  a chave de instalação (ou use --instalacao)\n"
                           "  usuario           o usuário do banco de dados (obrigatório)\n"
                           "  senha             a senha desse usuário\n"
                           "  fatura            o banco de dados (obrigatório com --cripto T)\n"
                           "  chave             a chave de decodificação; sem ela uma é gerada\n"
                           "Num terminal, pergunta cada valor sem mostrar o que é digitado.\n"
                           "\n"
                           "Escreve na saída padrão, em Windows-1252, as linhas da seção [sgbd] do\n"
                           "config.ini: usuario, senha, cripto, chave e fatura.\n"
                           "  --cripto S           usuario e senha codificados (padrão)\n"
                           "  --cripto T           usuario, senha e fatura codificados\n"
                           "  --instalacao ARQUIVO lê chave_instalacao do instalacao.ini dado\n";

// Returns the exit status so that main() can report and leave in one statement. The text goes out
// as UTF-8, unlike the result, which is Windows-1252.
int fail(const QString& message)
{
    std::cerr << "codificador: " << message.toStdString() << '\n';
    return 1;
}

// These are the names accepted on piped input, and their order is the order of the questions on a
// terminal.
const QStringList kNames{QStringLiteral("chave_instalacao"), QStringLiteral("usuario"),
                         QStringLiteral("senha"), QStringLiteral("fatura"), QStringLiteral("chave")};

} // namespace

int main(int argc, char** argv)
{
    // It holds the secrets it encodes and the installation key.
    processguard::forbidCoreDumps();
    QString cripto = QStringLiteral("S");
    QString installFile;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == u"--help" || arg == u"-h") {
            std::cout << kUsage;
            return 0;
        }
        if (arg == u"--version" || arg == u"-v") {
            ajuda::imprimir(ajuda::textoVersao(QStringLiteral("codificador")));
            return 0;
        }
        if ((arg == u"--cripto" || arg == u"--instalacao") && i + 1 < argc) {
            (arg == u"--cripto" ? cripto : installFile) = QString::fromLocal8Bit(argv[++i]);
        } else if (arg.startsWith(u"--cripto=")) {
            cripto = arg.mid(9);
        } else if (arg.startsWith(u"--instalacao=")) {
            installFile = arg.mid(13);
        } else {
            // The argument itself is not shown: it may be a secret typed in the wrong place.
            std::cerr << kUsage;
            return fail(QStringLiteral("argumento %1 não reconhecido; os valores são lidos da entrada padrão")
                            .arg(i));
        }
    }
    if (cripto != u"S" && cripto != u"T")
        return fail(QStringLiteral("--cripto aceita S ou T"));

    QMap<QString, QString> given;
    if (!installFile.isEmpty()) {
        const QFileInfo info(installFile);
        if (!info.isFile())
            return fail(QStringLiteral("o arquivo de instalação %1 não existe").arg(installFile));
        const IniFile ini(info.absolutePath(), info.fileName());
        if (const QString problem = ini.problem(); !problem.isEmpty())
            return fail(problem);
        given.insert(QStringLiteral("chave_instalacao"),
                     ini.ReadString(QString::fromLatin1(InstallSettings::Section),
                                    QStringLiteral("chave_instalacao"), QString()));
    }

    if (isatty(STDIN_FILENO)) {
        for (const QString& name : kNames) {
            if (given.contains(name))
                continue;
            QString prompt = name;
            if (name == u"fatura" && cripto == u"S")
                prompt += QStringLiteral(" (vazio: nenhuma)");
            if (name == u"chave")
                prompt += QStringLiteral(" (vazio: gerar)");
            given.insert(name, askHidden(prompt + QStringLiteral(": ")));
        }
    } else {
        QString line;
        int lineNo = 0;
        while (readInputLine(&line)) {
            ++lineNo;
            if (line.trimmed().isEmpty())
                continue;
            const qsizetype eq = line.indexOf(u'=');
            const QString name = eq < 0 ? QString() : line.left(eq).trimmed();
            if (eq < 0 || !kNames.contains(name))
                return fail(QStringLiteral("linha %1 da entrada: esperado nome=valor, com nome entre %2")
                                .arg(lineNo)
                                .arg(kNames.join(QStringLiteral(", "))));
            if (given.contains(name))
                return fail(QStringLiteral("\"%1\" dado mais de uma vez").arg(name));
            given.insert(name, line.mid(eq + 1));
        }
    }

    const QString installationKey = given.value(QStringLiteral("chave_instalacao"));
    const QString usuario = given.value(QStringLiteral("usuario"));
    const QString senha = given.value(QStringLiteral("senha"));
    const QString fatura = given.value(QStringLiteral("fatura"));
    QString chave = given.value(QStringLiteral("chave"));

    if (installationKey.isEmpty())
        return fail(QStringLiteral("falta a chave de instalação (chave_instalacao)"));
    // The console reads the key back from instalacao.ini; one the reader would
    // change (edge blanks, quotes around it) decodes nothing there.
    if (installFile.isEmpty()) {
        const QByteArray keyBytes = cp1252::encode(installationKey);
        if (cp1252::decode(keyBytes) != installationKey ||
            !codificador::iniCarries(keyBytes, IniFile::MaxValueLength))
            return fail(
                QStringLiteral("o valor de \"chave_instalacao\" não seria lido do instalacao.ini como foi "
                               "dado (brancos nas pontas, aspas em volta, caracteres fora do "
                               "Windows-1252 ou mais de %1 caracteres)")
                    .arg(IniFile::MaxValueLength));
    }
    // The console decodes nothing when "usuario" is empty.
    if (usuario.isEmpty())
        return fail(QStringLiteral("falta o usuário (usuario)"));
    if (cripto == u"T" && fatura.isEmpty())
        return fail(QStringLiteral("--cripto T codifica o banco de dados: falta \"fatura\""));

    const QString valueNames[] = {QStringLiteral("usuario"), QStringLiteral("senha"),
                                  QStringLiteral("fatura")};
    for (const QString& name : valueNames)
        if (given.value(name).size() > codificador::MaxLength)
            return fail(codificador::describe(name, {QByteArray(), codificador::Problem::TooLong, -1}));

    QStringList toEncode{usuario, senha};
    if (cripto == u"T")
        toEncode << fatura;

    if (chave.isEmpty()) {
        qsizetype failed = -1;
        chave = codificador::generateKey(installationKey, toEncode, *QRandomGenerator::system(), &failed);
        if (chave.isEmpty()) {
            if (failed >= 0)
                return fail(
                    QStringLiteral("o valor de \"%1\" tem um caractere que nenhuma chave de decodificação "
                                   "permite codificar")
                        .arg(valueNames[failed]));
            return fail(
                QStringLiteral("nenhuma chave de decodificação gerada permite codificar estes valores "
                               "juntos; informe uma em \"chave\""));
        }
    }

    const codificador::Encoded encChave = codificador::encode(chave, installationKey);
    if (!encChave.ok())
        return fail(codificador::describe(QStringLiteral("chave"), encChave) +
                    QStringLiteral(" (codificada com a chave de instalação)"));
    const codificador::Encoded encUsuario = codificador::encode(usuario, chave);
    if (!encUsuario.ok())
        return fail(codificador::describe(QStringLiteral("usuario"), encUsuario));
    const codificador::Encoded encSenha = codificador::encode(senha, chave);
    if (!encSenha.ok())
        return fail(codificador::describe(QStringLiteral("senha"), encSenha));
    codificador::Encoded encFatura;
    if (!fatura.isEmpty()) {
        encFatura = cripto == u"T" ? codificador::encode(fatura, chave) : codificador::asWritten(fatura);
        if (!encFatura.ok())
            return fail(codificador::describe(QStringLiteral("fatura"), encFatura));
    }

    QByteArray out = "[sgbd]\r\n";
    auto line = [&](const char* name, const QByteArray& value) { out += name + ('=' + value) + "\r\n"; };
    line("usuario", encUsuario.bytes);
    line("senha", encSenha.bytes);
    line("cripto", cripto.toLatin1());
    line("chave", encChave.bytes);
    if (!fatura.isEmpty())
        line("fatura", encFatura.bytes);
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stdout) != size_t(out.size()) ||
        std::fflush(stdout) != 0)
        return fail(QStringLiteral("não foi possível escrever na saída padrão"));
    return 0;
}
