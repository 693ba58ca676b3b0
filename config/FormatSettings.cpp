#include "FormatSettings.h"

#include <QLocale>

namespace {

FormatSettings makeDefaults()
{
    FormatSettings s;
    const QLocale loc = QLocale::system();
    s.DecimalSeparator = loc.decimalPoint().isEmpty() ? u'.' : loc.decimalPoint().front();
    // The locale's long time format without its time-zone part: the clock
    // shows the time of day.
    QString f = loc.timeFormat(QLocale::LongFormat);
    f.remove(QLatin1Char('t'));
    s.LongTimeFormat = f.trimmed();
    if (s.LongTimeFormat.isEmpty())
        s.LongTimeFormat = QStringLiteral("HH:mm:ss");
    return s;
}

} // namespace

FormatSettings& formatSettings()
{
    static FormatSettings s = makeDefaults();
    return s;
}

QString FormatSettings::formatLongTime(const QTime& t) const
{
    return QLocale::system().toString(t, LongTimeFormat);
}

QString FormatSettings::formatFloat(double v, int decimals) const
{
    QString s = QString::number(v, 'f', decimals);
    s.replace(u'.', DecimalSeparator);
    return s;
}
