#pragma once

#include <QString>
#include <QTime>

class QLocale;

// The process's number and time formats: taken from the user's locale at
// start-up, with the decimal separator the window sets.
struct FormatSettings {
    QChar DecimalSeparator = u'.';
    QChar DateSeparator = u'/';
    QChar TimeSeparator = u':';
    QString LongTimeFormat; // a QTime format

    static FormatSettings fromLocale(const QLocale& locale);

    QString formatLongTime(const QTime& t) const;
    QString formatFloat(double v, int decimals) const;
    // A Qt date/time format in which "/" and ":" stand for the separators, as
    // in the display formats of fields: written with this locale's.
    QString withSeparators(const QString& format) const;
};

FormatSettings& formatSettings();
