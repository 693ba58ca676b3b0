#include "codificador/Codificador.h"

#include "base/Cp1252.h"
#include "base/xCripto.h"

#include <QList>

#include <algorithm>
#include <array>
#include <optional>

namespace codificador {
namespace {

// The bytes of config.ini whose decoded character has a given low byte, best
// first: a character that reads as itself, then a Windows-1252 one standing
// in for it, then a control character. Bytes the file cannot hold at all
// (NUL, CR, LF) are never listed.
const std::array<QByteArray, 256>& bytesForLowByte()
{
    static const std::array<QByteArray, 256> table = [] {
        std::array<QList<std::pair<int, char>>, 256> ranked;
        for (int b = 1; b < 256; ++b) {
            if (b == '\n' || b == '\r')
                continue;
            const char byte = char(b);
            const char16_t u = cp1252::decode(QByteArrayView(&byte, 1)).at(0).unicode();
            const bool control = u < 0x20 || (u >= 0x7F && u < 0xA0);
            const int rank = control ? 2 : (u == b ? 0 : 1);
            ranked[u & 0xFF].append({rank, byte});
        }
        std::array<QByteArray, 256> out;
        for (int e = 0; e < 256; ++e) {
            std::stable_sort(ranked[e].begin(), ranked[e].end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            for (const auto& r : ranked[e])
                out[e].append(r.second);
        }
        return out;
    }();
    return table;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

bool isQuote(char c)
{
    return c == '"' || c == '\'';
}

// What Decripta adds to the low byte of the stored character at each
// position, computed the way it does; `p` is its position counter.
int shift(const QString& chave, int p)
{
    const int b1 = chave.isEmpty() ? 0 : chave[0].unicode() & 0xFF;
    const int b2 = chave.size() < 2 ? 0 : chave[1].unicode() & 0xFF;
    return int(chave.size() & 0xFFFF) - p + b2 - b1 - xcripto::FixedOffset;
}

int nextCounter(int p)
{
    return p >= xcripto::CounterTop ? 0 : p + 1;
}

// The low byte a stored character needs so that `wanted` comes out, if any.
std::optional<int> lowByteFor(char16_t wanted, int shiftValue)
{
    const int e = (int(wanted) - shiftValue) & 0xFFFF;
    if (e > 0xFF || bytesForLowByte()[e].isEmpty())
        return std::nullopt;
    return e;
}

Encoded checked(Encoded e, const QString& plain, const QString& chave)
{
    if (!e.ok())
        return e;
    if (!iniCarries(e.bytes) || Decripta(cp1252::decode(e.bytes), chave) != plain)
        return {QByteArray(), Problem::NotCarried, -1};
    return e;
}

} // namespace

bool iniCarries(QByteArrayView v, qsizetype maxLength)
{
    if (v.size() > maxLength)
        return false;
    for (char c : v)
        if (c == '\0' || c == '\n' || c == '\r')
            return false;
    if (!v.isEmpty() && (isBlank(v.front()) || isBlank(v.back())))
        return false;
    return !(v.size() >= 2 && isQuote(v.front()) && v.back() == v.front());
}

Encoded asWritten(const QString& plain)
{
    if (plain.size() > MaxLength)
        return {QByteArray(), Problem::TooLong, -1};
    const QByteArray bytes = cp1252::encode(plain);
    if (cp1252::decode(bytes) != plain) {
        const QString back = cp1252::decode(bytes);
        qsizetype i = 0;
        while (i < plain.size() && i < back.size() && plain[i] == back[i])
            ++i;
        return {QByteArray(), Problem::NotInCodePage, i + 1};
    }
    if (!iniCarries(bytes))
        return {QByteArray(), Problem::NotCarried, -1};
    return {bytes, Problem::None, -1};
}

Encoded encode(const QString& plain, const QString& chave)
{
    if (chave.isEmpty())
        return asWritten(plain); // the decoder hands such a value back unchanged
    if (plain.size() > MaxLength)
        return {QByteArray(), Problem::TooLong, -1};

    const auto& table = bytesForLowByte();
    QList<int> lows;
    int p = 0;
    for (qsizetype j = 0; j < plain.size(); ++j) {
        p = nextCounter(p);
        const auto e = lowByteFor(plain[j].unicode(), shift(chave, p));
        if (!e)
            return {QByteArray(), Problem::Unreachable, j + 1};
        lows.append(*e);
    }

    Encoded out;
    for (int e : lows)
        out.bytes.append(table[e].front());
    if (out.bytes.isEmpty())
        return out;

    // The INI reader strips blanks at either end and a pair of quotes around
    // the value; a stand-in byte with the same low byte survives both.
    auto replaceAt = [&](qsizetype i, auto acceptable) {
        for (char b : table[lows[i]])
            if (acceptable(b)) {
                out.bytes[i] = b;
                return true;
            }
        return false;
    };
    const qsizetype last = out.bytes.size() - 1;
    if (isBlank(out.bytes[0]) && !replaceAt(0, [](char b) { return !isBlank(b); }))
        return {QByteArray(), Problem::NotCarried, 1};
    if (isBlank(out.bytes[last]) && !replaceAt(last, [](char b) { return !isBlank(b); }))
        return {QByteArray(), Problem::NotCarried, last + 1};
    if (last > 0 && isQuote(out.bytes[0]) && out.bytes[last] == out.bytes[0]) {
        const char q = out.bytes[0];
        if (!replaceAt(last, [q](char b) { return b != q && !isBlank(b); }) &&
            !replaceAt(0, [q](char b) { return b != q && !isBlank(b); }))
            return {QByteArray(), Problem::NotCarried, 1};
    }
    return checked(out, plain, chave);
}

QString generateKey(const QString& installationKey, const QStringList& values, QRandomGenerator& random,
                    qsizetype* failedValue)
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");

    // The characters the installation key can encode at each position of the
    // decoding key, so every key drawn below is one "chave" can carry.
    auto usableAt = [&](qsizetype j) {
        int p = 0;
        for (qsizetype i = 0; i <= j; ++i)
            p = nextCounter(p);
        QString chars;
        for (QChar c : alphabet)
            if (lowByteFor(c.unicode(), shift(installationKey, p)))
                chars.append(c);
        return chars;
    };
    auto pick = [&](const QString& from) { return from.at(random.bounded(int(from.size()))); };

    // With K = shift(key, p), what comes out of a stored character is its low
    // byte plus K. K only depends on the key through
    //   base = length + 2nd - 1st character - FixedOffset,
    // and runs from base down to base - CounterTop. Bases from CounterTop up
    // keep every printable and Latin-1 character within reach; the higher
    // ones move the stored text further from the plain one.
    QList<int> bases;
    for (int b = xcripto::CounterTop; b <= 0x12; ++b)
        bases.append(b);
    std::shuffle(bases.begin(), bases.end(), random);

    for (int base : bases) {
        for (int attempt = 0; attempt < 20; ++attempt) {
            const int length = 12 + random.bounded(5);
            const int gap = base + xcripto::FixedOffset - length; // 2nd - 1st character
            QList<QPair<QChar, QChar>> pairs;
            const QString second = usableAt(1);
            for (QChar a : usableAt(0))
                if (second.contains(QChar(char16_t(a.unicode() + gap))))
                    pairs.append({a, QChar(char16_t(a.unicode() + gap))});
            if (pairs.isEmpty())
                break;
            const auto first = pairs.at(random.bounded(int(pairs.size())));
            QString key = QString(first.first) + first.second;
            for (qsizetype j = 2; j < length; ++j)
                key.append(pick(usableAt(j)));
            if (!encode(key, installationKey).ok())
                continue;
            const bool all = std::all_of(values.begin(), values.end(),
                                         [&](const QString& v) { return encode(v, key).ok(); });
            if (!all)
                break; // the base decides that, not the other characters
            return key;
        }
    }
    if (failedValue) {
        // Two characters are enough to give a shift; the most forgiving one
        // tells which value no key at all can carry.
        const QString probe =
            QString(QChar(u'A')) + QChar(char16_t(u'A' + xcripto::CounterTop + xcripto::FixedOffset - 2));
        *failedValue = -1;
        for (qsizetype i = 0; i < values.size() && *failedValue < 0; ++i)
            if (!encode(values[i], probe).ok())
                *failedValue = i;
    }
    return {};
}

QString describe(const QString& name, const Encoded& e)
{
    const QString what = QStringLiteral("o valor de \"%1\"").arg(name);
    switch (e.problem) {
    case Problem::None:
        return {};
    case Problem::TooLong:
        return QStringLiteral("%1 tem mais de %2 caracteres, e a decodificação lê no máximo %2")
            .arg(what)
            .arg(MaxLength);
    case Problem::Unreachable:
        return QStringLiteral(
                   "%1 tem, na posição %2, um caractere que a decodificação não produz com esta chave")
            .arg(what)
            .arg(e.position);
    case Problem::NotCarried:
        return QStringLiteral(
                   "%1 codificado não pode ser guardado no config.ini (brancos nas pontas ou entre "
                   "aspas seriam retirados na leitura)")
            .arg(what);
    case Problem::NotInCodePage:
        return QStringLiteral("%1 tem, na posição %2, um caractere que não existe no Windows-1252")
            .arg(what)
            .arg(e.position);
    }
    return {};
}

} // namespace codificador
