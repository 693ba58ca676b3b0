// Dates and times as the lists show them: the display formats of the fields
// written with the workstation's own separators.
#include "base/FormatSettings.h"
#include "data/fb/DataSet.h"

#include <QLocale>
#include <QTest>

// Each row pairs a locale with the text expected for one fixed moment. The test installs that
// locale's settings in the shared formatSettings(), lets two date-time fields render the moment,
// and puts the old settings back before comparing. The ':' and '/' of the display formats stand
// for the locale's separators, so the same two formats give 13:05:09 and 07.03.2024 under de_DE
// but 13.05.09 under fi_FI.
class tst_formats : public QObject {
    Q_OBJECT

private slots:
    void separatorsOfTheLocale_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("time"); // 13:05:09 through "HH:MM:SS"
        QTest::addColumn<QString>("date"); // 2024-03-07 through "dd/mm/yyyy"

        QTest::newRow("Brazil") << "pt_BR"
                                << "13:05:09"
                                << "07/03/2024";
        QTest::newRow("Germany: dots in dates") << "de_DE"
                                                << "13:05:09"
                                                << "07.03.2024";
        QTest::newRow("Finland: dots in times too") << "fi_FI"
                                                    << "13.05.09"
                                                    << "07.03.2024";
        QTest::newRow("Netherlands: dashes in dates") << "nl_NL"
                                                      << "13:05:09"
                                                      << "07-03-2024";
    }

    void separatorsOfTheLocale()
    {
        QFETCH(QString, locale);
        QFETCH(QString, time);
        QFETCH(QString, date);

        const FormatSettings saved = formatSettings();
        formatSettings() = FormatSettings::fromLocale(QLocale(locale));
        DataSet list(QStringLiteral("L"));
        Field* gerado = list.addField(QStringLiteral("DATAUSER1"), FieldType::DateTime);
        // The rows expect minutes, 05, for the MM here, and the month, 03, for the mm of the date
        // format below.
        gerado->DisplayFormat = QStringLiteral("HH:MM:SS");
        Field* data = list.addField(QStringLiteral("DATA"), FieldType::DateTime);
        data->DisplayFormat = QStringLiteral("dd/mm/yyyy");
        const QDateTime when(QDate(2024, 3, 7), QTime(13, 5, 9));
        const QString shownTime = gerado->displayText(when);
        const QString shownDate = data->displayText(when);
        // Restored ahead of the comparisons because a failing QCOMPARE returns from the function
        // at once, which would leave this row's locale installed for the next one.
        formatSettings() = saved;

        QCOMPARE(shownTime, time);
        QCOMPARE(shownDate, date);
    }
};

QTEST_GUILESS_MAIN(tst_formats)
#include "tst_formats.moc"
