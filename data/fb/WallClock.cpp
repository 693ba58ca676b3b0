#include "data/fb/WallClock.h"

#include <QTimeZone>

QDateTime wallClock(const QDate& date, const QTime& time)
{
    // Qt 6.5 names UTC by a QTimeZone and retires the Qt::TimeSpec argument.
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    return QDateTime(date, time, QTimeZone::UTC);
#else
    return QDateTime(date, time, Qt::UTC);
#endif
}

QDateTime toWallClock(const QDateTime& dt)
{
    // Relabels without shifting: a local 15:00 becomes 15:00 UTC, and an invalid value goes back
    // as it came.
    if (dt.timeSpec() == Qt::UTC || !dt.isValid())
        return dt;
    return wallClock(dt.date(), dt.time());
}

QDateTime wallClockNow()
{
    return toWallClock(QDateTime::currentDateTime());
}

QDateTime wallClockDayStart(const QDate& day)
{
    return wallClock(day);
}
