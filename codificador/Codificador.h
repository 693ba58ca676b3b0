#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>

// Encoding of the values that the console decodes with Decripta (base/xCripto).
// Every result is checked by decoding it back, so what the encoder hands out
// is exactly what the console will read.
namespace codificador {

// The longest value the decoder reads: it looks at its input length modulo 256.
inline constexpr qsizetype MaxLength = 255;

enum class Problem {
    None,
    TooLong,       // more characters than the decoder reads
    Unreachable,   // the decoder cannot produce this character at this position with this key
    NotCarried,    // config.ini cannot hold the encoded form (edge blanks, a quote pair)
    NotInCodePage, // a value stored as written has a character outside Windows-1252
};

struct Encoded {
    QByteArray bytes; // Windows-1252, as written after "key=" in config.ini
    Problem problem = Problem::None;
    qsizetype position = -1; // 1-based character the problem was found at, when it has one
    bool ok() const { return problem == Problem::None; }
};

// The bytes whose decoding with `chave` gives `plain`.
Encoded encode(const QString& plain, const QString& chave);

// A value that config.ini holds as written (not decoded by the console).
Encoded asWritten(const QString& plain);

// Whether the INI reader returns these bytes unchanged as a value no longer
// than `maxLength`.
bool iniCarries(QByteArrayView value, qsizetype maxLength = MaxLength);

// A decoding key that `installationKey` can encode and with which every one
// of `values` can be encoded; empty when there is none, and then
// `failedValue`, when given, is the index of a value no key can carry (-1
// when each could be carried alone).
QString generateKey(const QString& installationKey, const QStringList& values,
                    QRandomGenerator& random = *QRandomGenerator::system(), qsizetype* failedValue = nullptr);

// Why a value was refused, naming the value but never showing it.
QString describe(const QString& name, const Encoded& e);

} // namespace codificador
