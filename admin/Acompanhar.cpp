// acompanhar: the reception manager's live view, a web page that follows the
// database as the stations do and shows the queues as they are now.

#include "admin/Comandos.h"
#include "admin/Comum.h"

#include "admin/QuadroAoVivo.h"
#include "admin/ServidorAoVivo.h"
#include "data/QueueFollower.h"
#include "data/fb/DbError.h"
#include "data/fb/DbWorker.h"
#include "data/fb/Task.h"
#include "data/fb/WallClock.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QTextStream>
#include <QTimer>

#include <cstdio>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kAjuda = "uso: fila-admin acompanhar --banco NOME [--usuario U] [--senha-stdin]\n"
                           "         [--endereco ENDERECO] [--porta N] [--chave-arquivo ARQUIVO]\n"
                           "         [--a-cada SEGUNDOS]\n"
                           "\n"
                           "A fila ao vivo, para quem coordena a recepção: uma página web com, por tipo de\n"
                           "fila, quantas senhas esperam e a maior espera agora; por guichê, a última\n"
                           "chamada e a hora; e as senhas que já passaram do limite de espera do seu tipo\n"
                           "(fila-admin tipos limite), em destaque. A página se atualiza sozinha a cada\n"
                           "senha emitida ou chamada e a cada poucos segundos; sem o banco, ela diz desde\n"
                           "quando está sem conexão. Roda até ser interrompida (Ctrl+C ou SIGTERM).\n"
                           "  --endereco ENDERECO  onde ouvir (padrão 127.0.0.1: só este computador). A\n"
                           "                       página mostra as esperas das pessoas: em outro endereço\n"
                           "                       (0.0.0.0 são todas as redes) é preciso --chave-arquivo\n"
                           "  --porta N            a porta TCP (padrão 8081; 0: uma livre, dita ao iniciar)\n"
                           "  --chave-arquivo ARQUIVO\n"
                           "                       a chave de acesso, na primeira linha do arquivo, de 12\n"
                           "                       caracteres ou mais; o arquivo só pode ser lido pelo dono\n"
                           "                       (chmod 600). Quem abre a página digita a chave uma vez;\n"
                           "                       um programa a manda como senha de HTTP basic. Cinco\n"
                           "                       chaves erradas de um endereço o fazem esperar um minuto\n"
                           "  --a-cada SEGUNDOS    relê o banco também a esse intervalo (padrão 15), para\n"
                           "                       o que não avisa as estações, como um limite mudado\n"
                           "Só lê o banco. A leitura é a de uma estação: um usuário operador basta; os\n"
                           "guichês do registro de chamadas (REGISTRO_CHAMADA) pedem também SELECT nessa\n"
                           "tabela, e sem ele a página mostra a seleção da estação que chamou.\n"
                           "\n";

constexpr int kPortaPadrao = 8081;
constexpr int kChaveMinima = 12;

QByteArray lerChave(const QString& arquivo)
{
    struct stat st {};
    if (::stat(QFile::encodeName(arquivo).constData(), &st) != 0)
        throw Falha(
            QStringLiteral("--chave-arquivo: o arquivo \"%1\" não existe ou não pode ser lido").arg(arquivo));
    if (!S_ISREG(st.st_mode))
        throw Falha(QStringLiteral("--chave-arquivo: \"%1\" não é um arquivo").arg(arquivo));
    // A key that other users of this machine read protects nothing.
    if ((st.st_mode & 0077) != 0)
        throw Falha(
            QStringLiteral("--chave-arquivo: outros usuários podem ler \"%1\"; deixe-o só para o dono "
                           "(chmod 600 %1)")
                .arg(arquivo));
    QFile f(arquivo);
    if (!f.open(QIODevice::ReadOnly))
        throw Falha(
            QStringLiteral("--chave-arquivo: não foi possível ler \"%1\": %2").arg(arquivo, f.errorString()));
    const QByteArray chave = f.readLine(4096).trimmed();
    if (QString::fromUtf8(chave).size() < kChaveMinima)
        throw Falha(QStringLiteral("--chave-arquivo: a chave de \"%1\" tem menos de %2 caracteres")
                        .arg(arquivo)
                        .arg(kChaveMinima));
    return chave;
}

// What the database thread keeps between reads: which additions the current
// connection's database has, asked again on each new connection.
struct Leitura {
    quint64 geracao = 0;
    bool conhecida = false;
    aovivo::Estrutura estrutura;
};

class AoVivo : public QObject {
public:
    AoVivo(Database* db, ServidorAoVivo* servidor) : m_db(db), m_servidor(servidor) {}

    dbwork::Task<> ler()
    {
        Database* db = m_db;
        auto leitura = m_leitura;
        auto trabalho = [db, leitura]() -> QJsonObject {
            db->attachment();
            if (!leitura->conhecida || leitura->geracao != db->generation()) {
                leitura->estrutura =
                    inTransaction(*db, [&](Transaction& tr) { return aovivo::lerEstrutura(*db, tr); });
                leitura->geracao = db->generation();
                leitura->conhecida = true;
                if (leitura->estrutura.registroSemLeitura)
                    AoVivo::dizerErro(QStringLiteral(
                        "o usuário não pode ler REGISTRO_CHAMADA: a página mostra a seleção da estação que "
                        "chamou, não o guichê (GRANT SELECT ON REGISTRO_CHAMADA TO o usuário dá os "
                        "guichês)"));
            }
            return inTransaction(*db, [&](Transaction& tr) {
                return aovivo::json(aovivo::lerQuadro(*db, tr, leitura->estrutura, wallClockNow()));
            });
        };
        try {
            m_quadro = co_await dbwork::async(this, trabalho);
            m_erro.clear();
        } catch (const DbError& e) {
            // The follower reads again once the server is back.
            if (e.connectionLost())
                throw;
            falhou(e);
        } catch (const AppError& e) {
            falhou(e);
        }
        publicar();
    }

    void semConexao(bool fora)
    {
        if (fora && !m_semConexaoDesde.isValid()) {
            m_semConexaoDesde = QDateTime::currentDateTime();
            dizerErro(QStringLiteral("sem conexão com o banco desde %1; tentando de novo a cada segundo")
                          .arg(m_semConexaoDesde.toString(QStringLiteral("HH:mm:ss"))));
        } else if (!fora && m_semConexaoDesde.isValid()) {
            m_semConexaoDesde = QDateTime();
            dizerErro(QStringLiteral("conectado de novo ao banco"));
        } else {
            return;
        }
        publicar();
    }

    static void dizerErro(const QString& texto)
    {
        QTextStream(stderr) << "fila-admin acompanhar: " << texto << Qt::endl;
    }

private:
    void falhou(const AppError& e)
    {
        if (e.text() != m_erro)
            dizerErro(e.text());
        m_erro = e.text();
    }

    void publicar()
    {
        QJsonObject o = m_quadro;
        o.insert(QStringLiteral("pronto"), !m_quadro.isEmpty());
        if (m_semConexaoDesde.isValid())
            o.insert(QStringLiteral("semConexaoDesde"), m_semConexaoDesde.toString(QStringLiteral("HH:mm")));
        if (!m_erro.isEmpty())
            o.insert(QStringLiteral("erro"), m_erro);
        m_servidor->publicar(QJsonDocument(o).toJson(QJsonDocument::Compact));
    }

    Database* m_db;
    ServidorAoVivo* m_servidor;
    std::shared_ptr<Leitura> m_leitura = std::make_shared<Leitura>();
    QJsonObject m_quadro;
    QDateTime m_semConexaoDesde;
    QString m_erro;
};

} // namespace

int acompanhar(const QStringList& args)
{
    QCommandLineParser p;
    p.addOption({QStringLiteral("endereco"), QString(), QStringLiteral("endereço")});
    p.addOption({QStringLiteral("porta"), QString(), QStringLiteral("N")});
    p.addOption({QStringLiteral("chave-arquivo"), QString(), QStringLiteral("arquivo")});
    p.addOption({QStringLiteral("a-cada"), QString(), QStringLiteral("segundos")});
    analisar(p, args, QString::fromUtf8(kAjuda), true);
    if (!p.positionalArguments().isEmpty())
        throw Falha(QStringLiteral("argumento inesperado (veja --ajuda)"));

    QHostAddress endereco(QHostAddress::LocalHost);
    if (p.isSet(QStringLiteral("endereco")) &&
        !endereco.setAddress(p.value(QStringLiteral("endereco")).trimmed()))
        throw Falha(
            QStringLiteral("--endereco espera um endereço IP deste computador, como 127.0.0.1 ou 0.0.0.0, "
                           "não \"%1\"")
                .arg(p.value(QStringLiteral("endereco"))));
    int porta = kPortaPadrao;
    if (p.isSet(QStringLiteral("porta"))) {
        bool ok = false;
        porta = p.value(QStringLiteral("porta")).trimmed().toInt(&ok);
        if (!ok || porta < 0 || porta > 65535)
            throw Falha(
                QStringLiteral("--porta vai de 0 a 65535, não \"%1\"").arg(p.value(QStringLiteral("porta"))));
    }
    int aCada = 15;
    if (p.isSet(QStringLiteral("a-cada"))) {
        bool ok = false;
        aCada = p.value(QStringLiteral("a-cada")).trimmed().toInt(&ok);
        if (!ok || aCada < 1 || aCada > 3600)
            throw Falha(QStringLiteral("--a-cada vai de 1 a 3600 segundos, não \"%1\"")
                            .arg(p.value(QStringLiteral("a-cada"))));
    }
    QByteArray chave;
    if (p.isSet(QStringLiteral("chave-arquivo")))
        chave = lerChave(p.value(QStringLiteral("chave-arquivo")));
    else if (!endereco.isLoopback())
        throw Falha(
            QStringLiteral("a página mostra as esperas das pessoas: para ouvir em %1, que outros "
                           "computadores alcançam, dê a chave de acesso com --chave-arquivo ARQUIVO (um "
                           "arquivo que só o dono lê, chmod 600); sem chave, só em 127.0.0.1")
                .arg(endereco.toString()));

    const Conexao c = opcoesConexao(p);
    const QString senha = Segredos(c.senhaStdin).ler(QStringLiteral("senha de %1").arg(c.usuario));
    std::unique_ptr<Database> db = conectar(c, senha);

    tratarParadas();
    ServidorAoVivo servidor(ServidorAoVivo::Limites{}, chave);
    if (!servidor.ouvir(endereco, quint16(porta)))
        throw Falha(QStringLiteral("não foi possível ouvir em %1, porta %2: %3")
                        .arg(endereco.toString())
                        .arg(porta)
                        .arg(servidor.erro()));
    // From here on the database is only talked to from a thread of its own:
    // a server that stops answering holds that thread, never the page.
    dbwork::start();
    AoVivo vivo(db.get(), &servidor);
    QueueFollower seguidor;
    seguidor.Refresh = [&vivo]() { return vivo.ler(); };
    dbwork::setUnhandled([&seguidor](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const dbwork::Superseded&) {
        } catch (const AppError& a) {
            // The follower's word for a station; the absence is said here in
            // this program's own words (AoVivo::semConexao).
            if (!seguidor.away())
                AoVivo::dizerErro(a.text());
        } catch (const std::exception& x) {
            AoVivo::dizerErro(QString::fromLocal8Bit(x.what()));
        }
    });
    QObject::connect(&seguidor, &QueueFollower::awayChanged, &vivo,
                     [&] { vivo.semConexao(seguidor.away()); });
    seguidor.start(db.get());
    seguidor.follow(true);

    // The waits grow while nothing is posted, and what the stations are
    // not told of (a limit changed) is read all the same.
    QTimer relogio;
    QObject::connect(&relogio, &QTimer::timeout, &seguidor, [&] { seguidor.follow(); });
    relogio.start(aCada * 1000);
    QTimer paradas;
    QObject::connect(&paradas, &QTimer::timeout, QCoreApplication::instance(), [] {
        if (paradaPedida() != 0)
            QCoreApplication::exit(0);
    });
    paradas.start(200);

    // An address of every network is none a browser can open.
    const bool todas = endereco == QHostAddress::AnyIPv4 || endereco == QHostAddress::AnyIPv6 ||
                       endereco == QHostAddress::Any;
    const QString host = todas ? QStringLiteral("<este computador>")
                         : endereco.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(endereco.toString())
                             : endereco.toString();
    dizer(QStringLiteral("Fila ao vivo em http://%1:%2/ (%3); Ctrl+C termina.")
              .arg(host)
              .arg(servidor.porta())
              .arg(chave.isEmpty() ? QStringLiteral("só neste computador, sem chave")
                   : todas         ? QStringLiteral("todas as redes, com chave de acesso")
                                   : QStringLiteral("com chave de acesso")));
    QCoreApplication::exec();

    // As the console ends: what still waits on a silent server is given a
    // moment, then left to the server to roll back.
    seguidor.forgetDatabase();
    dbwork::settle(1000);
    dizer(QStringLiteral("Fila ao vivo terminada."));
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}
