// The console's entry: the main window first, then the data module, then the
// event loop until the main window closes.
#include "base/Ajuda.h"
#include "base/ErrorReport.h"
#include "base/ProcessGuard.h"
#include "data/MoxArquivos.h"
#include "data/fb/Database.h"
#include "data/fb/DbWorker.h"
#include "data/fb/FbClient.h"
#include "ui/ModalPrompts.h"
#include "ui/PPrincipal.h"

#include <QApplication>
#include <QFont>

#include <cstdio>

#include <cstring>
#include <unistd.h>

namespace {

// The last line of the error guard: a handler the program does not wrap
// itself (the grid posting a row as the operator leaves it, say) still ends
// only its own event, with the application's error report.
class ConsoleApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        bool handled = false;
        guarded([&] { handled = QApplication::notify(receiver, event); });
        return handled;
    }
};

const char* const kAjuda =
    "uso: controle-fila [--help | --version]\n"
    "     (ou /opt/controle-fila/MOX, o programa que o comando inicia na pasta dele)\n"
    "\n"
    "Console do operador do Controle de Fila: lista as senhas de hoje que esperam e\n"
    "as já chamadas, chama a senha no painel de chamada e grava a chamada no banco.\n"
    "Não tem outras opções: tudo vem do config.ini.\n"
    "\n"
    "Arquivos:\n"
    "  config.ini na pasta do programa\n"
    "      [sgbd]: o banco e o usuário; [chamador]: o painel, o guichê e o tipo de\n"
    "      fila da estação. Instalado, /opt/controle-fila/config.ini é um link para\n"
    "      /etc/controle-fila/config.ini.\n"
    "  instalacao.ini na pasta do programa\n"
    "      a chave de instalação, para os valores codificados de [sgbd].\n"
    "  figuras/BarraPrincipal.bmp a partir da pasta atual\n"
    "      a faixa do alto da janela; o menu inicia a console em /opt/controle-fila.\n";

} // namespace

int main(int argc, char* argv[])
{
    // Help and version need no screen: asked over SSH there is none, and the
    // toolkit would end the program before it could answer.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            ajuda::imprimir(QString::fromUtf8(kAjuda));
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0 || std::strcmp(argv[i], "-v") == 0) {
            ajuda::imprimir(ajuda::textoVersao(QStringLiteral("controle-fila")));
            return 0;
        }
    }
    // Before the toolkit or the database client start any thread.
    processguard::forbidCoreDumps();
    processguard::holdStopSignals();
    ConsoleApplication app(argc, argv);
    // SIGTERM, SIGINT and SIGHUP end the console as closing its window does: the loop
    // that runs ends (a box's too), and the end below commits what was posted
    // and disconnects. A row still being typed is not posted. A database call
    // that the server leaves hanging gets a few seconds, then the process ends
    // without it.
    processguard::StopSignals stop;
    stop.setDeadline(5000);
    QObject::connect(&stop, &processguard::StopSignals::stopRequested, &app,
                     [] { QCoreApplication::exit(0); });
    // The application's title, the caption of its message boxes. It is not
    // set as the display name, which the toolkit would append to the main
    // window's own caption.
    QApplication::setApplicationName(QStringLiteral("Controle de Fila"));
    QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));

    ModalPrompts modal;
    setPrompts(&modal);
    TMoxDados::setKeySource([] { return prompts().askKey(); });

    // Without the client library nothing can work: say so before any window.
    try {
        fbclient::master();
    } catch (const AppError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(reportText(e.text())));
        reportError(e);
        return 1;
    }

    MOXPrincipal = new TMOXPrincipal;
    MoxDados = new TMoxDados;
    MOXPrincipal->bindData(MoxDados);
    MOXPrincipal->show();
    // Take the input focus as a newly started program does; the first
    // activation builds the lists' day conditions.
    MOXPrincipal->raise();
    MOXPrincipal->activateWindow();
    // A stop that came during start-up ended the boxes shown then; it ends the
    // program before the loop would wait for anything.
    const int rc = stop.received() ? 0 : QApplication::exec();

    delete MOXPrincipal;
    MOXPrincipal = nullptr;
    // A server that stopped answering does not hold the end: what is still
    // waiting on it is given up after a moment. A call the client library
    // does not let go of even then is left behind: nothing of it is left to
    // do, and the server rolls back what the connection left open.
    if (!dbwork::settle(1000) && !dbwork::settle(2000)) {
        std::fflush(nullptr);
        _exit(rc);
    }
    delete MoxDados; // commits the open transaction and disconnects
    MoxDados = nullptr;
    dbwork::stop();
    setPrompts(nullptr);
    // An attempt to connect that a silent server still holds would keep the
    // client library's own end waiting on it; nothing of this program's is
    // left to do, and the server rolls back what the connection left open.
    if (Database::attachesUnderWay() > 0) {
        std::fflush(nullptr);
        _exit(rc);
    }
    return rc;
}
