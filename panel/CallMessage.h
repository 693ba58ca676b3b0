#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The call message, built here by the station and parsed here by the call
// panel display: desk, ticket and queue-type code written one after the
// other with nothing between them, sent as Windows-1252 bytes with no framing.
// With desk 0..99, ticket 0..999 and a queue code of three or more characters
// it is exactly 8 bytes ("05042PRE"); larger numbers or a shorter code change
// the length instead of being cut or filled.

// `value` in decimal with at least `digits` digits of magnitude, zeros on the
// left, the minus sign before them ("%.2d": -1 gives "-01"). A `digits` below
// 1 asks for no padding.
QString PreencheZeros(qint32 value, int digits);

// The desk number as read from key "guiche": decimal, optional sign,
// surrounding blanks ignored, within the signed 32-bit range.
// Throws AppError("'<text>' is not a valid integer value") otherwise, the
// empty text included.
qint32 converterGuiche(const QString& text);

// The bytes to send for one list row. `senha` is the row's SENHA (null reads
// as 0), `apelido` its APELIDO (null reads as empty; only the first three
// characters are used). A character Windows-1252 lacks is sent as '?'.
QByteArray montarMensagem(qint32 guiche, const QVariant& senha, const QVariant& apelido);

// The same from the desk text as read from the configuration file; the text
// is converted first, so a bad desk fails before anything is composed.
QByteArray montarMensagem(const QString& guicheTexto, const QVariant& senha, const QVariant& apelido);

// What the panel makes of the bytes of one connection.
//
// The console writes the desk number with at least two digits, the ticket
// number with at least three and then up to three characters of the queue
// type's nickname, all in Windows-1252 and with nothing between them
// ("05042PRE", "051000CON", "12007EX", "05042"). The digits at the start are
// split by count: the desk takes `digitosGuiche` of them, or fewer when the
// ticket would be left with less than three, and never less than two. Anything
// else (a sign, more than three nickname characters, a control byte or a byte
// the code page leaves undefined, a number past the 32-bit range) is kept only
// as the text received: shown, never spoken.
struct MensagemPainel {
    bool chamada = false;
    QString guiche; // "05", as received; empty unless chamada
    QString senha;  // "042"
    QString tipo;   // "PRE", as received, blanks included; may be empty
    qint32 numeroGuiche = 0;
    qint32 numeroSenha = 0;
    QString texto; // all bytes decoded as Windows-1252
    QByteArray bruto;
    QString par;  // the sender's address, where known
    QString nome; // the queue type's name from the display's file; empty: none
};

MensagemPainel interpretarMensagem(const QByteArray& bytes, int digitosGuiche = 2);
