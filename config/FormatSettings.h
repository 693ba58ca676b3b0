#pragma once

#include <QString>
#include <QTime>

// The process's number and time formats: taken from the user's locale at
// start-up, with the decimal separator the window sets.
struct FormatSettings {
    QChar DecimalSeparator = u'.';
    QString LongTimeFormat; // a QTime format

    QString formatLongTime(const QTime& t) const;
    QString formatFloat(double v, int decimals) const;
};

FormatSettings& formatSettings();
