#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// The 8-bit code page that stands for the workstation's ANSI code page: for
// config.ini, the database name and the call message. Done by table instead of
// through a codec so that the result never depends on the machine's locale.
namespace cp1252 {

QString decode(QByteArrayView bytes);

// A character the code page cannot represent becomes '?', one per code point.
QByteArray encode(QStringView text);

// False for the five bytes of 0x80-0x9F that the code page leaves undefined.
bool defines(unsigned char byte);

} // namespace cp1252
