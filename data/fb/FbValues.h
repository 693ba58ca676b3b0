#pragma once

// For the data layer's own sources: Firebird's date and time encodings,
// turned into wall-clock fields by arithmetic alone (no client call, no time
// zone).

#include "data/fb/WallClock.h"

#include <firebird/Interface.h>

#include <QVariant>

#include <cstring>

namespace fbvalues {

// ISC_DATE counts days from 1858-11-17, whose Julian day number is 2400001;
// ISC_TIME counts ten-thousandths of a second from midnight.
constexpr qint64 kIscDateEpoch = 2400001;
constexpr unsigned kTimeUnitsPerMs = 10;

inline QDate decodeDate(ISC_DATE d)
{
    return QDate::fromJulianDay(qint64(d) + kIscDateEpoch);
}

inline QTime decodeTime(ISC_TIME t)
{
    return QTime::fromMSecsSinceStartOfDay(int(t / kTimeUnitsPerMs));
}

inline QDateTime decodeTimestamp(const ISC_TIMESTAMP& ts)
{
    return wallClock(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time));
}

inline ISC_DATE encodeDate(const QDate& d)
{
    return ISC_DATE(d.toJulianDay() - kIscDateEpoch);
}

inline ISC_TIME encodeTime(const QTime& t)
{
    return ISC_TIME(unsigned(t.msecsSinceStartOfDay()) * kTimeUnitsPerMs);
}

// The fields `dt` shows, in whatever zone it is given.
inline ISC_TIMESTAMP encodeTimestamp(const QDateTime& dt)
{
    ISC_TIMESTAMP ts;
    ts.timestamp_date = encodeDate(dt.date());
    ts.timestamp_time = encodeTime(dt.time());
    return ts;
}

// An exact numeric of `scale` (zero or negative) as the program reads it: a
// whole number, or a double.
inline QVariant scaledValue(qint64 x, int scale)
{
    if (scale == 0)
        return x;
    double d = double(x);
    for (int k = 0; k < -scale; ++k)
        d /= 10.0;
    return d;
}

template <class T> T readAs(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> void writeAs(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace fbvalues
