// The call panel display: what the stations call shows up here.
//   painel [--address 127.0.0.1] [--port 2411] [--desk-digits 2] [--history 5]
//          [--fullscreen] [--mute] [--player PROG] [--speech PROG] [--announce-timeout 15]
//          [--http PORT] [--http-address 127.0.0.1] [--log-dir DIR]
//          [--idle-timeout 10] [--max-connections 200] [--max-per-peer 8] [--headless]
// --port 0 takes a free port; the OUVINDO line tells which (HTTP for --http).
// Every event is one line on stdout, in the form described in MensagemPainel.h;
// with --headless there is no window and no sound, and nothing else.
#include "Anuncio.h"
#include "JanelaPainel.h"
#include "MensagemPainel.h"
#include "ProcessGuard.h"
#include "RegistroChamadas.h"
#include "ServidorPainel.h"
#include "ServidorWeb.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QHostAddress>
#include <QScreen>
#include <QShortcut>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool pedeHeadless(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--headless") == 0)
            return true;
    return false;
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
    const bool headless = pedeHeadless(argc, argv);
    std::unique_ptr<QCoreApplication> app(headless ? new QCoreApplication(argc, argv)
                                                   : new QApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("painel"));

    QCommandLineParser cl;
    cl.setApplicationDescription(
        QStringLiteral("Painel de Chamada: shows and announces the calls of the stations."));
    cl.addHelpOption();
    const QCommandLineOption oPorta(QStringLiteral("port"), QStringLiteral("TCP port (0: any free one)."),
                                    QStringLiteral("port"), QStringLiteral("2411"));
    const QCommandLineOption oEndereco(
        QStringLiteral("address"),
        QStringLiteral("Address to listen on for the stations (0.0.0.0: every network)."),
        QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption oHeadless(
        QStringLiteral("headless"), QStringLiteral("No window and no sound; one line per event on stdout."));
    const QCommandLineOption oHistorico(QStringLiteral("history"), QStringLiteral("Earlier calls shown."),
                                        QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption oGuiche(
        QStringLiteral("desk-digits"),
        QStringLiteral("Leading digits that name the desk, for desks past 99 (2-9)."), QStringLiteral("n"),
        QStringLiteral("2"));
    const QCommandLineOption oTela(
        QStringLiteral("fullscreen"),
        QStringLiteral("Kiosk: the whole screen, no frame, no cursor, always on top."));
    const QCommandLineOption oOcioso(QStringLiteral("idle-timeout"),
                                     QStringLiteral("Seconds without a byte before a connection is closed."),
                                     QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption oConexoes(
        QStringLiteral("max-connections"),
        QStringLiteral("Connections open at once; a silent one gives way, or the newest is refused."),
        QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption oPorPar(QStringLiteral("max-per-peer"),
                                     QStringLiteral("Connections open at once from one address."),
                                     QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption oMudo(QStringLiteral("mute"), QStringLiteral("No chime and no speech."));
    const QCommandLineOption oPlayer(
        QStringLiteral("player"),
        QStringLiteral("Program that plays the chime, given a WAV file (PAINEL_PLAYER)."),
        QStringLiteral("prog"));
    const QCommandLineOption oFala(
        QStringLiteral("speech"),
        QStringLiteral("Program that speaks, called as espeak-ng is (PAINEL_FALA)."), QStringLiteral("prog"));
    const QCommandLineOption oLimite(QStringLiteral("announce-timeout"),
                                     QStringLiteral("Seconds the chime, and then the speech, may take."),
                                     QStringLiteral("s"), QStringLiteral("15"));
    const QCommandLineOption oHttp(
        QStringLiteral("http"),
        QStringLiteral("Serve the screen as a web page on this port (0: any free one)."),
        QStringLiteral("port"));
    const QCommandLineOption oHttpEndereco(QStringLiteral("http-address"),
                                           QStringLiteral("Address the web page is served on."),
                                           QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption oRegistro(
        QStringLiteral("log-dir"), QStringLiteral("Folder for the daily call log (chamadas-YYYY-MM-DD.csv)."),
        QStringLiteral("dir"));
    cl.addOptions({oPorta, oEndereco, oHeadless, oHistorico, oGuiche, oTela, oOcioso, oConexoes, oPorPar,
                   oMudo, oPlayer, oFala, oLimite, oHttp, oHttpEndereco, oRegistro});
    cl.process(*app);

    bool ok = false;
    const uint porta = cl.value(oPorta).toUInt(&ok);
    if (!ok || porta > 65535)
        sair(QStringLiteral("invalid port: %1").arg(cl.value(oPorta)));
    QHostAddress endereco;
    if (!endereco.setAddress(cl.value(oEndereco)))
        sair(QStringLiteral("invalid address: %1").arg(cl.value(oEndereco)));
    const int historico = cl.value(oHistorico).toInt(&ok);
    if (!ok || historico < 0 || historico > 100)
        sair(QStringLiteral("invalid history: %1").arg(cl.value(oHistorico)));
    const int digitosGuiche = cl.value(oGuiche).toInt(&ok);
    if (!ok || digitosGuiche < 2 || digitosGuiche > 9)
        sair(QStringLiteral("invalid desk digits: %1").arg(cl.value(oGuiche)));
    const double ocioso = cl.value(oOcioso).toDouble(&ok);
    if (!ok || ocioso <= 0 || ocioso > 3600)
        sair(QStringLiteral("invalid idle timeout: %1").arg(cl.value(oOcioso)));
    const int conexoes = cl.value(oConexoes).toInt(&ok);
    if (!ok || conexoes < 1 || conexoes > 10000)
        sair(QStringLiteral("invalid connection limit: %1").arg(cl.value(oConexoes)));
    const int porPar = cl.value(oPorPar).toInt(&ok);
    if (!ok || porPar < 1 || porPar > 10000)
        sair(QStringLiteral("invalid per-peer connection limit: %1").arg(cl.value(oPorPar)));
    const double limiteAnuncio = cl.value(oLimite).toDouble(&ok);
    if (!ok || limiteAnuncio <= 0 || limiteAnuncio > 600)
        sair(QStringLiteral("invalid announcement timeout: %1").arg(cl.value(oLimite)));
    uint portaHttp = 0;
    if (cl.isSet(oHttp)) {
        portaHttp = cl.value(oHttp).toUInt(&ok);
        if (!ok || portaHttp > 65535)
            sair(QStringLiteral("invalid HTTP port: %1").arg(cl.value(oHttp)));
    }
    QHostAddress enderecoHttp;
    if (!enderecoHttp.setAddress(cl.value(oHttpEndereco)))
        sair(QStringLiteral("invalid HTTP address: %1").arg(cl.value(oHttpEndereco)));

    // SIGTERM (the session or systemd stopping the display) and SIGINT end the
    // event loop as closing the window does, so that every destructor runs: the
    // audio programs are stopped and the chime file is removed.
    processguard::StopSignals paradas;
    QObject::connect(&paradas, &processguard::StopSignals::stopRequested, app.get(), &QCoreApplication::quit);
    // Started from a session with its output going nowhere, the display must
    // not die of its first output line.
    ::signal(SIGPIPE, SIG_IGN);

    ServidorPainel::Limites limites;
    limites.idleMs = int(ocioso * 1000);
    limites.maxConexoes = conexoes;
    limites.maxPorPar = porPar;
    ServidorPainel servidor(limites);
    servidor.setDigitosGuiche(digitosGuiche);
    if (!servidor.ouvir(endereco, quint16(porta))) {
        std::fprintf(stderr, "painel: cannot listen on %s:%u: %s\n", qPrintable(endereco.toString()), porta,
                     qPrintable(servidor.erro()));
        return 1;
    }
    std::unique_ptr<ServidorWeb> web;
    if (cl.isSet(oHttp)) {
        ServidorWeb::Limites l;
        l.historico = historico;
        web = std::make_unique<ServidorWeb>(l);
        if (!web->ouvir(enderecoHttp, quint16(portaHttp))) {
            std::fprintf(stderr, "painel: cannot serve HTTP on %s:%u: %s\n",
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
    if (cl.isSet(oRegistro)) {
        registro = std::make_unique<RegistroChamadas>(cl.value(oRegistro));
        QObject::connect(registro.get(), &RegistroChamadas::avisoMudou,
                         [&](const QString& t) { avisar(QStringLiteral("registro"), t); });
    }
    if (!headless) {
        janela = std::make_unique<JanelaPainel>(historico);
        if (!cl.isSet(oMudo)) {
            Anuncio::Programas programas = Anuncio::procurar();
            if (cl.isSet(oPlayer))
                programas.player = cl.value(oPlayer), programas.playerArgs.clear();
            if (cl.isSet(oFala))
                programas.fala = cl.value(oFala);
            anuncio = std::make_unique<Anuncio>(programas, Anuncio::Limites{50, int(limiteAnuncio * 1000)});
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
    QObject::connect(&servidor, &ServidorPainel::mensagem, [&](const MensagemPainel& m) {
        const QDateTime quando = QDateTime::currentDateTime();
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
        for (const auto& e : registro->ultimas(QDate::currentDate(), historico + 1, digitosGuiche)) {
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
