// testar-estacao: a station's setup tried as its console would try it, one
// line per check, each failure with its fix. It reads the station's files
// with the console's own code and changes nothing: the database sees only
// reads and a rolled-back update of no row, the call panel a connection that
// closes without a call.

#include "admin/Comandos.h"
#include "admin/Comum.h"

#include "base/AppPaths.h"
#include "base/Conversions.h"
#include "base/FileAccess.h"
#include "base/IniFile.h"
#include "base/InstallSettings.h"
#include "data/MoxArquivos.h"
#include "data/QueueLists.h"
#include "data/fb/DbError.h"
#include "data/fb/FbClient.h"
#include "data/fb/Statement.h"
#include "panel/ClientSocket.h"
#include "ui/Prompts.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTimer>

namespace {

const char* const kAjuda = "uso: fila-admin testar-estacao PASTA [--chave-stdin] [--espera SEGUNDOS]\n"
                           "\n"
                           "Testa a estação instalada em PASTA (a pasta do executável MOX, com config.ini\n"
                           "e instalacao.ini) lendo os arquivos como a console lê: credenciais em texto\n"
                           "ou codificadas (cripto S ou T). Conecta ao banco, abre as listas da console,\n"
                           "confere o direito de chamar (sem mudar nenhuma senha), abre uma conexão com o\n"
                           "painel de chamada sem enviar chamada e procura a figura do topo da janela\n"
                           "(PASTA/figuras/BarraPrincipal.bmp, com PASTA como pasta de trabalho).\n"
                           "Diz também se a estação atende por prioridade ([chamador] prioridade=S)\n"
                           "e se o banco tem o que isso pede.\n"
                           "Uma linha por teste, com a correção do que falhou. Saída: 0 quando tudo\n"
                           "funciona, 2 quando algum teste falha, 1 quando não foi possível testar.\n"
                           "  --chave-stdin       a chave de decodificação, quando o config.ini não a\n"
                           "                      traz, vem da primeira linha da entrada padrão (sem esta\n"
                           "                      opção, é pedida no terminal sem aparecer)\n"
                           "  --espera SEGUNDOS   quanto esperar pelo painel de chamada (padrão 5)\n"
                           "\n";

// What the console shows in boxes is collected here; the key it would ask
// for is read as a secret.
class PromptsDoTeste : public Prompts {
public:
    // Segredos gets the option's name because its error tells the user what to pass when there is
    // no terminal.
    explicit PromptsDoTeste(bool daEntrada) : m_segredos(daEntrada, QStringLiteral("--chave-stdin")) {}
    // Both kinds of box are stored as text, so console code that would stop and wait for a click
    // runs through without a window.
    void errorBox(const QString& text) override { erros << text; }
    void messageBox(const QString& text) override { erros << text; }
    // A key that cannot be read is not thrown from here, since the caller is the console's own
    // loading code. The reason stays in semChave, an empty key is returned, and testarBanco
    // reports the failure afterwards.
    QString askKey() override
    {
        pediuChave = true;
        try {
            return m_segredos.ler(QStringLiteral("chave de decodificação (a console a pede na partida)"));
        } catch (const Falha& e) {
            semChave = e.text();
            return QString();
        }
    }
    QStringList erros;
    bool pediuChave = false;
    QString semChave;

private:
    Segredos m_segredos;
};

bool legivelPorOutros(const QString& arquivo)
{
    // True for a file of mode 0644, false for 0640. Only the file's own bits are looked at, not
    // those of the folders above it.
    return QFileInfo(arquivo).permissions() & QFileDevice::ReadOther;
}

// The fix for a refusal of the server, from its status codes.
QString correcaoDoBanco(const AppError& e)
{
    // An error raised on this side has no status codes, so there is nothing to choose a remedy by
    // and the message has to speak for itself.
    const auto* d = dynamic_cast<const DbError*>(&e);
    if (!d)
        return QStringLiteral("veja a mensagem acima");
    // An error of the server can carry several codes at once, and the first test that matches
    // decides the advice. Moving a test changes which remedy is shown for such an error.
    if (d->has(335544472L)) // isc_login
        return QStringLiteral(
            "confira usuario e senha em [sgbd] (se codificados, a chave e o chave_instalacao do "
            "instalacao.ini); usuários novos: fila-admin usuarios --operador NOME");
    if (d->has(335544721L)) // isc_network_error
        return QStringLiteral(
            "confira o servidor e a porta em \"fatura\", se o Firebird está no ar e se o firewall "
            "libera a porta");
    if (d->has(335544344L) || d->has(335544734L)) // isc_io_error, isc_io_open_err
        return QStringLiteral("confira o caminho do banco em \"fatura\": é o caminho do arquivo no servidor");
    if (d->has(335544352L)) // isc_no_priv
        return QStringLiteral(
            "dê ao usuário os direitos de operador: fila-admin usuarios --operador NOME (num "
            "usuário novo) ou GRANT direto ao usuário");
    if (d->has(335544580L)) // isc_dsql_relation_err
        return QStringLiteral("o banco não tem as tabelas da fila: fila-admin verificar mostra o que falta");
    return QStringLiteral("veja a mensagem do servidor acima");
}

// Tries one connection to the call panel and reports exactly one line, whichever way it ends. The
// port and address are checked first; then the socket's signals, or the time limit, end a local
// event loop, and conectou and erro hold the outcome.
void testarPainel(Relato& r, const IniFile& config, int esperaMs)
{
    const QString chamador = QStringLiteral("chamador");
    ClientSocket socket;
    try {
        // A missing entry takes the default 2411, while one that is not a number throws and is
        // reported here. The range is checked further down.
        socket.Port = StrToInt(config.ReadString(chamador, QStringLiteral("porta"), QStringLiteral("2411")));
    } catch (const AppError& e) {
        r.falha(QStringLiteral("painel"),
                QStringLiteral("a porta do painel não é um número: %1").arg(e.text()),
                QStringLiteral("escreva em [chamador] porta=N, a porta em que o painel escuta"));
        return;
    }
    socket.Address = config.ReadString(chamador, QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QString onde = QStringLiteral("%1:%2").arg(socket.Address).arg(socket.Port);
    // Declared after socket and therefore destroyed before it. As the loop is the context of both
    // connections, they end with it, and a late signal cannot reach handlers that refer to
    // variables already gone.
    QEventLoop loop;
    bool conectou = false;
    // Starts as the text for silence, so running out of time needs no handler of its own.
    QString erro = QStringLiteral("sem resposta em %1 s").arg(esperaMs / 1000);
    QObject::connect(&socket, &ClientSocket::Connected, &loop, [&] {
        conectou = true;
        loop.quit();
    });
    // What failed in plain words; the socket codes are the console's reports'.
    QObject::connect(&socket, &ClientSocket::Error, &loop, [&](int code, const QString&) {
        // These are Winsock error numbers: 10061 refused, 10060 timed out, 10051 and 10065 network
        // or host unreachable, 10054 and 10053 connection reset or aborted.
        switch (code) {
        case 10061:
            erro = QStringLiteral("o painel recusou a conexão (porta %1 fechada?)").arg(socket.Port);
            break;
        case 10060:
            // This is the socket's own limit, which may run out before the wait chosen with
            // --espera, so the message gives that time and not esperaMs.
            erro = QStringLiteral("sem resposta em %1 s").arg(ClientSocket::ConnectTimeoutMs / 1000);
            break;
        case 10051:
        case 10065:
            erro = QStringLiteral("a rede não chega ao PC do painel");
            break;
        case 10054:
        case 10053:
            erro = QStringLiteral("o painel fechou a conexão ao aceitá-la");
            break;
        case -1:
            erro = QStringLiteral("[chamador] ip está vazio");
            break;
        default:
            erro = QStringLiteral("falha de rede (código %1)").arg(code);
        }
        loop.quit();
    });
    QHostAddress numeric;
    // Checked before opening, so a host name, an IPv6 address such as ::1 or a port such as 70000
    // gets a message about the setting and not a network error.
    if (!numeric.setAddress(socket.Address) || numeric.protocol() != QAbstractSocket::IPv4Protocol ||
        socket.Port < 1 || socket.Port > 65535) {
        r.falha(QStringLiteral("painel"),
                QStringLiteral(
                    "o endereço \"%1\" com a porta %2 não é um endereço IPv4 numérico e uma porta válida")
                    .arg(socket.Address)
                    .arg(socket.Port),
                QStringLiteral(
                    "escreva em [chamador] ip= o endereço IPv4 numérico do PC do painel (nunca um nome) "
                    "e porta= de 1 a 65535"));
        return;
    }
    try {
        socket.Open();
    } catch (const AppError& e) {
        r.falha(QStringLiteral("painel"), e.text(),
                QStringLiteral(
                    "escreva em [chamador] ip= o endereço IPv4 numérico do PC do painel (nunca um nome) "
                    "e porta= de 1 a 65535"));
        return;
    }
    // The loop ends at whichever comes first: the connection, an error or this timer. With the
    // loop as its context, a timer still pending is dropped when the function returns.
    QTimer::singleShot(esperaMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Closed before reporting in every case, so an attempt still under way is given up and a panel
    // that accepted is let go at once.
    socket.Close();
    if (conectou)
        r.ok(QStringLiteral("painel"),
             QStringLiteral("o painel de chamada aceita conexão em %1 (nenhuma chamada "
                            "enviada)")
                 .arg(onde));
    else
        r.falha(QStringLiteral("painel"),
                QStringLiteral("o painel de chamada não responde em %1: %2").arg(onde, erro),
                QStringLiteral(
                    "inicie o painel nesse PC (painel --port %1), libere a porta no firewall, ou corrija "
                    "ip e porta em [chamador]")
                    .arg(socket.Port));
}

void testarBanco(Relato& r, TMoxDados& dados, const IniFile& config, const PromptsDoTeste& caixas)
{
    Database& db = *dados.Fatura;
    if (!caixas.semChave.isEmpty())
        r.falha(QStringLiteral("chave"),
                QStringLiteral("o config.ini não traz a chave e a console a pede na partida; %1")
                    .arg(caixas.semChave),
                QStringLiteral("dê a chave na entrada padrão com --chave-stdin, ou rode num terminal"));
    if (!db.Connected()) {
        // A later data access tries again, as in the console; this time the
        // server's codes come with the error.
        try {
            db.Open();
        } catch (const AppError& e) {
            r.falha(
                QStringLiteral("banco"),
                QStringLiteral("%1 não conecta: %2")
                    .arg(db.DatabaseName, explicar(e, db.DatabaseName, db.Params.value(0).section(u'=', 1),
                                                   OndeSeDiz::configuracao)),
                correcaoDoBanco(e));
            return;
        }
    }
    const QString usuario = db.Params.value(0).section(u'=', 1);
    r.ok(QStringLiteral("banco"), QStringLiteral("conectado a %1 como %2").arg(db.DatabaseName, usuario));

    QueueLists listas;
    listas.bind(&dados);
    const QString selecao =
        config.ReadString(QStringLiteral("chamador"), QStringLiteral("guicheselecao"), QStringLiteral("0"));
    try {
        dbwork::sync(listas.openQueueTypes());
        dbwork::sync(listas.rebuildDayConditions(config, selecao, QDate::currentDate()));
        listas.JACHAMADOS->Open();
        int contagem[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            DataSet* lista = i == 0 ? listas.GUICHE : listas.JACHAMADOS;
            while (!lista->allFetched())
                lista->fetchMore(500);
            contagem[i] = lista->fetchedCount();
        }
        r.ok(QStringLiteral("listas"), QStringLiteral("%1 tipo(s) de fila; hoje, %2 senha(s) na fila e %3 já "
                                                      "chamada(s) para esta estação")
                                           .arg(listas.Lista->fetchedCount())
                                           .arg(contagem[0])
                                           .arg(contagem[1]));
        // Priority service is the station's own setting; what it needs of
        // the database is said here, and so is how to turn it on.
        if (!QueueLists::prioritySetting(config))
            r.ok(QStringLiteral("prioridade"),
                 QStringLiteral(
                     "a lista segue a hora de emissão; para chamar antes as senhas prioritárias "
                     "(80 anos ou mais primeiro), escreva prioridade=S em [chamador] do config.ini"));
        else if (!listas.priorityLevels())
            r.aviso(QStringLiteral("prioridade"),
                    QStringLiteral("a estação atende por prioridade, mas o banco não guarda o nível da senha "
                                   "(GUICHELISTA.NIVEL_PRIORIDADE): 80 anos ou mais conta como as outras "
                                   "prioritárias e a lista é ordenada a cada leitura; fila-admin atualizar "
                                   "acrescenta o que falta"));
        else if (!listas.priorityIndexed())
            r.aviso(QStringLiteral("prioridade"),
                    QStringLiteral("a estação atende por prioridade, mas faltam os índices "
                                   "GUICHELISTA_LISTA_PRIOR e GUICHELISTA_LISTA_TIPO_PRIOR: a lista é "
                                   "ordenada a cada leitura; fila-admin atualizar os cria"));
        else
            r.ok(QStringLiteral("prioridade"),
                 QStringLiteral("a estação atende por prioridade: 80 anos ou mais, depois as outras "
                                "prioritárias, depois as demais, cada grupo pela hora de emissão"));
        if (listas.Lista->fetchedCount() == 0)
            r.falha(QStringLiteral("tipos"),
                    QStringLiteral("a tabela GUICHE não tem tipos de fila: as listas ficam vazias"),
                    QStringLiteral("fila-admin tipos adicionar --numero N --nome NOME --apelido APE"));
    } catch (const AppError& e) {
        r.falha(QStringLiteral("listas"),
                QStringLiteral("as listas da console não abrem: %1")
                    .arg(explicar(e, db.DatabaseName, usuario, OndeSeDiz::configuracao)),
                correcaoDoBanco(e));
        return;
    }

    if (selecao != u"0") {
        bool achou = false;
        for (int i = 0; i < listas.Lista->fetchedCount(); ++i)
            achou = achou || listas.Lista->valueAt(i, 0).toString() == selecao.trimmed();
        if (!achou)
            r.aviso(QStringLiteral("tipos"),
                    QStringLiteral("guicheselecao=%1 não é o INDICE de nenhum tipo de fila "
                                   "cadastrado; com filtroguiche=S a lista fica vazia")
                        .arg(selecao));
    }

    // The call writes these three columns; an update of no row checks the
    // right and fires nothing, and is rolled back besides.
    Transaction tr(&db);
    try {
        executar(db, tr,
                 QStringLiteral("UPDATE GUICHELISTA SET STATUS = STATUS, DATAUSER2 = DATAUSER2, "
                                "NR_GUICHE_CHAMOU = NR_GUICHE_CHAMOU WHERE 1 = 0"));
        tr.Rollback();
        r.ok(QStringLiteral("chamar"),
             QStringLiteral("%1 pode gravar a chamada (STATUS, DATAUSER2, NR_GUICHE_CHAMOU)").arg(usuario));
    } catch (const AppError& e) {
        try {
            tr.Rollback();
        } catch (...) {
        }
        r.falha(QStringLiteral("chamar"),
                QStringLiteral("%1 não pode gravar a chamada: %2")
                    .arg(usuario, explicar(e, db.DatabaseName, usuario, OndeSeDiz::configuracao)),
                correcaoDoBanco(e));
    }
}

} // namespace

int testarEstacao(const QStringList& args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("chave-stdin"), QString()});
    p.addOption({QStringLiteral("espera"), QString(), QStringLiteral("segundos")});
    analisar(p, args, QString::fromUtf8(kAjuda), false);
    if (p.positionalArguments().size() != 1)
        throw Falha(QStringLiteral("diga a pasta da estação, uma só (veja --ajuda)"));
    const QString pasta = QDir(p.positionalArguments().first()).absolutePath();
    if (!QFileInfo(pasta).isDir())
        throw Falha(QStringLiteral("a pasta %1 não existe").arg(pasta));
    int esperaMs = 5000;
    if (p.isSet(QStringLiteral("espera"))) {
        bool ok = false;
        const int s = p.value(QStringLiteral("espera")).toInt(&ok);
        if (!ok || s <= 0 || s > 600)
            throw Falha(QStringLiteral("--espera espera de 1 a 600 segundos"));
        esperaMs = s * 1000;
    }
    dizer(QStringLiteral("Testando a estação em %1 (nada será alterado).").arg(pasta));

    // The console finds its files beside its executable and the banner from
    // its working folder: both are the station's folder here.
    paths::setExecutableFolder(pasta);
    paths::setCurrentFolder(pasta);
    Relato r;
    const IniFile config(pasta, QStringLiteral("config.ini"));
    const bool temConfig = paths::fileExists(pasta, QStringLiteral("CONFIG.INI"));
    const QString sgbd = QStringLiteral("sgbd");

    // A file this user may not read, or one holding a NUL, leaves nothing to
    // test: the console says only that, and so does this.
    const QString arquivo = config.fileName();
    const fileaccess::Unreadable ilegivel =
        temConfig ? fileaccess::unreadable(arquivo) : fileaccess::Unreadable{};
    const QString nulo = temConfig && ilegivel.isEmpty() ? config.problem() : QString();
    if (!ilegivel.isEmpty()) {
        r.falha(QStringLiteral("config.ini"), ilegivel.what,
                ilegivel.fix.isEmpty() ? QStringLiteral("dê leitura a esse usuário") : ilegivel.fix);
    } else if (!nulo.isEmpty()) {
        r.falha(QStringLiteral("config.ini"), nulo,
                QStringLiteral("grave o arquivo de novo sem o byte nulo"));
    }
    if (!ilegivel.isEmpty() || !nulo.isEmpty()) {
        dizer(QStringLiteral("Banco e painel não foram testados: o config.ini não pôde ser lido."));
        dizer(QStringLiteral("%1 teste(s) falharam.").arg(r.falhas()));
        return 2;
    }

    const QString cripto = config.ReadString(sgbd, QStringLiteral("cripto"), QString());
    const QString usuario = config.ReadString(sgbd, QStringLiteral("usuario"), QString());
    const bool codificado = !usuario.isEmpty() && (cripto == u"S" || cripto == u"T");

    if (!temConfig) {
        r.falha(
            QStringLiteral("config.ini"),
            QStringLiteral("não há config.ini em %1: a console usaria "
                           "C:\\SGBD\\FATURA.FDB como SYSDBA")
                .arg(pasta),
            QStringLiteral(
                "crie config.ini com [sgbd] usuario, senha, fatura e [chamador] porta, ip, "
                "guicheselecao, guiche (veja /usr/share/doc/controle-fila-ferramentas/administracao.md)"));
    } else {
        r.ok(QStringLiteral("config.ini"),
             QStringLiteral("%1 lido; credenciais %2")
                 .arg(arquivo, codificado ? QStringLiteral("codificadas (cripto=%1)").arg(cripto)
                                          : QStringLiteral("em texto")));
        if (legivelPorOutros(arquivo))
            r.aviso(QStringLiteral("config.ini"),
                    QStringLiteral("qualquer usuário do PC pode ler %1").arg(arquivo));
        if (config.ReadString(sgbd, QStringLiteral("fatura"), QString()).isEmpty())
            r.falha(QStringLiteral("config.ini"),
                    QStringLiteral("[sgbd] não traz \"fatura\", o banco de dados"),
                    QStringLiteral("escreva em [sgbd] fatura=servidor/3050:/caminho/fila.fdb"));
    }

    const QString instalacao = paths::findFile(pasta, QString::fromLatin1(InstallSettings::FileName));
    const InstallSettings inst = InstallSettings::load();
    const bool precisaChave =
        codificado && !config.ReadString(sgbd, QStringLiteral("chave"), QString()).isEmpty();
    if (QFileInfo::exists(instalacao)) {
        if (legivelPorOutros(instalacao))
            r.aviso(QStringLiteral("instalacao.ini"),
                    QStringLiteral("qualquer usuário do PC pode ler %1; deixe-o 0600 (ou 0640 ao grupo dos "
                                   "operadores)")
                        .arg(instalacao));
    }
    const fileaccess::Unreadable instalacaoIlegivel = fileaccess::unreadable(instalacao);
    if (precisaChave && !instalacaoIlegivel.isEmpty())
        r.falha(QStringLiteral("instalacao.ini"), instalacaoIlegivel.what,
                instalacaoIlegivel.fix.isEmpty() ? QStringLiteral("dê leitura a esse usuário")
                                                 : instalacaoIlegivel.fix);
    else if (precisaChave && inst.installationKey.isEmpty())
        r.falha(
            QStringLiteral("instalacao.ini"),
            QStringLiteral("as credenciais estão codificadas com \"chave\", mas %1 não traz chave_instalacao")
                .arg(instalacao),
            QStringLiteral("escreva em %1, seção [instalacao], a chave_instalacao usada no codificador")
                .arg(instalacao));

    if (temConfig) {
        PromptsDoTeste caixas(p.isSet(QStringLiteral("chave-stdin")));
        setPrompts(&caixas);
        TMoxDados::setKeySource([] { return prompts().askKey(); });
        try {
            TMoxDados dados;
            testarBanco(r, dados, config, caixas);
        } catch (const AppError& e) {
            // The client library itself is missing: the console ends there too.
            r.falha(QStringLiteral("banco"), e.text(),
                    QStringLiteral("instale a biblioteca cliente (libfbclient2)"));
        }
        setPrompts(nullptr);
    }

    testarPainel(r, config, esperaMs);

    const QString figura = paths::resolveRelative(QStringLiteral("figuras\\BarraPrincipal.bmp"));
    if (QFileInfo(figura).isFile() && QFileInfo(figura).isReadable())
        r.ok(QStringLiteral("figura"), QStringLiteral("%1 existe").arg(figura));
    else
        r.falha(QStringLiteral("figura"),
                QStringLiteral("não há %1: a console mostra um erro ao abrir").arg(figura),
                QStringLiteral(
                    "copie BarraPrincipal.bmp para %1/figuras/ e inicie a console com %1 como pasta de "
                    "trabalho")
                    .arg(pasta));

    dizer(r.falhas() == 0 ? QStringLiteral("A estação está pronta.")
                          : QStringLiteral("%1 teste(s) falharam.").arg(r.falhas()));
    return r.falhas() == 0 ? 0 : 2;
}
