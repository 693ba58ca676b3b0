#pragma once

// The kiosk's settings, one INI file (by default /etc/controle-fila/totem.conf).
// Section [sgbd] is the station's own, read the same way: the user, password
// and database in text or encoded (cripto S or T, with "chave" decoded by the
// installation key of instalacao.ini beside the file or beside the program).
// The kiosk has no keyboard to type a key on, so an encoded file must carry
// its "chave".

#include <QList>
#include <QString>
#include <QStringList>

struct ConfigTotem {
    enum class Impressora { Nenhuma, Cups, EscPos };

    QString arquivo; // the file read
    QString banco;
    QString usuario;
    QString senha;

    QString ip;       // the IP column of every ticket ("ip_filtro" of the consoles)
    QList<int> tipos; // queue types offered, in order; empty: all, by name
    bool prioridade = false;
    // The consoles serve by priority ([chamador] prioridade of their
    // config.ini, which the kiosk cannot read): "pessoas na sua frente"
    // counts the people in that order.
    bool ordemPrioridade = false;
    int intervaloMs = 2000; // a second touch of a button within it issues nothing
    QString pin;            // "pbkdf2-sha256:ITER:SAL:HASH" (--gerar-pin); empty: no exit by touch
    QString cabecalho;      // the clinic's name, on the screen and on the ticket
    QString logo;           // a picture file

    Impressora impressora = Impressora::Nenhuma;
    QString endereco; // ESC/POS: host[:port] or a device file; CUPS: the queue (empty: the default)

    // Settings that keep the kiosk from issuing; each says what to fix.
    QStringList erros;
    // Settings ignored, with the reason.
    QStringList avisos;

    static QString arquivoPadrao();
    static ConfigTotem ler(const QString& arquivo);
};

// A PIN as the configuration keeps it: salted and stretched, never in clear.
QString codificarPin(const QString& pin);
bool conferePin(const QString& codificado, const QString& pin);
// Whether `codificado` has the form codificarPin() writes.
bool pinValido(const QString& codificado);
