#pragma once

#include <QString>

// The three constants every encoded value of an installation was produced
// with; the value encoder (codificador/) takes them from here, so the two can
// never drift apart.
//
// A decoded character is the low 8 bits of the stored one shifted by
//   key length - position counter + (2nd - 1st key character) - FixedOffset,
// so only a window of 256 consecutive codes can ever come out at a position.
// The offset is chosen to keep that window over 0x20..0xFF (printable ASCII
// and the Latin-1 letters of names and paths) for keys of ordinary length,
// and the counter top is kept small because each step of the counter moves
// the window by one code.
namespace xcripto {

// The end marker is this minus the key's first two character bytes. It lies
// in the private-use area, which no Windows-1252 byte decodes to: a value read
// from config.ini can never end early by chance.
inline constexpr char16_t TerminatorBase = 0xF8FF;
inline constexpr char16_t FixedOffset = 1;
inline constexpr int CounterTop = 3;

// The character that ends a value encoded for `chave`.
char16_t endMarker(const QString& chave);

} // namespace xcripto

// Decodes a protected configuration value with `chave`. Pure, never fails.
// Only the key's length and the low bytes of its first two characters count.
QString Decripta(const QString& texto, const QString& chave);
