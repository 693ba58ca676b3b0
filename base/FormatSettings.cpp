#include "base/FormatSettings.h"

#include <QLocale>

namespace {

// The first character of a locale's format that is neither a field letter nor
// a blank: its separator.
QChar separatorOf(const QString& format, QChar fallback)
{
    bool quoted = false;
    for (QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && !c.isLetter() && !c.isSpace())
            return c;
    }
    return fallback;
}

} // namespace

FormatSettings FormatSettings::fromLocale(const QLocale& loc)
{
    FormatSettings s;
    s.DateSeparator = separatorOf(loc.dateFormat(QLocale::ShortFormat), u'/');
    s.TimeSeparator = separatorOf(loc.timeFormat(QLocale::ShortFormat), u':');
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

FormatSettings& formatSettings()
{
    static FormatSettings s = FormatSettings::fromLocale(QLocale::system());
    return s;
}

QString FormatSettings::formatLongTime(const QTime& t) const
{
    return QLocale::system().toString(t, LongTimeFormat);
}

QString FormatSettings::withSeparators(const QString& format) const
{
    QString out = format;
    bool quoted = false;
    for (QChar& c : out) {
        if (c == u'\'')
            quoted = !quoted;
        else if (!quoted && c == u'/')
            c = DateSeparator;
        else if (!quoted && c == u':')
            c = TimeSeparator;
    }
    return out;
}

QString FormatSettings::formatFloat(double v, int decimals) const
{
    QString s = QString::number(v, 'f', decimals);
    s.replace(u'.', DecimalSeparator);
    return s;
}
