/*
 * Date-times here hold the local clock's reading under a UTC label: 14:30 local becomes 14:30 UTC,
 * relabelled, not converted, so no daylight-saving change shifts it.
 */
#include "WallClock.h"

QDateTime wallClock(const QDate& date, const QTime& time)
{
    return QDateTime(date, time, Qt::UTC);
}

QDateTime toWallClock(const QDateTime& dt)
{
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
