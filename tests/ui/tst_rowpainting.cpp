// Which cells of a ticket grid are banded, highlighted or replaced by an icon.
#include "ui/RowPainting.h"

#include <QtTest>

// The test table stores Band values by type, so Qt's meta-type system has to know the enum before
// addColumn and QFETCH can use it.
Q_DECLARE_METATYPE(CellPaint::Band)

class TestRowPainting : public QObject {
    Q_OBJECT
private slots:
    void decide_data()
    {
        // The first six columns are the arguments of decide in call order and the last two are the
        // expected result. The values streamed into a row must follow this same order.
        QTest::addColumn<int>("recNo");
        QTest::addColumn<bool>("stateEmpty");
        QTest::addColumn<bool>("statusColumn");
        QTest::addColumn<QString>("status");
        QTest::addColumn<bool>("priorityColumn");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<CellPaint::Band>("band");
        // Here -1 means no icon at all, while 0 is a result of its own: a priority column without
        // "S" expects 0, not -1.
        QTest::addColumn<int>("icon");
        using B = CellPaint::Band;
        QTest::newRow("odd record banded") << 1 << true << false << "" << false << "" << B::Band << -1;
        QTest::newRow("even record plain") << 2 << true << false << "" << false << "" << B::None << -1;
        // Records 3 and 4 differ only in parity, yet one expects Highlight and the other None.
        QTest::newRow("odd current cell highlighted")
            << 3 << false << false << "" << false << "" << B::Highlight << -1;
        QTest::newRow("even current cell left to the grid")
            << 4 << false << false << "" << false << "" << B::None << -1;
        QTest::newRow("status 3 arrow") << 1 << true << true << "3" << false << "" << B::Band << 3;
        QTest::newRow("status 1 thumbs-up") << 2 << true << true << "1" << false << "" << B::None << 1;
        QTest::newRow("status 2 horn") << 2 << true << true << "2" << false << "" << B::None << 2;
        QTest::newRow("no status, no icon") << 1 << true << true << "" << false << "" << B::Band << -1;
        // Text that is no number must act like an empty status and give -1. A failed conversion
        // passed on as 0 would fail this row.
        QTest::newRow("status not a number") << 1 << true << true << "x" << false << "" << B::Band << -1;
        QTest::newRow("priority S ambulance") << 1 << true << false << "" << true << "S" << B::Band << 5;
        // The match is on the exact, whole text: "S" gives 5, but "s" and "SS" give 0.
        QTest::newRow("priority s blank") << 1 << true << false << "" << true << "s" << B::Band << 0;
        QTest::newRow("priority N blank") << 2 << true << false << "" << true << "N" << B::None << 0;
        QTest::newRow("priority empty blank") << 2 << true << false << "" << true << "" << B::None << 0;
        QTest::newRow("priority SS blank") << 2 << true << false << "" << true << "SS" << B::None << 0;
    }
    void decide()
    {
        QFETCH(int, recNo);
        QFETCH(bool, stateEmpty);
        QFETCH(bool, statusColumn);
        QFETCH(QString, status);
        QFETCH(bool, priorityColumn);
        QFETCH(QString, priority);
        QFETCH(CellPaint::Band, band);
        QFETCH(int, icon);
        const CellPaint p =
            CellPaint::decide(recNo, stateEmpty, statusColumn, status, priorityColumn, priority);
        QCOMPARE(p.band, band);
        QCOMPARE(p.icon, icon);
    }
};

QTEST_MAIN(TestRowPainting)
#include "tst_rowpainting.moc"
