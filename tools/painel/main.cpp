// The call panel display: what the stations call shows up here.
//   painel [--address 127.0.0.1] [--port 2411] [--history 5] [--idle-timeout 10]
//          [--max-connections 200] [--max-per-peer 8] [--mute] [--headless]
// --port 0 takes a free port; the OUVINDO line tells which. With --headless
// there is no window and no sound, and every event is one line on stdout, in
// the form described in MensagemPainel.h.
#include "Anuncio.h"
#include "JanelaPainel.h"
#include "MensagemPainel.h"
#include "ServidorPainel.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>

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

} // namespace

int main(int argc, char** argv)
{
    // The kind of application must be chosen before the options are parsed.
    const bool headless = pedeHeadless(argc, argv);
    std::unique_ptr<QCoreApplication> app(headless ? new QCoreApplication(argc, argv)
                                                   : new QApplication(argc, argv));
    QCoreApplication::setApplicationName(QStringLiteral("painel"));

    QCommandLineParser cl;
    cl.setApplicationDescription(QStringLiteral("Painel de Chamada: shows the calls of the stations."));
    cl.addHelpOption();
    const QCommandLineOption oPorta(QStringLiteral("port"), QStringLiteral("TCP port (0: any free one)."),
                                    QStringLiteral("port"), QStringLiteral("2411"));
    const QCommandLineOption oEndereco(QStringLiteral("address"), QStringLiteral("Address to listen on."),
                                       QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption oHeadless(QStringLiteral("headless"),
                                       QStringLiteral("No window and no sound; one line per event on stdout."));
    const QCommandLineOption oHistorico(QStringLiteral("history"), QStringLiteral("Earlier calls shown."),
                                        QStringLiteral("n"), QStringLiteral("5"));
    const QCommandLineOption oOcioso(QStringLiteral("idle-timeout"),
                                     QStringLiteral("Seconds without a byte before a connection is closed."),
                                     QStringLiteral("s"), QStringLiteral("10"));
    const QCommandLineOption oConexoes(QStringLiteral("max-connections"),
                                       QStringLiteral("Connections open at once; a silent one gives way, or the newest is refused."),
                                       QStringLiteral("n"), QStringLiteral("200"));
    const QCommandLineOption oPorPar(QStringLiteral("max-per-peer"),
                                     QStringLiteral("Connections open at once from one address."),
                                     QStringLiteral("n"), QStringLiteral("8"));
    const QCommandLineOption oMudo(QStringLiteral("mute"), QStringLiteral("No chime and no speech."));
    cl.addOptions({oPorta, oEndereco, oHeadless, oHistorico, oOcioso, oConexoes, oPorPar, oMudo});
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
    const double ocioso = cl.value(oOcioso).toDouble(&ok);
    if (!ok || ocioso <= 0 || ocioso > 3600)
        sair(QStringLiteral("invalid idle timeout: %1").arg(cl.value(oOcioso)));

    const int conexoes = cl.value(oConexoes).toInt(&ok);
    if (!ok || conexoes < 1 || conexoes > 10000)
        sair(QStringLiteral("invalid connection limit: %1").arg(cl.value(oConexoes)));

    const int porPar = cl.value(oPorPar).toInt(&ok);
    if (!ok || porPar < 1 || porPar > 10000)
        sair(QStringLiteral("invalid per-peer connection limit: %1").arg(cl.value(oPorPar)));

    ServidorPainel::Limites limites;
    limites.idleMs = int(ocioso * 1000);
    limites.maxConexoes = conexoes;
    limites.maxPorPar = porPar;
    ServidorPainel servidor(limites);
    if (!servidor.ouvir(endereco, quint16(porta))) {
        std::fprintf(stderr, "painel: cannot listen on %s:%u: %s\n", qPrintable(endereco.toString()), porta,
                     qPrintable(servidor.erro()));
        return 1;
    }

    std::unique_ptr<JanelaPainel> janela;
    std::unique_ptr<Anuncio> anuncio;
    if (headless) {
        QObject::connect(&servidor, &ServidorPainel::mensagem, [](const MensagemPainel& m) { imprimir(linhaMensagem(m)); });
        QObject::connect(&servidor, &ServidorPainel::rejeitada, &imprimir);
    } else {
        janela = std::make_unique<JanelaPainel>(historico);
        if (!cl.isSet(oMudo))
            anuncio = std::make_unique<Anuncio>();
        QObject::connect(&servidor, &ServidorPainel::mensagem, janela.get(), [&](const MensagemPainel& m) {
            janela->mostrar(m);
            if (anuncio && !m.bruto.isEmpty())
                anuncio->anunciar(m);
        });
        QObject::connect(&servidor, &ServidorPainel::rejeitada, janela.get(), &JanelaPainel::mostrarRejeicao);
        janela->show();
    }
    imprimir(QStringLiteral("OUVINDO endereco=%1 porta=%2").arg(servidor.endereco().toString()).arg(servidor.porta()));
    return app->exec();
}
