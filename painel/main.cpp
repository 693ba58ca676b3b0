// The call panel display: what the stations call shows up here.
//   painel [--config /etc/controle-fila/painel.conf]
//          [--address 127.0.0.1] [--port 2411] [--desk-digits 2] [--history 5]
//          [--fullscreen] [--mute] [--player PROG] [--speech PROG] [--announce-timeout 15]
//          [--http PORT] [--http-address 127.0.0.1] [--log-dir DIR]
//          [--idle-timeout 10] [--max-connections 200] [--max-per-peer 8] [--headless]
// --port 0 takes a free port; the OUVINDO line tells which (HTTP for --http).
// Every event is one line on stdout, in the form described in MensagemPainel.h;
// with --headless there is no window and no sound, and nothing else.
#include "Ajuda.h"
#include "Anuncio.h"
#include "ConfiguracaoPainel.h"
#include "JanelaPainel.h"
#include "MensagemPainel.h"
#include "ProcessGuard.h"
#include "RegistroChamadas.h"
#include "ServidorPainel.h"
#include "ServidorWeb.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QScreen>
#include <QShortcut>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>

namespace {

void imprimir(const QString& linha)
{
    // UTF-8 whatever the locale, one flushed line per event: readers wait on it.
    const QByteArray b = linha.toUtf8() + '\n';
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    std::fflush(stdout);
}

[[noreturn]] void sair(const QString& erro)
{
    std::fprintf(stderr, "painel: %s\n", qPrintable(erro));
    std::exit(2);
}

bool pede(int argc, char** argv, std::initializer_list<const char*> opcoes)
{
    for (int i = 1; i < argc && std::strcmp(argv[i], "--") != 0; ++i)
        for (const char* o : opcoes)
            if (std::strcmp(argv[i], o) == 0)
                return true;
    return false;
}

bool pedeHeadless(int argc, char** argv)
{
    return pede(argc, argv, {"--headless"});
}

bool pedeAjuda(int argc, char** argv)
{
    return pede(argc, argv, {"--help", "-h", "--version", "-v"});
}

// The manual page is made from this text.
QString textoAjuda(const QList<QCommandLineOption>& opcoes)
{
    return ajuda::texto(
        QStringLiteral("uso: painel [opções]"),
        QStringLiteral("Painel de Chamada: ouve as estações numa porta TCP, mostra a última chamada\n"
                       "grande e as anteriores abaixo dela, toca um som e fala a chamada: a senha, o\n"
                       "tipo de fila (pelo nome dado em [tipos], ou pelas letras do apelido) e o guichê.\n"),
        opcoes,
        QStringLiteral("Arquivos:\n"
                       "  %1\n"
                       "      lido ao iniciar, quando existe (ou o dado em --config). Em [painel], as\n"
                       "      opções acima sem os traços, uma por linha (port=2411, http=8080,\n"
                       "      log-dir=~/registro, mute=sim); as da linha de comando valem mais. Em\n"
                       "      [tipos], apelido=Nome falado (PRE=Preferencial), como fila-admin tipos\n"
                       "      exportar-painel escreve; só os três primeiros caracteres do apelido\n"
                       "      chegam ao painel.\n"
                       "  <log-dir>/chamadas-AAAA-MM-DD.csv\n"
                       "      o registro do dia: hora, endereço da estação, guichê, senha, tipo e\n"
                       "      bytes de cada chamada; relido ao reiniciar e lido por fila-admin\n"
                       "      relatorio --registro.\n"
                       "\n"
                       "Saída: com --headless, uma linha por acontecimento (OUVINDO, HTTP, CHAMADA,\n"
                       "MENSAGEM, VAZIA, REJEITADA, PULADA, AVISO).\n"
                       "Termina com 1 quando não consegue ouvir na porta, com 2 por uma opção ou um\n"
                       "arquivo de configuração inválidos.\n")
            .arg(QStringLiteral(FILA_CONFIG_PAINEL)));
}

QString linhaAviso(const QString& origem, const QString& texto)
{
    return QStringLiteral("AVISO origem=%1 texto=%2").arg(origem, escaparCampo(texto));
}

} // namespace

int main(int argc, char** argv)
{
    // Before the toolkit starts any thread, which would take the mask with it.
    processguard::holdStopSignals();
    // The kind of application must be chosen before the options are parsed.
    // Help and version need no screen: over SSH to the display's PC there is none.
    const bool headless = pedeHeadless(argc, argv);
    std::unique_ptr<QCoreApplication> app(headless || pedeAjuda(argc, argv) ? new QCoreApplication(argc, argv)
                                                                            : new QApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("painel"));
    QCoreApplication::setApplicationVersion(ajuda::versao());

    QCommandLineParser cl;
    const QCommandLineOption oAjuda = ajuda::opcaoAjuda();
    const QCommandLineOption oVersao = ajuda::opcaoVersao();
    const QCommandLineOption oConfig(
        QStringLiteral("config"),
        QStringLiteral("Arquivo de configuração do painel (padrão: %1, se existir).")
            .arg(QStringLiteral(FILA_CONFIG_PAINEL)),
        QStringLiteral("arquivo"));
    const QCommandLineOption oPorta(QStringLiteral("port"),
                                    QStringLiteral("Porta TCP das estações (0: qualquer uma livre)."),
                                    QStringLiteral("porta"), QStringLiteral("2411"));
    const QCommandLineOption oEndereco(
        QStringLiteral("address"),
        QStringLiteral("Endereço em que as estações são ouvidas (0.0.0.0: todas as redes)."),
        QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption oHeadless(
        QStringLiteral("headless"),
        QStringLiteral("Sem janela e sem som; uma linha por acontecimento na saída padrão."));
    const QCommandLineOption oHistorico(QStringLiteral("history"),
                                        QStringLiteral("Chamadas anteriores mostradas (0-100)."),
                                        QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption oGuiche(
        QStringLiteral("desk-digits"),
        QStringLiteral("Dígitos iniciais que dão o guichê, para guichês acima de 99 (2-9)."),
        QStringLiteral("n"), QStringLiteral("2"));
    const QCommandLineOption oTela(
        QStringLiteral("fullscreen"),
        QStringLiteral("Quiosque: a tela inteira, sem moldura, sem cursor, sempre por cima (Ctrl+Q fecha)."));
    const QCommandLineOption oOcioso(QStringLiteral("idle-timeout"),
                                     QStringLiteral("Segundos sem um byte até a conexão ser fechada."),
                                     QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption oConexoes(QStringLiteral("max-connections"),
                                       QStringLiteral("Conexões abertas ao mesmo tempo; uma calada cede o "
                                                      "lugar, ou as novas esperam na fila do sistema."),
                                       QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption oPorPar(QStringLiteral("max-per-peer"),
                                     QStringLiteral("Conexões abertas ao mesmo tempo vindas de um endereço."),
                                     QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption oMudo(QStringLiteral("mute"), QStringLiteral("Sem toque e sem voz."));
    const QCommandLineOption oPlayer(
        QStringLiteral("player"),
        QStringLiteral("Programa que toca o som de chamada, dado um arquivo WAV (ou PAINEL_PLAYER)."),
        QStringLiteral("programa"));
    const QCommandLineOption oFala(
        QStringLiteral("speech"),
        QStringLiteral("Programa que fala, chamado como o espeak-ng (ou PAINEL_FALA)."),
        QStringLiteral("programa"));
    const QCommandLineOption oLimite(QStringLiteral("announce-timeout"),
                                     QStringLiteral("Segundos que o toque, e depois a fala, podem levar."),
                                     QStringLiteral("s"), QStringLiteral("15"));
    const QCommandLineOption oHttp(
        QStringLiteral("http"),
        QStringLiteral("Mostra a tela também como página web nesta porta (0: qualquer uma livre)."),
        QStringLiteral("porta"));
    const QCommandLineOption oHttpEndereco(QStringLiteral("http-address"),
                                           QStringLiteral("Endereço em que a página web é servida."),
                                           QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption oRegistro(
        QStringLiteral("log-dir"),
        QStringLiteral(
            "Pasta do registro diário das chamadas (chamadas-AAAA-MM-DD.csv); ~/ é a pasta pessoal."),
        QStringLiteral("pasta"));
    // What painel.conf may set: everything but how this one run is shown.
    const QList<QCommandLineOption> doArquivo{oPorta,    oEndereco, oHistorico,    oGuiche,  oOcioso,
                                              oConexoes, oPorPar,   oMudo,         oPlayer,  oFala,
                                              oLimite,   oHttp,     oHttpEndereco, oRegistro};
    const QList<QCommandLineOption> opcoesDaAjuda{
        oAjuda,  oVersao, oConfig, oPorta, oEndereco,     oGuiche,   oHistorico, oTela,     oHeadless, oMudo,
        oPlayer, oFala,   oLimite, oHttp,  oHttpEndereco, oRegistro, oOcioso,    oConexoes, oPorPar};
    cl.addOptions(opcoesDaAjuda);
    if (!cl.parse(app->arguments())) {
        const QStringList desconhecidas = cl.unknownOptionNames();
        sair(desconhecidas.isEmpty()
                 ? QStringLiteral("opção sem o valor que ela espera (veja painel --help)")
                 : QStringLiteral("opção desconhecida: %1 (veja painel --help)").arg(desconhecidas.first()));
    }
    if (cl.isSet(QStringLiteral("help"))) {
        ajuda::imprimir(textoAjuda(opcoesDaAjuda));
        return 0;
    }
    if (cl.isSet(QStringLiteral("version"))) {
        ajuda::imprimir(ajuda::textoVersao(QStringLiteral("painel")));
        return 0;
    }
    if (!cl.positionalArguments().isEmpty())
        sair(QStringLiteral("argumento inesperado: %1").arg(cl.positionalArguments().first()));

    ConfiguracaoPainel conf;
    {
        QStringList nomes;
        for (const QCommandLineOption& o : doArquivo)
            nomes << o.names().first();
        const QString arquivo = cl.isSet(oConfig) ? cl.value(oConfig) : QStringLiteral(FILA_CONFIG_PAINEL);
        QString erro;
        if ((cl.isSet(oConfig) || QFileInfo::exists(arquivo)) && !lerConfiguracao(arquivo, nomes, conf, erro))
            sair(erro);
    }
    // The command line, else the file, else the default. An empty value in
    // the file is as if the line were not there.
    const auto dado = [&](const QCommandLineOption& o) {
        return cl.isSet(o) || !conf.opcoes.value(o.names().first()).isEmpty();
    };
    const auto valor = [&](const QCommandLineOption& o) {
        if (cl.isSet(o))
            return cl.value(o);
        const QString v = conf.opcoes.value(o.names().first());
        return v.isEmpty() ? o.defaultValues().value(0) : v;
    };
    // A value refused names its option, and the file and line it came from.
    const auto recusar = [&](const QCommandLineOption& o, const QString& espera) {
        const QString nome = o.names().first();
        const QString texto = QStringLiteral("valor inválido para %1: \"%2\" (espera %3)");
        if (cl.isSet(o))
            sair(texto.arg(QLatin1String("--") + nome, valor(o), espera));
        sair(QStringLiteral("%1, linha %2: ").arg(conf.arquivo).arg(conf.linhas.value(nome)) +
             texto.arg(nome, valor(o), espera));
    };
    const auto inteiro = [&](const QCommandLineOption& o, int minimo, int maximo, const QString& espera) {
        bool ok = false;
        const int n = valor(o).toInt(&ok);
        if (!ok || n < minimo || n > maximo)
            recusar(o, espera);
        return n;
    };
    // Seconds, past 0 and up to `maximo`: "nan" and "inf" read as numbers too.
    const auto segundos = [&](const QCommandLineOption& o, double maximo) {
        bool ok = false;
        const double s = valor(o).toDouble(&ok);
        if (!ok || !std::isfinite(s) || s <= 0 || s > maximo)
            recusar(o, QStringLiteral("segundos, mais de 0 e até %1").arg(maximo));
        return s;
    };
    const auto enderecoIp = [&](const QCommandLineOption& o) {
        QHostAddress a;
        if (!a.setAddress(valor(o)))
            recusar(o, QStringLiteral("um endereço IP, como 127.0.0.1 ou 0.0.0.0"));
        return a;
    };
    bool mudo = cl.isSet(oMudo);
    if (!mudo && dado(oMudo)) {
        bool ok = false;
        mudo = valorLogico(valor(oMudo), &ok);
        if (!ok)
            recusar(oMudo, QStringLiteral("sim ou não"));
    }

    const QString umaPorta = QStringLiteral("uma porta de 0 a 65535");
    const int porta = inteiro(oPorta, 0, 65535, umaPorta);
    const QHostAddress endereco = enderecoIp(oEndereco);
    const int historico = inteiro(oHistorico, 0, 100, QStringLiteral("de 0 a 100"));
    const int digitosGuiche = inteiro(oGuiche, 2, 9, QStringLiteral("de 2 a 9"));
    const double ocioso = segundos(oOcioso, 3600);
    const int conexoes = inteiro(oConexoes, 1, 10000, QStringLiteral("de 1 a 10000"));
    const int porPar = inteiro(oPorPar, 1, 10000, QStringLiteral("de 1 a 10000"));
    const double limiteAnuncio = segundos(oLimite, 600);
    const bool comHttp = dado(oHttp);
    const int portaHttp = comHttp ? inteiro(oHttp, 0, 65535, umaPorta) : 0;
    const QHostAddress enderecoHttp = enderecoIp(oHttpEndereco);
    QString pastaRegistro = valor(oRegistro);
    if (pastaRegistro == u"~" || pastaRegistro.startsWith(QLatin1String("~/")))
        pastaRegistro = QDir::homePath() + pastaRegistro.mid(1);

    // SIGTERM (the session or systemd stopping the display), SIGINT and SIGHUP
    // (the login ended) end the event loop as closing the window does, so that
    // every destructor runs: the audio programs are stopped and the chime file
    // is removed.
    processguard::StopSignals paradas;
    QObject::connect(&paradas, &processguard::StopSignals::stopRequested, app.get(), &QCoreApplication::quit);
    // Started from a session with its output going nowhere, the display must
    // not die of its first output line.
    ::signal(SIGPIPE, SIG_IGN);

    ServidorPainel::Limites limites;
    limites.idleMs = qMax(1, qRound(ocioso * 1000));
    limites.maxConexoes = conexoes;
    limites.maxPorPar = porPar;
    ServidorPainel servidor(limites);
    servidor.setDigitosGuiche(digitosGuiche);
    if (!servidor.ouvir(endereco, quint16(porta))) {
        std::fprintf(stderr, "painel: não é possível ouvir em %s:%d: %s\n", qPrintable(endereco.toString()),
                     porta, qPrintable(servidor.erro()));
        return 1;
    }
    std::unique_ptr<ServidorWeb> web;
    if (comHttp) {
        ServidorWeb::Limites l;
        l.historico = historico;
        web = std::make_unique<ServidorWeb>(l);
        if (!web->ouvir(enderecoHttp, quint16(portaHttp))) {
            std::fprintf(stderr, "painel: não é possível servir a página web em %s:%d: %s\n",
                         qPrintable(enderecoHttp.toString()), portaHttp, qPrintable(web->erro()));
            return 1;
        }
    }

    std::unique_ptr<JanelaPainel> janela;
    std::unique_ptr<Anuncio> anuncio;
    std::unique_ptr<RegistroChamadas> registro;
    auto avisar = [&](const QString& origem, const QString& texto) {
        imprimir(linhaAviso(origem, texto));
        if (janela)
            janela->definirAviso(origem, texto);
    };
    if (!pastaRegistro.isEmpty()) {
        registro = std::make_unique<RegistroChamadas>(pastaRegistro);
        QObject::connect(registro.get(), &RegistroChamadas::avisoMudou,
                         [&](const QString& t) { avisar(QStringLiteral("registro"), t); });
    }
    if (!headless) {
        janela = std::make_unique<JanelaPainel>(historico);
        if (!mudo) {
            Anuncio::Programas programas = Anuncio::procurar();
            if (dado(oPlayer))
                programas.player = valor(oPlayer), programas.playerArgs.clear();
            if (dado(oFala))
                programas.fala = valor(oFala);
            anuncio = std::make_unique<Anuncio>(programas,
                                                Anuncio::Limites{50, qMax(1, qRound(limiteAnuncio * 1000))});
            QObject::connect(anuncio.get(), &Anuncio::pulada, janela.get(), [&](const MensagemPainel& m) {
                imprimir(linhaPulada(m));
                janela->mostrarPulada(m);
            });
            QObject::connect(anuncio.get(), &Anuncio::avisoSomMudou,
                             [&](const QString& t) { avisar(QStringLiteral("som"), t); });
            QObject::connect(anuncio.get(), &Anuncio::avisoFalaMudou,
                             [&](const QString& t) { avisar(QStringLiteral("fala"), t); });
        }
        QObject::connect(&servidor, &ServidorPainel::rejeitada, janela.get(), &JanelaPainel::mostrarRejeicao);
        // Ctrl+Q ends a kiosk that has neither frame nor close button.
        auto* fim = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), janela.get());
        QObject::connect(fim, &QShortcut::activated, app.get(), &QCoreApplication::quit);
        if (cl.isSet(oTela)) {
            janela->setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            janela->setCursor(Qt::BlankCursor);
            // A kiosk often runs with no window manager to honour the
            // full-screen request: the screen's size is taken as well.
            if (const QScreen* tela = QGuiApplication::primaryScreen())
                janela->setGeometry(tela->geometry());
            janela->showFullScreen();
        } else {
            janela->show();
        }
    }
    QObject::connect(&servidor, &ServidorPainel::rejeitada, &imprimir);
    QObject::connect(&servidor, &ServidorPainel::mensagem, [&](MensagemPainel m) {
        const QDateTime quando = QDateTime::currentDateTime();
        m.nome = conf.nomes.nome(m.tipo);
        imprimir(linhaMensagem(m));
        if (m.bruto.isEmpty())
            return;
        // Shown at once, said in turn; the record is written last, so that a
        // slow disk is the only thing it can delay.
        if (janela)
            janela->mostrar(m, quando);
        if (web)
            web->publicar(m, quando);
        if (anuncio)
            anuncio->anunciar(m);
        if (registro)
            registro->registrar(m, quando);
    });

    // What was called earlier today is on the screen again after a restart,
    // shown but not said again.
    if (registro) {
        for (auto& e : registro->ultimas(QDate::currentDate(), historico + 1, digitosGuiche)) {
            e.mensagem.nome = conf.nomes.nome(e.mensagem.tipo);
            if (janela)
                janela->mostrar(e.mensagem, e.quando, false);
            if (web)
                web->publicar(e.mensagem, e.quando);
        }
    }

    imprimir(QStringLiteral("OUVINDO endereco=%1 porta=%2")
                 .arg(servidor.endereco().toString())
                 .arg(servidor.porta()));
    if (web)
        imprimir(
            QStringLiteral("HTTP endereco=%1 porta=%2").arg(web->endereco().toString()).arg(web->porta()));
    if (anuncio) {
        if (!anuncio->avisoSom().isEmpty())
            avisar(QStringLiteral("som"), anuncio->avisoSom());
        if (!anuncio->avisoFala().isEmpty())
            avisar(QStringLiteral("fala"), anuncio->avisoFala());
    }
    const int rc = app->exec();
    // The window and the audio programs go before the application object.
    anuncio.reset();
    janela.reset();
    return rc;
}
