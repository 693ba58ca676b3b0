#pragma once

#include "perifericos/ConfiguracaoPainel.h"

#include <QCommandLineOption>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What one run of the display is set to: each value from the command line,
// else from painel.conf, else its default. An empty value in the file is as
// if the line were not there.
struct OpcoesPainel {
    bool headless = false;
    bool telaCheia = false;
    int porta = 2411;
    QHostAddress endereco{QHostAddress::LocalHost};
    int historico = 5;
    int digitosGuiche = 2;
    double ocioso = 10; // seconds
    int conexoes = 200;
    int porPar = 8;
    bool mudo = false;
    QString player; // empty: the one found on the system
    QString fala;
    double limiteAnuncio = 15; // seconds
    std::optional<int> portaHttp;
    QHostAddress enderecoHttp{QHostAddress::LocalHost};
    QString pastaRegistro; // "~" already made the home folder
    NomesTipos nomes;
};

struct LeituraOpcoes {
    enum class Pedido { Executar, Ajuda, Versao };
    Pedido pedido = Pedido::Executar;
    // Set when the run must not start: the option, or the file and line,
    // and what it expects.
    QString erro;
};

// Reads the arguments (the program's name first) and, when it exists or
// --config names it, the settings file; `arquivoPadrao` is the installed one.
LeituraOpcoes lerOpcoes(const QStringList& argumentos, const QString& arquivoPadrao, OpcoesPainel& o);

// Every option, in the order the help lists them.
QList<QCommandLineOption> opcoesDoPainel(const QString& arquivoPadrao);
