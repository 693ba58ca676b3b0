// fila-admin: the administrator's tool for the ticket database and the
// stations. It holds database passwords while it runs, so it never takes one
// on the command line and is kept out of core dumps and debuggers' reach.

#include "admin/Comandos.h"
#include "admin/Comum.h"
#include "base/Ajuda.h"

#include <QCoreApplication>
#include <QTextStream>

#include <sys/prctl.h>

#include <functional>
#include <map>

namespace {

const char* const kAjuda =
    "uso: fila-admin COMANDO [opções]    (fila-admin COMANDO --ajuda mostra as opções)\n"
    "     fila-admin --ajuda | --versao\n"
    "\n"
    "Administração do Controle de Fila: banco de dados, tipos de fila, usuários,\n"
    "estações, o servidor e relatórios de qualquer período.\n"
    "\n"
    "Comandos:\n"
    "  criar-banco     cria um banco novo com tabelas, geradores, gatilhos e índices\n"
    "  verificar       confere se um banco tem o que a console usa; não muda nada\n"
    "  atualizar       cria os índices recomendados e o gatilho de aviso que faltam\n"
    "  tipos           lista, adiciona, renomeia e dá apelido aos tipos de fila e\n"
    "                  guarda o limite de espera de cada um\n"
    "  usuarios        cria os papéis e os usuários de operadores e emissores,\n"
    "                  cada um só com os direitos de que precisa\n"
    "  testar-estacao  lê o config.ini de uma estação como a console e testa banco,\n"
    "                  listas e painel de chamada, dizendo como corrigir o que falha\n"
    "  testar-totem    lê o totem.conf de um totem de senhas e testa banco, direito\n"
    "                  de emitir senhas e impressora, dizendo como corrigir o que falha\n"
    "  preparar-servidor  no servidor do banco: uma estação que some no meio de uma\n"
    "                  chamada libera a senha em menos de 2 minutos\n"
    "  testar-servidor confere esse ajuste do servidor; não muda nada\n"
    "  relatorio       um dia, semana, mês ou intervalo em números: senhas, chamadas\n"
    "                  e espera por tipo e guichê, limite de espera; HTML ou CSV\n"
    "  acompanhar      a fila ao vivo numa página web: quantos esperam, a maior\n"
    "                  espera e a última chamada de cada guichê, as senhas acima do\n"
    "                  limite em destaque\n"
    "\n"
    "Senhas nunca vão na linha de comando: vêm da entrada padrão (--senha-stdin)\n"
    "ou são pedidas no terminal sem aparecer. Cada comando confere o que recebeu\n"
    "antes de tocar no banco, diz o que vai fazer e faz tudo numa só transação;\n"
    "numa falha, termina com código diferente de zero e o banco fica como estava.\n";

} // namespace

int main(int argc, char** argv)
{
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
    // Before the toolkit or the database client start any thread.
    vigiarParadas(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("fila-admin"));

    const std::map<QString, std::function<int(const QStringList&)>> comandos{
        {QStringLiteral("criar-banco"), criarBanco},
        {QStringLiteral("verificar"), verificar},
        {QStringLiteral("atualizar"), atualizar},
        {QStringLiteral("tipos"), tipos},
        {QStringLiteral("usuarios"), usuarios},
        {QStringLiteral("testar-estacao"), testarEstacao},
        {QStringLiteral("relatorio"), relatorio},
        {QStringLiteral("testar-totem"), testarTotem},
        {QStringLiteral("preparar-servidor"), prepararServidor},
        {QStringLiteral("testar-servidor"), testarServidor},
        {QStringLiteral("acompanhar"), acompanhar},
    };
    QStringList args = app.arguments().mid(1);
    const QString comando = args.isEmpty() ? QString() : args.takeFirst();
    if (comando == u"--version" || comando == u"--versao" || comando == u"-v") {
        ajuda::imprimir(ajuda::textoVersao(QStringLiteral("fila-admin")));
        return 0;
    }
    if (comando.isEmpty() || comando == u"--ajuda" || comando == u"--help" || comando == u"-h") {
        QTextStream(comando.isEmpty() ? stderr : stdout) << kAjuda;
        return comando.isEmpty() ? 1 : 0;
    }
    const auto it = comandos.find(comando);
    if (it == comandos.end()) {
        QTextStream(stderr) << "fila-admin: comando desconhecido: " << comando << " (veja fila-admin --ajuda)"
                            << Qt::endl;
        return 1;
    }
    try {
        return it->second(args);
    } catch (const AppError& e) {
        QTextStream(stderr) << "fila-admin " << comando << ": " << e.text() << Qt::endl;
    } catch (const std::exception& e) {
        QTextStream(stderr) << "fila-admin " << comando << ": " << QString::fromLocal8Bit(e.what())
                            << Qt::endl;
    }
    return 1;
}
