#pragma once

#include "panel/CallMessage.h"

#include <QByteArray>
#include <QString>

// The display's side of the call message (parsed in panel/CallMessage):
// its output lines and what is said aloud.

// One line of the output, without the line end. The lines are read by the
// end-to-end tests of the console, so their form is fixed:
//
//   OUVINDO endereco=<ip> porta=<port>          once, when listening
//   HTTP endereco=<ip> porta=<port>             once, when the web page is served
//   CHAMADA guiche=05 senha=042 tipo=PRE bruto=05042PRE hex=3035303432505245
//   MENSAGEM bruto=<text> hex=<hex>              any other content
//   VAZIA                                        closed with no byte sent
//   REJEITADA motivo=tamanho limite=<n>          more than n bytes; dropped
//   REJEITADA motivo=tempo bytes=<n> hex=<hex>   idle too long; closed
//   REJEITADA motivo=erro bytes=<n> hex=<hex>    connection failed (reset)
//   REJEITADA motivo=excesso                     gave way: silent, or its address past its share
//   PULADA guiche=05 senha=042 tipo=PRE          shown but not announced: the queue was full
//   AVISO origem=<som|fala|registro> texto=<t>   a warning on the screen (empty text: cleared)
//
// Fields are separated by one space and each value is one token: a character
// below '!', from DEL to NBSP, and the backslash are written as \xNN, and every
// other character as UTF-8. hex= is the exact bytes received, lower case, and
// is empty for an empty content.
QString linhaMensagem(const MensagemPainel& m);
QString linhaPulada(const MensagemPainel& m);
QString escaparCampo(const QString& text);

// The text as it may appear on a screen or in a log: control characters become
// U+FFFD, so a message can neither break a line nor hide part of itself.
QString textoVisivel(const QString& text);

// A whole number in Portuguese words, as said aloud ("mil e dois").
QString numeroPorExtenso(qint64 n);

// The letters of a nickname as they are said one by one ("PRE": "pê erre
// é"): a lone "E" or "A" would be read as a word. Digits are said as numbers;
// anything else is left out.
QString letrasFaladas(const QString& apelido);

// What the speech engine is asked to say: the queue type by its name, or else
// by the letters of its nickname, for ticket numbers restart with every type
// ("Senha Preferencial mil e dois, guichê doze", "Senha pê erre é três,
// guichê um"). Empty for anything but a call.
QString textoFalado(const MensagemPainel& m);

// The queue type as the screen and the page show it beside the number: its
// name, or else the nickname as received.
QString tipoMostrado(const MensagemPainel& m);
