#include "admin/Comum.h"

#include "base/FileAccess.h"
#include "base/HiddenInput.h"
#include "base/ProcessGuard.h"
#include "data/fb/DbError.h"
#include "data/fb/ServerAddress.h"
#include "data/fb/Statement.h"

#include <QRegularExpression>
#include <QTextStream>

#include <atomic>
#include <cerrno>
#include <thread>

#include <unistd.h>

namespace {

std::atomic<bool> g_tratadas{false};
std::atomic<int> g_parada{0};

} // namespace

void vigiarParadas(const QString& comando)
{
    processguard::holdStopSignals();
    const QByteArray aviso =
        QStringLiteral(
            "fila-admin %1: interrompido; o que ainda não tinha sido confirmado não foi gravado.\n")
            .arg(comando)
            .toUtf8();
    std::thread([aviso] {
        for (;;) {
            const int sinal = processguard::waitForStop(-1);
            if (sinal == 0)
                continue;
            if (g_tratadas.load()) {
                g_parada = sinal;
                continue;
            }
            restoreTerminal();
            // An interrupted prompt leaves the cursor after it.
            (void)!write(STDERR_FILENO, "\n", 1);
            (void)!write(STDERR_FILENO, aviso.constData(), size_t(aviso.size()));
            _exit(128 + sinal);
        }
    }).detach();
}

void tratarParadas()
{
    g_tratadas = true;
}

int paradaPedida()
{
    return g_parada.load();
}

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

namespace {

// The file's path on the server, from a name such as host/port:path.
QString caminhoNoServidor(const QString& banco)
{
    const ServerAddress a = ServerAddress::parse(banco);
    return a.path.isEmpty() ? banco : a.path;
}

QString servidorDe(const QString& banco)
{
    const ServerAddress a = ServerAddress::parse(banco);
    if (!a.tcp || a.host.isEmpty())
        return QStringLiteral("neste computador");
    return QStringLiteral("em %1, porta %2").arg(a.host, a.service);
}

// The operating system's error the server met. A server reached over the
// network sends it as its text only (the client could not read another
// system's numbers), in the C library's words: those are matched here.
int erroDoSistema(const DbError& d)
{
    if (d.systemError() != 0)
        return d.systemError();
    const QString ultima = d.text().section(u'\n', -1).trimmed();
    static const std::pair<const char*, int> textos[] = {
        {"File exists", EEXIST},
        {"No such file or directory", ENOENT},
        {"Permission denied", EACCES},
        {"Operation not permitted", EPERM},
        {"No space left on device", ENOSPC},
        {"Read-only file system", EROFS},
        {"Is a directory", EISDIR},
        {"Not a directory", ENOTDIR},
    };
    for (const auto& [texto, erro] : textos)
        if (ultima.compare(QLatin1String(texto), Qt::CaseInsensitive) == 0)
            return erro;
    return 0;
}

// The client's network error says little: the server's port is asked
// again, briefly, for what the administrator can act on.
QString semServidor(const QString& banco, const OndeSeDiz& onde)
{
    const ServerAddress a = ServerAddress::parse(banco);
    const QString servidor = servidorDe(banco);
    const QString confira =
        QStringLiteral("Confira o servidor e a porta em %1, se o Firebird está no ar nele (systemctl "
                       "status firebird3.0) e se o firewall libera a porta.")
            .arg(onde.banco);
    switch (a.tcp ? a.probe(1500) : ServerAddress::Reach::NotTcp) {
    case ServerAddress::Reach::Unknown:
        return QStringLiteral("o nome do servidor \"%1\" não foi encontrado: confira o nome em %2, ou use o "
                              "endereço IP do servidor.")
            .arg(a.host, onde.banco);
    case ServerAddress::Reach::Refused:
        return QStringLiteral("nada atende %1: o Firebird não está no ar nessa porta, ou a rede não chega ao "
                              "servidor. %2")
            .arg(servidor, confira);
    default:
        return QStringLiteral("o servidor de banco de dados não responde %1. %2").arg(servidor, confira);
    }
}

QString problemaDoArquivo(const DbError& d, const QString& banco, const OndeSeDiz& onde)
{
    const QString arquivo = caminhoNoServidor(banco);
    const bool criando = d.has(335544733L); // isc_io_create_err
    switch (erroDoSistema(d)) {
    case EEXIST:
        return QStringLiteral("o arquivo %1 já existe no servidor; criar-banco nunca escreve sobre um banco. "
                              "Escolha outro "
                              "nome, ou, se esse arquivo não serve (fila-admin verificar mostra o que ele "
                              "tem), apague-o "
                              "no servidor.")
            .arg(arquivo);
    case ENOENT:
        return criando
                   ? QStringLiteral("a pasta de %1 não existe no servidor: crie-a, dê-a ao usuário firebird "
                                    "(sudo chown firebird: PASTA) ou corrija o caminho em %2.")
                         .arg(arquivo, onde.banco)
                   : QStringLiteral("o arquivo %1 não existe no servidor: confira o caminho em %2 (é o "
                                    "caminho no servidor, não nesta máquina).")
                         .arg(arquivo, onde.banco);
    case EACCES:
    case EPERM:
        return QStringLiteral("o servidor Firebird não tem permissão para %1 %2: dê a pasta ao usuário "
                              "firebird (sudo chown firebird: PASTA) ou use uma pasta dele, como "
                              "/var/lib/firebird/3.0/data.")
            .arg(criando ? QStringLiteral("criar") : QStringLiteral("abrir"), arquivo);
    case 0:
        return {};
    default:
        return QStringLiteral("o servidor não conseguiu %1 %2: %3.")
            .arg(criando ? QStringLiteral("criar") : QStringLiteral("abrir"), arquivo,
                 fileaccess::systemErrorText(erroDoSistema(d)));
    }
}

} // namespace

const OndeSeDiz OndeSeDiz::linhaDeComando{QStringLiteral("--banco"),
                                          QStringLiteral("a linha dada a --senha-stdin, ou a digitada")};
const OndeSeDiz OndeSeDiz::configuracao{QStringLiteral("\"fatura\" de [sgbd]"),
                                        QStringLiteral("\"senha\" de [sgbd]")};

QString explicar(const AppError& e, const QString& banco, const QString& usuario, const OndeSeDiz& onde)
{
    const auto* d = dynamic_cast<const DbError*>(&e);
    if (!d)
        return e.text();
    QString explicacao;
    if (d->has(335544472L)) // isc_login
        explicacao =
            QStringLiteral("o servidor recusou o usuário %1 com essa senha. Confira a senha (%2) e se "
                           "o usuário existe nesse servidor; a senha de SYSDBA é a escolhida na "
                           "instalação do Firebird.")
                .arg(usuario, onde.senha);
    else if (d->has(335544721L) || d->has(335544722L)) // isc_network_error, isc_net_connect_err
        explicacao = semServidor(banco, onde);
    else if (d->has(335544344L) || d->has(335544733L) || d->has(335544734L)) // isc_io_error, create, open
        explicacao = problemaDoArquivo(*d, banco, onde);
    else if (d->has(335544352L)) // isc_no_priv
        explicacao = QStringLiteral("o servidor negou ao usuário %1 o direito de fazer isso neste banco.")
                         .arg(usuario);
    else if (d->connectionLost())
        explicacao = QStringLiteral("a conexão com o servidor caiu no meio do trabalho; o que não foi "
                                    "confirmado foi desfeito pelo servidor. Tente de novo.");
    if (explicacao.isEmpty())
        return e.text();
    return explicacao + QStringLiteral("\nTexto original: ") + e.text();
}

QString explicar(const AppError& e, const Conexao& c)
{
    return explicar(e, c.banco, c.usuario, OndeSeDiz::linhaDeComando);
}

std::unique_ptr<Database> conectar(const Conexao& c, const QString& senha)
{
    auto db = std::make_unique<Database>();
    db->DatabaseName = c.banco;
    db->Params = {QStringLiteral("user_name=") + c.usuario, QStringLiteral("password=") + senha};
    try {
        db->Open();
    } catch (const AppError& e) {
        throw Falha(QStringLiteral("não foi possível conectar a %1 como %2: %3")
                        .arg(c.banco, c.usuario, explicar(e, c)));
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
