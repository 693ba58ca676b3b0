// totem: the ticket kiosk, a touch screen where people take their ticket.
//   controle-fila-totem [--config /etc/controle-fila/totem.conf] [--janela LARGURAxALTURA]
//   controle-fila-totem --gerar-pin   reads a PIN from standard input and writes
//                                     the pin= line for the configuration
// The program is /opt/controle-fila/totem (/usr/bin/totem is GNOME's video
// player); controle-fila-totem is its launcher on the PATH, so every text
// names that.
// Full screen with no cursor unless --janela; Ctrl+Q, or the administrator's
// PIN after a long press in the top left corner, ends it.
#include "base/Ajuda.h"
#include "base/HiddenInput.h"
#include "base/ProcessGuard.h"
#include "data/fb/Database.h"
#include "perifericos/ConfigTotem.h"
#include "totem/JanelaTotem.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QRegularExpression>
#include <QScreen>
#include <QTextStream>

#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

[[noreturn]] void sair(const QString& erro)
{
    QTextStream(stderr) << "totem: " << erro << Qt::endl;
    std::exit(2);
}

int gerarPin()
{
    QString pin;
    if (isatty(STDIN_FILENO)) {
        pin = askHidden(QStringLiteral("PIN (4 a 12 algarismos): "));
        if (askHidden(QStringLiteral("O mesmo PIN de novo: ")) != pin)
            sair(QStringLiteral("os dois PINs não são iguais"));
    } else if (!readInputLine(&pin)) {
        sair(QStringLiteral("a entrada padrão acabou antes do PIN"));
    }
    // The keypad has digits only.
    if (!QRegularExpression(QStringLiteral("^[0-9]{4,12}$")).match(pin).hasMatch())
        sair(QStringLiteral("o PIN deve ter de 4 a 12 algarismos"));
    QTextStream(stdout) << "pin=" << codificarPin(pin) << Qt::endl;
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The database password is held in memory: no core file, and the client
    // library's own signal handlers are kept from the stop signals.
    processguard::forbidCoreDumps();
    processguard::holdStopSignals();
    // Help, version and the PIN line are asked over a remote shell as often
    // as at the kiosk: no display is needed for them.
    QStringList argumentos;
    for (int i = 0; i < argc; ++i)
        argumentos << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser cl;
    const QCommandLineOption oConfig(QStringLiteral("config"), QStringLiteral("Arquivo de configuração."),
                                     QStringLiteral("arquivo"), ConfigTotem::arquivoPadrao());
    const QCommandLineOption oJanela(QStringLiteral("janela"),
                                     QStringLiteral("Numa janela deste tamanho, em vez da tela cheia."),
                                     QStringLiteral("LxA"));
    const QCommandLineOption oPin(QStringLiteral("gerar-pin"),
                                  QStringLiteral("Lê um PIN da entrada padrão e escreve a linha pin= da "
                                                 "configuração."));
    const QList<QCommandLineOption> opcoes{ajuda::opcaoAjuda(), ajuda::opcaoVersao(), oConfig, oJanela, oPin};
    cl.addOptions(opcoes);
    if (!cl.parse(argumentos)) {
        const QStringList desconhecidas = cl.unknownOptionNames();
        sair(desconhecidas.isEmpty()
                 ? QStringLiteral("opção sem o valor que ela espera (veja controle-fila-totem --help)")
                 : QStringLiteral("opção desconhecida: %1 (veja controle-fila-totem --help)")
                       .arg(desconhecidas.first()));
    }
    if (cl.isSet(QStringLiteral("help"))) {
        ajuda::imprimir(ajuda::texto(
            QStringLiteral("uso: controle-fila-totem [opções]"),
            QStringLiteral("Totem de senhas: a tela de toque em que as pessoas retiram a senha.\n"), opcoes,
            QStringLiteral("Arquivos:\n"
                           "  /etc/controle-fila/totem.conf\n"
                           "      banco de dados, tipos oferecidos, impressora, cabeçalho, logotipo, PIN.\n"
                           "\n"
                           "Ctrl+Q, ou o PIN do administrador depois de tocar 3 s no canto superior\n"
                           "esquerdo, encerra o totem. O PIN fica na seção [totem] de totem.conf,\n"
                           "na linha pin= que este comando escreve:\n"
                           "  controle-fila-totem --gerar-pin\n")));
        return 0;
    }
    if (cl.isSet(QStringLiteral("version"))) {
        ajuda::imprimir(ajuda::textoVersao(QStringLiteral("controle-fila-totem")));
        return 0;
    }
    if (cl.isSet(oPin)) {
        QCoreApplication app(argc, argv);
        return gerarPin();
    }
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("totem"));

    QSize janela;
    if (cl.isSet(oJanela)) {
        const QStringList partes = cl.value(oJanela).split(u'x');
        const int l = partes.value(0).toInt();
        const int a = partes.value(1).toInt();
        if (partes.size() != 2 || l < 200 || a < 200 || l > 10000 || a > 10000)
            sair(QStringLiteral("--janela espera LARGURAxALTURA, como 1080x1920"));
        janela = QSize(l, a);
    }

    JanelaTotem::Ajustes ajustes;
    ajustes.config = ConfigTotem::ler(cl.value(oConfig));
    for (const QString& e : std::as_const(ajustes.config.erros))
        QTextStream(stderr) << "totem: " << e << Qt::endl;
    for (const QString& a : std::as_const(ajustes.config.avisos))
        QTextStream(stderr) << "totem: aviso: " << a << Qt::endl;

    processguard::StopSignals paradas;
    QObject::connect(&paradas, &processguard::StopSignals::stopRequested, &app, &QCoreApplication::quit);
    // The last guard: whatever holds the end below, a stop ends the kiosk
    // within five seconds.
    paradas.setDeadline(4500, 0);

    JanelaTotem totem(ajustes);
    QObject::connect(&totem, &JanelaTotem::encerrar, &app, &QCoreApplication::quit);
    if (janela.isValid()) {
        totem.resize(janela);
        totem.show();
    } else {
        // No cursor on a touch screen, and nothing over the kiosk.
        QApplication::setOverrideCursor(Qt::BlankCursor);
        totem.setWindowFlags(totem.windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
        // Without a window manager (a kiosk's bare X session) nothing else
        // makes the window as large as the screen.
        totem.setGeometry(QGuiApplication::primaryScreen()->geometry());
        totem.showFullScreen();
    }
    const int rc = app.exec();
    // As the console ends (app/MOX.cpp): the services get a second, then two
    // more; a database call the client library does not let go of (a server
    // frozen) is left behind, since nothing of it is left to do and the
    // server rolls back what the connection left open.
    if (!totem.encerrarServicos(1000) && !totem.encerrarServicos(2000)) {
        std::fflush(nullptr);
        _exit(rc);
    }
    if (Database::attachesUnderWay() > 0) {
        std::fflush(nullptr);
        _exit(rc);
    }
    return rc;
}
