#include "base/Conversions.h"

#include "base/ErrorReport.h"

#include <limits>

namespace {

AppError notAnInteger(const QString& text)
{
    return AppError(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

} // namespace

qint32 StrToInt(const QString& text)
{
    // Parsed by hand: QString::toInt would accept forms the installers never
    // write and whose meaning would differ between machines.
    const QString t = text.trimmed();
    qsizetype i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == QLatin1Char('+') || t[i] == QLatin1Char('-'))) {
        negative = t[i] == QLatin1Char('-');
        ++i;
    }
    if (i == t.size())
        throw notAnInteger(text);

    // Accumulated as a negative number so that INT_MIN is reachable.
    constexpr qint64 kMin = std::numeric_limits<qint32>::min();
    constexpr qint64 kMax = std::numeric_limits<qint32>::max();
    qint64 acc = 0;
    for (; i < t.size(); ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            throw notAnInteger(text);
        acc = acc * 10 - (c - u'0');
        if (acc < kMin)
            throw notAnInteger(text);
    }
    if (!negative) {
        acc = -acc;
        if (acc > kMax)
            throw notAnInteger(text);
    }
    return qint32(acc);
}
