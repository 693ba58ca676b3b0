#pragma once

#include <QByteArray>
#include <QString>

// What the panel makes of the bytes of one connection.
struct MensagemPainel {
    // The 8-byte layout of the console: 2-digit desk, 3-digit ticket, 3-character
    // queue code. Anything else (other lengths, non-digits where digits belong)
    // is kept only as the text received.
    bool chamada = false;
    QString guiche; // "05"; empty unless chamada
    QString senha;  // "042"
    QString tipo;   // "PRE", as received, blanks included
    QString texto;  // all bytes decoded as Windows-1252
    QByteArray bruto;
};

MensagemPainel interpretarMensagem(const QByteArray& bytes);

// One line of the headless output, without the line end. The lines are read by
// the end-to-end tests of the console, so their form is fixed:
//
//   OUVINDO endereco=<ip> porta=<port>          once, when listening
//   CHAMADA guiche=05 senha=042 tipo=PRE bruto=05042PRE hex=3035303432505245
//   MENSAGEM bruto=<text> hex=<hex>              any other content
//   VAZIA                                        closed with no byte sent
//   REJEITADA motivo=tamanho limite=<n>          more than n bytes; dropped
//   REJEITADA motivo=tempo bytes=<n> hex=<hex>   idle too long; closed
//   REJEITADA motivo=erro bytes=<n> hex=<hex>    connection failed (reset)
//   REJEITADA motivo=excesso                     too many open connections
//
// Fields are separated by one space and each value is one token: a character
// below '!', from DEL to NBSP, and the backslash are written as \xNN, and every
// other character as UTF-8. hex= is the exact bytes received, lower case, and
// is empty for an empty content.
QString linhaMensagem(const MensagemPainel& m);
QString escaparCampo(const QString& text);

// What the speech engine is asked to say: the ticket digit by digit and the
// desk as a number ("Senha 0 4 2, guichê 5"). Empty for anything but a call.
QString textoFalado(const MensagemPainel& m);
