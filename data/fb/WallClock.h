#pragma once

#include <QDateTime>

// Firebird DATE and TIMESTAMP values carry no zone: they are what the clock
// on the wall read. The program holds them as QDateTime in Qt::UTC, used only
// as a plain set of fields, so that no value goes through the process's time
// zone: a time inside an hour that daylight saving skips stays valid, and
// reading a list asks nothing of the zone database.

// The wall-clock value with these fields.
QDateTime wallClock(const QDate& date, const QTime& time = QTime(0, 0));
// The same fields as `dt` shows (a local time keeps what its clock reads).
QDateTime toWallClock(const QDateTime& dt);
// The local clock's date and time now.
QDateTime wallClockNow();
// `day` at 00:00, also on a day whose midnight daylight saving skips.
QDateTime wallClockDayStart(const QDate& day);
