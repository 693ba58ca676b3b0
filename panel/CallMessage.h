#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

// The call message: desk, ticket and queue-type code written one after the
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
QByteArray montarMensagem(const QString& guicheTexto, const QVariant& senha,
                          const QVariant& apelido);
