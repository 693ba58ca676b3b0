// The call panel display: what the stations call shows up here.
//   painel [--config /etc/controle-fila/painel.conf]
//          [--address 127.0.0.1] [--port 2411] [--desk-digits 2] [--history 5]
//          [--fullscreen] [--mute] [--player PROG] [--speech PROG] [--announce-timeout 15]
//          [--http PORT] [--http-address 127.0.0.1] [--log-dir DIR]
//          [--idle-timeout 10] [--max-connections 200] [--max-per-peer 8] [--headless]
// --port 0 takes a free port; the OUVINDO line tells which (HTTP for --http).
// Every event is one line on stdout, in the form described in MensagemPainel.h;
// with --headless there is no window and no sound, and nothing else.
#include "base/Ajuda.h"
#include "base/ProcessGuard.h"
#include "painel/Anuncio.h"
#include "painel/JanelaPainel.h"
#include "painel/OpcoesPainel.h"
#include "painel/ServidorPainel.h"
#include "painel/ServidorWeb.h"
#include "perifericos/ConfiguracaoPainel.h"
#include "perifericos/MensagemPainel.h"
#include "perifericos/RegistroChamadas.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QShortcut>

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

// std::exit() does not run the destructors of main's locals, so this is used only while options
// are being checked, before the server, the window or the audio exist. Later failures return from
// main instead.
[[noreturn]] void sair(const QString& erro)
{
    std::fprintf(stderr, "painel: %s\n", qPrintable(erro));
    std::exit(2);
}

// Looks at the raw arguments because the answer is needed before there is an application object or
// a parser. Only exact spellings match, and nothing after "--" is looked at.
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

// Decides only which kind of application is created; the help or version text itself is printed
// later, once the parser has recognised the option.
bool pedeAjuda(int argc, char** argv)
{
    return pede(argc, argv, {"--help", "-h", "--version", "-v"});
}

// The manual page is made from this text.
QString textoAjuda(const QList<QCommandLineOption>& opcoes)
{
    // The arg() at the end belongs to the last literal alone, so %1 is filled in only in the
    // section about files.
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

// Both values go into one arg() call, which replaces them in a single pass: a "%1" or "%2" inside
// the warning's text stays as it is. `origem` is not escaped, so it must be a plain word such as
// "som".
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

    const QString arquivoPadrao = QStringLiteral(FILA_CONFIG_PAINEL);
    OpcoesPainel o;
    const LeituraOpcoes lida = lerOpcoes(app->arguments(), arquivoPadrao, o);
    if (!lida.erro.isEmpty())
        sair(lida.erro);
    if (lida.pedido == LeituraOpcoes::Pedido::Ajuda) {
        ajuda::imprimir(textoAjuda(opcoesDoPainel(arquivoPadrao)));
        return 0;
    }
    if (lida.pedido == LeituraOpcoes::Pedido::Versao) {
        ajuda::imprimir(ajuda::textoVersao(QStringLiteral("painel")));
        return 0;
    }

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
    limites.idleMs = qMax(1, qRound(o.ocioso * 1000));
    limites.maxConexoes = o.conexoes;
    limites.maxPorPar = o.porPar;
    ServidorPainel servidor(limites);
    servidor.setDigitosGuiche(o.digitosGuiche);
    if (!servidor.ouvir(o.endereco, quint16(o.porta))) {
        std::fprintf(stderr, "painel: não é possível ouvir em %s:%d: %s\n", qPrintable(o.endereco.toString()),
                     o.porta, qPrintable(servidor.erro()));
        return 1;
    }
    std::unique_ptr<ServidorWeb> web;
    if (o.portaHttp) {
        ServidorWeb::Limites l;
        l.historico = o.historico;
        web = std::make_unique<ServidorWeb>(l);
        if (!web->ouvir(o.enderecoHttp, quint16(*o.portaHttp))) {
            std::fprintf(stderr, "painel: não é possível servir a página web em %s:%d: %s\n",
                         qPrintable(o.enderecoHttp.toString()), *o.portaHttp, qPrintable(web->erro()));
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
    if (!o.pastaRegistro.isEmpty()) {
        registro = std::make_unique<RegistroChamadas>(o.pastaRegistro);
        QObject::connect(registro.get(), &RegistroChamadas::avisoMudou,
                         [&](const QString& t) { avisar(QStringLiteral("registro"), t); });
    }
    if (!headless) {
        janela = std::make_unique<JanelaPainel>(o.historico);
        if (!o.mudo) {
            Anuncio::Programas programas = Anuncio::procurar();
            if (!o.player.isEmpty())
                programas.player = o.player, programas.playerArgs.clear();
            if (!o.fala.isEmpty())
                programas.fala = o.fala;
            anuncio = std::make_unique<Anuncio>(
                programas, Anuncio::Limites{50, qMax(1, qRound(o.limiteAnuncio * 1000))});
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
        if (o.telaCheia) {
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
        m.nome = o.nomes.nome(m.tipo);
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
        for (auto& e : registro->ultimas(QDate::currentDate(), o.historico + 1, o.digitosGuiche)) {
            e.mensagem.nome = o.nomes.nome(e.mensagem.tipo);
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
