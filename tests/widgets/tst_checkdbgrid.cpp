#include "widgets/CheckDBGrid.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTest>
#include <QVBoxLayout>

// A model over a table of text cells that notes what the grid asks of it,
// the way the data-set model would see it.
class RecordingModel : public QStandardItemModel {
public:
    // Fills the cells with field name plus row number, so NOME in row 0 reads NOME0 and a test can
    // tell which record it sees after rows shift. With zero rows the headers are still set, which
    // the empty-list tests rely on.
    RecordingModel(const QStringList& fields, int rows) : QStandardItemModel(rows, int(fields.size()))
    {
        for (int c = 0; c < fields.size(); ++c) {
            setHeaderData(c, Qt::Horizontal, fields[c], TCheckDBGrid::FieldNameRole);
            // The label differs from the field name, so a grid that looked up its columns by label
            // instead of by FieldNameRole would not find them.
            setHeaderData(c, Qt::Horizontal, QStringLiteral("Label of ") + fields[c], Qt::DisplayRole);
            for (int r = 0; r < rows; ++r)
                setItem(r, c, new QStandardItem(QStringLiteral("%1%2").arg(fields[c]).arg(r)));
        }
    }

    // Calls in the order they arrive, refused ones included. Tests compare this list exactly, so a
    // new entry logged here can break them.
    QStringList calls;
    bool editable = true;
    bool canAppend = true;
    bool canRemove = true;
    // Row of the inserted record not yet posted, or -1 when there is none. It holds one row, so a
    // second insert before a post or a cancel would overwrite the first.
    int appended = -1;

    Qt::ItemFlags flags(const QModelIndex& index) const override
    {
        Qt::ItemFlags f = QStandardItemModel::flags(index);
        // Dropping the flag does not block writing: the base setData does not look at it. That
        // lets a column whose own setting is not read-only still write to a field reported as
        // read-only.
        return editable ? f : f & ~Qt::ItemIsEditable;
    }
    bool setData(const QModelIndex& index, const QVariant& value, int role) override
    {
        // Writes under other roles go through without being logged, so the log shows changes of
        // cell values alone.
        if (role == Qt::EditRole)
            calls << QStringLiteral("setData");
        return QStandardItemModel::setData(index, value, role);
    }
    bool submit() override
    {
        // Logged before the outcome is known, so a refused post shows in the log too.
        calls << QStringLiteral("submit");
        if (postFails)
            return false;
        // A successful post makes the inserted row permanent: a later revert() finds -1 and
        // removes nothing.
        appended = -1;
        return true;
    }
    void reset()
    {
        // Sends the reset signals without touching the data, as if the list had been read again
        // with the same content. The pending row number is kept as well.
        beginResetModel();
        endResetModel();
    }
    bool postFails = false;
    void revert() override
    {
        calls << QStringLiteral("revert");
        // The exchange sets the number back to -1 before the removal starts, so a revert() called
        // from a slot during the removal cannot remove a second row. Calling the base removeRows
        // directly keeps this out of the log and out of reach of canRemove.
        if (appended >= 0)
            QStandardItemModel::removeRows(std::exchange(appended, -1), 1);
    }
    bool insertRows(int row, int count, const QModelIndex& parent) override
    {
        calls << QStringLiteral("insertRows");
        // The switch is tested first, so a refused insert leaves both the rows and the pending row
        // number as they were.
        if (!canAppend || !QStandardItemModel::insertRows(row, count, parent))
            return false;
        // Set after the base insert has returned, so slots run by its signals still see the old
        // value.
        appended = row;
        return true;
    }
    bool removeRows(int row, int count, const QModelIndex& parent) override
    {
        calls << QStringLiteral("removeRows");
        return canRemove && QStandardItemModel::removeRows(row, count, parent);
    }
};

// A window holding the grid over NOME, FLAG (a check column) and OBS, and
// another control to take the focus away.
struct Fixture {
    // Builds the window without showing it, so a test can change settings and data first. The grid
    // and the line edit are created without a parent; adding them to the layout hands them to the
    // window, which deletes them.
    explicit Fixture(int rows = 3)
        : model({QStringLiteral("NOME"), QStringLiteral("FLAG"), QStringLiteral("OBS")}, rows)
    {
        auto* layout = new QVBoxLayout(&window);
        grid = new TCheckDBGrid;
        other = new QLineEdit;
        layout->addWidget(grid);
        layout->addWidget(other);
        grid->setModel(&model);
        grid->addColumn(QStringLiteral("NOME"));
        flag = grid->addColumn(QStringLiteral("FLAG"));
        // Tests that need three ordinary columns switch this off again through the flag pointer.
        flag->setCheck(true);
        grid->addColumn(QStringLiteral("OBS"));
        window.resize(400, 300);
    }

    // Returns false when the window does not become active or the grid does not get the focus.
    // Callers wrap it in QVERIFY, since key and focus checks mean nothing without it.
    bool showFocused()
    {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window))
            return false;
        grid->setFocus();
        // Drops what the set-up and the focus change logged, such as a setData made by the test to
        // prepare a cell.
        model.calls.clear();
        return grid->hasFocus();
    }
    // Gives a plain index that does not follow its record, so ask for it again after rows are
    // inserted or removed.
    QModelIndex at(int row, int column) const { return model.index(row, column); }
    // The click goes to the viewport because visualRect() gives viewport coordinates.
    void click(const QModelIndex& index)
    {
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(index).center());
    }
    // Pixels of the check box's inside, without its frame.
    QImage boxInside(const QModelIndex& index)
    {
        const QImage shot = grid->viewport()->grab().toImage();
        QRect box(0, 0, 13, 13);
        // The cell's last pixel column is left out before centring, which matters for odd widths:
        // a cell from x 0 to 100 gets its centre at 49, not 50, and the 13-pixel box then runs
        // from 43 to 55.
        box.moveCenter(grid->visualRect(index).adjusted(0, 0, -1, 0).center());
        // Cutting two pixels from each side leaves 9 by 9, so the dark frame cannot be counted as
        // part of a tick.
        return shot.copy(box.adjusted(2, 2, -2, -2));
    }

    // Declared before the window so that it is destroyed after it: the grid goes while its model
    // still exists.
    RecordingModel model;
    QWidget window;
    TCheckDBGrid* grid;
    QLineEdit* other;
    TCheckColumn* flag;
};

// Counts pixels with a lightness under 100 on the 0 to 255 scale, so black ink counts and a white
// background does not.
static int darkPixels(const QImage& image)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += QColor(image.pixel(x, y)).lightness() < 100;
    return n;
}

// Qt Test runs the private slots in the order declared here and feeds a test from the slot of the
// same name ending in _data. A new test has to be declared here to run.
class TestCheckDBGrid : public QObject {
    Q_OBJECT
private slots:
    void toggle_data();
    void toggle();
    void drawnChecked_data();
    void drawnChecked();
    void readOnlyRules_data();
    void readOnlyRules();
    void spaceTogglesAfterOwnersKeyDown();
    void editingOptionOffWhileCheckColumnCurrent();
    void refusedPostAndFreshRecords();
    void editingBackAfterModelChange();
    void downOnLastRecord_data();
    void downOnLastRecord();
    void tabWrapsAndAppends();
    void tabStaysInTheGrid_data();
    void tabStaysInTheGrid();
    void editingBackWhateverTheOrderOfEnters_data();
    void editingBackWhateverTheOrderOfEnters();
    void editorTakesNoMoreThanTheFieldHolds();
    void ctrlDelete_data();
    void ctrlDelete();
    void rightClickMakesRowCurrentFirst();
    void columnsFollowFields();
    void title_data();
    void title();
    void drawingHook();
};

// The rule behind the rows: a value found in the checked list is replaced by the first unchecked
// item, and whatever is not found there is replaced by the first checked item. Lists are split at
// semicolons, items are trimmed and case is ignored.
void TestCheckDBGrid::toggle_data()
{
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QString>("unchecked");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");

    const QString S = QStringLiteral("S"), N = QStringLiteral("N");
    QTest::newRow("S becomes N") << S << N << QVariant(S) << QVariant(N);
    QTest::newRow("N becomes S") << S << N << QVariant(N) << QVariant(S);
    QTest::newRow("empty becomes S") << S << N << QVariant(QString()) << QVariant(S);
    QTest::newRow("other text becomes S") << S << N << QVariant(QStringLiteral("x")) << QVariant(S);
    QTest::newRow("lower-case s is in the list") << S << N << QVariant(QStringLiteral("s")) << QVariant(N);
    // Y is found as the second checked item, so the first unchecked item is written: N, not X.
    QTest::newRow("second item of the list")
        << QStringLiteral("S;Y") << QStringLiteral("N;X") << QVariant(QStringLiteral("Y")) << QVariant(N);
    // The list trims to S and y, and Y matches y without regard to case. The written N comes out
    // trimmed too.
    QTest::newRow("items are trimmed") << QStringLiteral(" \tS ;  y\n") << QStringLiteral("  N ;X")
                                       << QVariant(QStringLiteral("Y")) << QVariant(N);
    // Trimming applies to the list items but not to the field's value, so a leading space makes it
    // a different text, which counts as unchecked and becomes S.
    QTest::newRow("value is not trimmed") << S << N << QVariant(QStringLiteral(" S")) << QVariant(S);
    QTest::newRow("first item written trimmed")
        << QStringLiteral(" Y ; S") << N << QVariant(N) << QVariant(QStringLiteral("Y"));
    // The part before the semicolon counts as an empty item, so an empty field matches it and is
    // taken as checked.
    QTest::newRow("leading ; gives an empty item")
        << QStringLiteral(";S") << N << QVariant(QString()) << QVariant(N);
    QTest::newRow("trailing ; gives none") << QStringLiteral("S;") << N << QVariant(QString()) << QVariant(S);
    // Nothing matches, so the first checked item is written, and that is empty too. The value
    // stays the same but the write and the post still take place.
    QTest::newRow("empty list matches nothing")
        << QString() << N << QVariant(QString()) << QVariant(QString());
    QTest::newRow("accented letters ignore case")
        << QStringLiteral("ação") << N << QVariant(QStringLiteral("AÇÃO")) << QVariant(N);
    // A boolean is flipped as a boolean; the checked and unchecked texts play no part.
    QTest::newRow("boolean true") << S << N << QVariant(true) << QVariant(false);
    QTest::newRow("boolean false") << S << N << QVariant(false) << QVariant(true);
}

void TestCheckDBGrid::toggle()
{
    QFETCH(QString, checked);
    QFETCH(QString, unchecked);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);

    Fixture f;
    f.flag->setValueChecked(checked);
    f.flag->setValueUnchecked(unchecked);
    f.model.setData(f.at(1, 1), value, Qt::EditRole);
    QVERIFY(f.showFocused());
    f.grid->setCurrentIndex(f.at(0, 0));
    // Moving to row 0 may have posted a record, so the log is emptied here to leave only what the
    // click causes.
    f.model.calls.clear();

    // A click on another record's check cell moves there (posting the
    // record left), then toggles it.
    f.click(f.at(1, 1));
    QCOMPARE(f.grid->currentIndex(), f.at(1, 1));
    const QVariant now = f.at(1, 1).data(Qt::EditRole);
    // The type is compared separately, so a boolean field that came back holding a text would fail
    // here.
    QCOMPARE(now.metaType(), expected.metaType());
    QCOMPARE(now, expected);
    // The first submit belongs to row 0, which is being left. The setData and second submit belong
    // to row 1: a toggle is posted at once and does not wait until the record is left.
    QCOMPARE(f.model.calls, QStringList({"submit", "setData", "submit"}));
}

// Drawing follows a stricter rule than toggling: the value's text must equal the whole checked
// text, with the same case. So s and, for the list S;Y, the value Y toggle as checked yet are
// drawn unchecked.
void TestCheckDBGrid::drawnChecked_data()
{
    QTest::addColumn<QString>("checked");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<bool>("drawnChecked");

    QTest::newRow("S") << "S" << QVariant("S") << true;
    QTest::newRow("N") << "S" << QVariant("N") << false;
    QTest::newRow("lower-case s") << "S" << QVariant("s") << false;
    QTest::newRow("item of a list") << "S;Y" << QVariant("Y") << false;
    QTest::newRow("the whole list") << "S;Y" << QVariant("S;Y") << true;
    // The boolean's text is true, which differs from S; the next row sets the checked text to true
    // and gets a tick.
    QTest::newRow("boolean true, texts S") << "S" << QVariant(true) << false;
    QTest::newRow("boolean true, text true") << "true" << QVariant(true) << true;
}

void TestCheckDBGrid::drawnChecked()
{
    QFETCH(QString, checked);
    QFETCH(QVariant, value);
    QFETCH(bool, drawnChecked);

    Fixture f;
    f.flag->setValueChecked(checked);
    f.model.setData(f.at(1, 1), value, Qt::EditRole);
    QVERIFY(f.showFocused());
    // Another cell is made current, so the highlight colours stay out of the box measured in row
    // 1.
    f.grid->setCurrentIndex(f.at(0, 0));

    const QImage inside = f.boxInside(f.at(1, 1));
    // A tick needs just four dark pixels, so its exact shape does not matter, while an unchecked
    // box must have none at all.
    if (drawnChecked)
        QVERIFY2(darkPixels(inside) >= 4, "the box shows no tick");
    else
        QCOMPARE(darkPixels(inside), 0);
}

// A column's own setting decides when it was given. Without one, a read-only grid or a field that
// is not editable is enough to stop toggling.
void TestCheckDBGrid::readOnlyRules_data()
{
    QTest::addColumn<int>("columnSetting"); // -1 none given, 0 false, 1 true
    QTest::addColumn<bool>("gridReadOnly");
    QTest::addColumn<bool>("modelEditable");
    QTest::addColumn<bool>("toggles");

    QTest::newRow("nothing read-only") << -1 << false << true << true;
    QTest::newRow("column read-only") << 1 << false << true << false;
    QTest::newRow("grid read-only") << -1 << true << true << false;
    QTest::newRow("field read-only") << -1 << false << false << false;
    QTest::newRow("column's own false beats the grid") << 0 << true << true << true;
    QTest::newRow("column's own false beats the field") << 0 << false << false << true;
}

void TestCheckDBGrid::readOnlyRules()
{
    QFETCH(int, columnSetting);
    QFETCH(bool, gridReadOnly);
    QFETCH(bool, modelEditable);
    QFETCH(bool, toggles);

    Fixture f;
    // With -1 setReadOnly() is not called, since a column that was given false behaves differently
    // from one that was given nothing.
    if (columnSetting >= 0)
        f.flag->setReadOnly(columnSetting == 1);
    f.grid->setReadOnly(gridReadOnly);
    f.model.editable = modelEditable;
    f.model.setData(f.at(0, 1), "S", Qt::EditRole);
    QVERIFY(f.showFocused());

    f.grid->setCurrentIndex(f.at(0, 1));
    // Space and the click toggle once each, so S goes to N and back to S. The text at the end is
    // the same whether toggling is allowed or not; the log tells the cases apart.
    QTest::keyClick(f.grid, Qt::Key_Space);
    f.click(f.at(0, 1));
    const QStringList expected =
        toggles ? QStringList({"setData", "submit", "setData", "submit"}) : QStringList();
    QCOMPARE(f.model.calls, expected);
    QCOMPARE(f.at(0, 1).data().toString(), QStringLiteral("S"));
}

void TestCheckDBGrid::spaceTogglesAfterOwnersKeyDown()
{
    Fixture f;
    f.model.setData(f.at(0, 1), "N", Qt::EditRole);
    QVERIFY(f.showFocused());
    f.grid->setCurrentIndex(f.at(0, 1));

    QStringList seen;
    QObject::connect(f.grid, &TCheckDBGrid::keyDown, f.grid,
                     [&](QKeyEvent*) { seen << f.at(0, 1).data().toString(); });
    // Held down, the key repeats: each key-down toggles once.
    QTest::keyPress(f.grid, Qt::Key_Space);
    QTest::keyPress(f.grid, Qt::Key_Space);
    QTest::keyRelease(f.grid, Qt::Key_Space);
    // The handler sees the value from before each toggle, N and then S, which shows that keyDown
    // is emitted before the grid acts on the key.
    QCOMPARE(seen, QStringList({"N", "S"}));
    QCOMPARE(f.at(0, 1).data().toString(), QStringLiteral("N"));

    // On an ordinary column Space writes nothing by itself.
    f.grid->setCurrentIndex(f.at(0, 0));
    f.model.calls.clear();
    QTest::keyClick(f.grid, Qt::Key_Space);
    // Space may open the in-place editor on an ordinary column, so the check is that nothing is
    // posted and the text is unchanged.
    QVERIFY(!f.model.calls.contains("submit"));
    QCOMPARE(f.at(0, 0).data().toString(), QStringLiteral("NOME0"));
}

// While the check column is current and the grid has the focus, the editing option reads false.
// The value it had before returns when either the column or the grid is left.
void TestCheckDBGrid::editingOptionOffWhileCheckColumnCurrent()
{
    Fixture f;
    QVERIFY(f.showFocused());
    f.grid->setCurrentIndex(f.at(0, 0));
    QVERIFY(f.grid->editingOption());

    QTest::keyClick(f.grid, Qt::Key_Right);
    QCOMPARE(f.grid->currentIndex(), f.at(0, 1));
    QVERIFY(!f.grid->editingOption());
    // No in-place editor opens in the check column, whatever asks for one.
    QTest::keyClick(f.grid, Qt::Key_F2);
    QTest::mouseDClick(f.grid->viewport(), Qt::LeftButton, {}, f.grid->visualRect(f.at(0, 1)).center());
    QVERIFY(!f.grid->viewport()->findChild<QLineEdit*>());

    QTest::keyClick(f.grid, Qt::Key_Right);
    QVERIFY(f.grid->editingOption());

    // Leaving the grid while the check column is current gives the option
    // back; coming back takes it away again.
    QTest::keyClick(f.grid, Qt::Key_Left);
    QVERIFY(!f.grid->editingOption());
    f.other->setFocus();
    QVERIFY(f.other->hasFocus());
    QVERIFY(f.grid->editingOption());
    f.grid->setFocus();
    QVERIFY(!f.grid->editingOption());

    // Off before the check column was entered, off after it was left.
    QTest::keyClick(f.grid, Qt::Key_Left);
    // Changed while column 0 is current, outside the check column. Going right twice passes
    // through FLAG to OBS, so the grid has to bring back the remembered false and not simply
    // switch editing on.
    f.grid->setEditingOption(false);
    QTest::keyClick(f.grid, Qt::Key_Right);
    QTest::keyClick(f.grid, Qt::Key_Right);
    QVERIFY(!f.grid->editingOption());
}

// A row number of -1 stands for no current record, both at the start and as the expected result.
void TestCheckDBGrid::downOnLastRecord_data()
{
    QTest::addColumn<bool>("allowAppend");
    QTest::addColumn<bool>("canAppend");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("startRow");
    QTest::addColumn<int>("expectRows");
    QTest::addColumn<int>("expectRow");

    QTest::newRow("blocked on the last record") << false << true << 3 << 2 << 3 << 2;
    QTest::newRow("blocked in an empty list") << false << true << 0 << -1 << 0 << -1;
    QTest::newRow("appends on the last record") << true << true << 3 << 2 << 4 << 3;
    QTest::newRow("appends in an empty list") << true << true << 0 << -1 << 1 << 0;
    // The grid allows the append but the model refuses it, so the count stays 3 and row 2 stays
    // current.
    QTest::newRow("model cannot append") << true << false << 3 << 2 << 3 << 2;
    QTest::newRow("middle record moves, blocked") << false << true << 3 << 1 << 3 << 2;
    QTest::newRow("middle record moves") << true << true << 3 << 1 << 3 << 2;
}

void TestCheckDBGrid::downOnLastRecord()
{
    QFETCH(bool, allowAppend);
    QFETCH(bool, canAppend);
    QFETCH(int, rows);
    QFETCH(int, startRow);
    QFETCH(int, expectRows);
    QFETCH(int, expectRow);

    Fixture f(rows);
    f.grid->setAllowAppend(allowAppend);
    f.model.canAppend = canAppend;
    QVERIFY(f.showFocused());
    if (startRow >= 0)
        f.grid->setCurrentIndex(f.at(startRow, 0));

    QTest::keyClick(f.grid, Qt::Key_Down);
    QCOMPARE(f.model.rowCount(), expectRows);
    QCOMPARE(f.grid->currentIndex().row(), expectRow);
    // This holds for the empty list as well: with 0 rows the start row is -1, which equals 0 - 1,
    // so a submit followed by a revert is expected there too.
    if (!allowAppend && startRow == rows - 1) {
        // What the last record held was posted before the cancel.
        const qsizetype posted = f.model.calls.indexOf("submit");
        // indexOf() gives -1 for a missing entry, so this comes first: without it a revert at
        // position 0 would pass as being later than a submit that was not made.
        QVERIFY(posted >= 0);
        QVERIFY(f.model.calls.indexOf("revert") > posted);
    }
}

void TestCheckDBGrid::refusedPostAndFreshRecords()
{
    // A refused post of the last record stops Down there: nothing cancelled,
    // nothing added, the record still current.
    {
        Fixture f(3);
        f.grid->setAllowAppend(false);
        QVERIFY(f.showFocused());
        f.grid->setCurrentIndex(f.at(2, 0));
        f.model.calls.clear();
        // Set after the move to the last row, so the refusal meets the post that Down asks for and
        // not an earlier one.
        f.model.postFails = true;
        QTest::keyClick(f.grid, Qt::Key_Down);
        QVERIFY(f.model.calls.contains(QStringLiteral("submit")));
        QVERIFY(!f.model.calls.contains(QStringLiteral("revert")));
        QCOMPARE(f.model.rowCount(), 3);
        QCOMPARE(f.grid->currentIndex().row(), 2);
    }
    // Down on a fresh record adds no second one and posts nothing; left
    // unchanged, it goes with the focus.
    {
        Fixture f(3);
        f.grid->setAllowAppend(true);
        QVERIFY(f.showFocused());
        f.grid->setCurrentIndex(f.at(2, 0));
        f.model.calls.clear();
        // The first Down posts row 2 and appends row 3; the next two find row 3 fresh and do
        // nothing. That gives 4 rows and a single submit.
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(f.grid, Qt::Key_Down);
        QCOMPARE(f.model.rowCount(), 4);
        QCOMPARE(f.model.calls.count(QStringLiteral("submit")), 1);
        f.other->setFocus();
        QCOMPARE(f.model.rowCount(), 3);
    }
    // After the list is read anew no row counts as fresh: leaving one posts it.
    {
        Fixture f(2);
        f.grid->setAllowAppend(false);
        QVERIFY(f.showFocused());
        f.grid->setCurrentIndex(f.at(1, 2));
        // AllowAppend is off here, so Tab is used to get a fresh record.
        QTest::keyClick(f.grid, Qt::Key_Tab); // appends row 2
        QCOMPARE(f.model.rowCount(), 3);
        f.model.reset();
        f.grid->setCurrentIndex(f.at(1, 0));
        // Emptied once row 1 is current, so the one submit expected below comes from leaving that
        // row.
        f.model.calls.clear();
        f.grid->setCurrentIndex(f.at(2, 0));
        QCOMPARE(f.model.calls, QStringList{QStringLiteral("submit")});
    }
}

void TestCheckDBGrid::editingBackAfterModelChange()
{
    Fixture f;
    QVERIFY(f.showFocused());
    QVERIFY(f.grid->editingOption());
    f.grid->setCurrentIndex(f.at(0, 1)); // the check column switches editing off
    QVERIFY(!f.grid->editingOption());
    RecordingModel other({QStringLiteral("NOME"), QStringLiteral("FLAG"), QStringLiteral("OBS")}, 2);
    f.grid->setModel(&other);
    // No key press or focus change takes place here: replacing the model must by itself give the
    // option back.
    QVERIFY(f.grid->editingOption());
    // The second model is a local destroyed before the fixture, so the grid gets its first model
    // back while both still exist.
    f.grid->setModel(&f.model);
}

void TestCheckDBGrid::tabWrapsAndAppends()
{
    Fixture f(2);
    f.grid->setAllowAppend(false);
    QVERIFY(f.showFocused());
    f.grid->setCurrentIndex(f.at(0, 2));

    QTest::keyClick(f.grid, Qt::Key_Tab);
    QCOMPARE(f.grid->currentIndex(), f.at(1, 0));
    QTest::keyClick(f.grid, Qt::Key_Backtab);
    QCOMPARE(f.grid->currentIndex(), f.at(0, 2));

    // Tab is another way of adding a record: AllowAppend does not stop it.
    f.grid->setCurrentIndex(f.at(1, 2));
    QTest::keyClick(f.grid, Qt::Key_Tab);
    QCOMPARE(f.model.rowCount(), 3);
    QCOMPARE(f.grid->currentIndex(), f.at(2, 0));

    // Left unchanged, the new record goes when the grid loses focus.
    f.other->setFocus();
    QCOMPARE(f.model.rowCount(), 2);

    // Insert adds an empty record before the current one, AllowAppend or not;
    // left unchanged it goes when the operator moves on.
    f.grid->setFocus();
    f.grid->setCurrentIndex(f.at(1, 0));
    QTest::keyClick(f.grid, Qt::Key_Insert);
    QCOMPARE(f.model.rowCount(), 3);
    // On an insert Qt moves the current index along with its record, here to row 2. Finding (1, 0)
    // current therefore shows that the grid went to the new record.
    QCOMPARE(f.grid->currentIndex(), f.at(1, 0));
    QCOMPARE(f.model.index(1, 0).data().toString(), QString());
    QCOMPARE(f.model.index(2, 0).data().toString(), QStringLiteral("NOME1"));
    QTest::keyClick(f.grid, Qt::Key_Up);
    QCOMPARE(f.model.rowCount(), 2);
    QCOMPARE(f.model.index(1, 0).data().toString(), QStringLiteral("NOME1"));
}

// Tab and Shift+Tab must keep the focus inside the grid even where there is no next cell, both
// from the grid itself and from an open editor.
void TestCheckDBGrid::tabStaysInTheGrid_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QPoint>("start"); // (column, row); row -1: no current cell
    QTest::addColumn<bool>("back");    // Shift+Tab
    QTest::addColumn<bool>("editor");  // an editor open in the start cell
    QTest::addColumn<bool>("canAppend");
    QTest::addColumn<QPoint>("expected");

    QTest::newRow("Shift+Tab on the first cell")
        << 2 << QPoint(0, 0) << true << false << true << QPoint(0, 0);
    QTest::newRow("Shift+Tab from an editor on the first cell")
        << 2 << QPoint(0, 0) << true << true << true << QPoint(0, 0);
    QTest::newRow("Tab past the last cell, nothing to append")
        << 2 << QPoint(2, 1) << false << false << false << QPoint(2, 1);
    QTest::newRow("Tab from an editor past the last cell, nothing to append")
        << 2 << QPoint(2, 1) << false << true << false << QPoint(2, 1);
    // From column 2 of row 1 the grid goes to column 0 of the added row 2, written as QPoint(0,
    // 2).
    QTest::newRow("Tab past the last cell appends")
        << 2 << QPoint(2, 1) << false << false << true << QPoint(0, 2);
    QTest::newRow("Tab in an empty list") << 0 << QPoint(0, -1) << false << false << false << QPoint(0, -1);
    QTest::newRow("Shift+Tab in an empty list")
        << 0 << QPoint(0, -1) << true << false << false << QPoint(0, -1);
}

void TestCheckDBGrid::tabStaysInTheGrid()
{
    QFETCH(int, rows);
    QFETCH(QPoint, start);
    QFETCH(bool, back);
    QFETCH(bool, editor);
    QFETCH(bool, canAppend);
    QFETCH(QPoint, expected);

    Fixture f(rows);
    f.flag->setCheck(false);
    f.model.canAppend = canAppend;
    QVERIFY(f.showFocused());
    if (start.y() >= 0)
        f.grid->setCurrentIndex(f.at(start.y(), start.x()));
    if (editor) {
        QTest::keyClick(f.grid, Qt::Key_F2);
        // Makes sure the editor really opened and took the focus; otherwise the editor rows would
        // repeat the ones without an editor.
        QVERIFY(f.grid->viewport()->isAncestorOf(QApplication::focusWidget()));
    }
    // Sent to whatever holds the focus, so an open editor gets the key itself. Shift+Tab is sent
    // as Backtab with the Shift modifier, the form in which Qt delivers it.
    QTest::keyClick(QApplication::focusWidget(), back ? Qt::Key_Backtab : Qt::Key_Tab,
                    back ? Qt::ShiftModifier : Qt::NoModifier);
    // isAncestorOf() does not count the widget itself, so the grid's own focus is tested
    // separately from that of an editor inside it.
    QVERIFY2(f.grid->isAncestorOf(QApplication::focusWidget()) || f.grid->hasFocus(),
             "the focus left the grid");
    QVERIFY(!f.other->hasFocus());
    if (expected.y() < 0)
        QVERIFY(!f.grid->currentIndex().isValid());
    else
        QCOMPARE(f.grid->currentIndex(), f.at(expected.y(), expected.x()));
}

void TestCheckDBGrid::editingBackWhateverTheOrderOfEnters_data()
{
    QTest::addColumn<bool>("columnFirst"); // the column is entered before the grid takes the focus
    QTest::addColumn<bool>("optionBefore");

    QTest::newRow("focus, then column") << false << true;
    QTest::newRow("column, then focus: a click into an inactive window") << true << true;
    QTest::newRow("column, then focus, option off before") << true << false;
}

void TestCheckDBGrid::editingBackWhateverTheOrderOfEnters()
{
    QFETCH(bool, columnFirst);
    QFETCH(bool, optionBefore);

    Fixture f;
    f.grid->setEditingOption(optionBefore);
    f.window.show();
    f.window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&f.window));
    // Keeps the focus off the grid, so entering the check column and receiving the focus are two
    // separate events whose order the test controls.
    f.other->setFocus();
    f.grid->setCurrentIndex(f.at(0, 0));
    QWidget elsewhere;
    if (columnFirst) {
        // Another program's window is active; the first click lands on the
        // check cell and the window is activated afterwards.
        elsewhere.show();
        elsewhere.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&elsewhere));
        f.click(f.at(0, 1));
        // A widget in an inactive window does not report the focus, so at this point the column
        // has been entered but the grid has not.
        QVERIFY(!f.grid->hasFocus());
        f.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f.window));
    } else {
        f.click(f.at(0, 1));
    }
    QTRY_VERIFY(f.grid->hasFocus());
    QCOMPARE(f.grid->currentIndex(), f.at(0, 1));
    QVERIFY(!f.grid->editingOption());

    QTest::keyClick(f.grid, Qt::Key_Right);
    // Entering the column and gaining the focus both call for editing to be off. If the second of
    // them saved the option again it would save false, and the rows that start with true would
    // fail here.
    QCOMPARE(f.grid->editingOption(), optionBefore);
    QTest::keyClick(f.grid, Qt::Key_Left);
    f.other->setFocus();
    QCOMPARE(f.grid->editingOption(), optionBefore);
}

void TestCheckDBGrid::editorTakesNoMoreThanTheFieldHolds()
{
    Fixture f;
    f.flag->setCheck(false);
    // The limit of one character applies to FLAG alone. OBS has none and serves as the
    // counter-check: typing 1 and 2 leaves 1 in the first and 12 in the second.
    f.model.setHeaderData(1, Qt::Horizontal, 1, TCheckDBGrid::MaxLengthRole);
    QVERIFY(f.showFocused());
    for (int column : {1, 2}) {
        f.grid->setCurrentIndex(f.at(0, column));
        // The first key opens the editor, which takes the second.
        QTest::keyClick(f.grid, '1');
        QTest::keyClick(QApplication::focusWidget(), '2');
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->text(), column == 1 ? QStringLiteral("1") : QStringLiteral("12"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Waits for the focus to return to the grid, as the next round types its first key there.
        QTRY_VERIFY(f.grid->hasFocus());
    }
    QCOMPARE(f.at(0, 1).data().toString(), QStringLiteral("1"));

    // A change the model holds and cannot post is given up with Escape.
    f.model.postFails = true;
    f.model.calls.clear();
    // The editor is closed by now, so Escape reaches the grid itself, which must cancel without
    // trying to post first.
    QTest::keyClick(f.grid, Qt::Key_Escape);
    QCOMPARE(f.model.calls, QStringList{QStringLiteral("revert")});
}

void TestCheckDBGrid::ctrlDelete_data()
{
    QTest::addColumn<bool>("confirm");
    QTest::addColumn<bool>("canRemove");
    QTest::addColumn<int>("expectRows");
    QTest::addColumn<int>("expectFailures");

    QTest::newRow("cancelled") << false << true << 3 << 0;
    QTest::newRow("deleted") << true << true << 2 << 0;
    QTest::newRow("refused by the model") << true << false << 3 << 1;
}

void TestCheckDBGrid::ctrlDelete()
{
    QFETCH(bool, confirm);
    QFETCH(bool, canRemove);
    QFETCH(int, expectRows);
    QFETCH(int, expectFailures);

    Fixture f;
    f.model.canRemove = canRemove;
    int asked = 0;
    // Answers the delete question in place of a dialog. It uses local variables by reference, so
    // it must not be called after this test returns.
    f.grid->setConfirmDelete([&](TCheckDBGrid*) {
        ++asked;
        return confirm;
    });
    QSignalSpy failed(f.grid, &TCheckDBGrid::deleteFailed);
    QVERIFY(f.showFocused());
    f.grid->setCurrentIndex(f.at(1, 0));

    QTest::keyClick(f.grid, Qt::Key_Delete, Qt::ControlModifier);
    QCOMPARE(asked, 1);
    QCOMPARE(f.model.rowCount(), expectRows);
    QCOMPARE(failed.count(), expectFailures);
    // The signal's argument is read just for the refused case, because first() must not be called
    // on an empty list.
    if (expectFailures)
        QCOMPARE(failed.first().first().toInt(), 1);
}

void TestCheckDBGrid::rightClickMakesRowCurrentFirst()
{
    Fixture f;
    f.grid->setContextMenuPolicy(Qt::CustomContextMenu);
    QVERIFY(f.showFocused());
    f.grid->setCurrentIndex(f.at(0, 2));

    QModelIndex currentAtMenu;
    QObject::connect(f.grid, &QWidget::customContextMenuRequested, f.grid,
                     [&] { currentAtMenu = f.grid->currentIndex(); });
    const QPoint pos = f.grid->visualRect(f.at(2, 0)).center();
    // The event is sent with no mouse press before it, so the change of row has to come from the
    // grid's handling of the menu request itself.
    QContextMenuEvent event(QContextMenuEvent::Mouse, pos, f.grid->viewport()->mapToGlobal(pos));
    QApplication::sendEvent(f.grid->viewport(), &event);
    // The row changes; the column stays where the operator had it.
    QCOMPARE(currentAtMenu, f.at(2, 2));
}

// Columns are matched to model fields by name without regard to case: c finds C at 2, while
// MISSING finds nothing and gets -1. Fields without a grid column, B and D, stay hidden.
void TestCheckDBGrid::columnsFollowFields()
{
    RecordingModel model({"A", "B", "C", "D"}, 2);
    // Declared after the model, so it is destroyed first.
    TCheckDBGrid grid;
    grid.setModel(&model);
    grid.addColumn("c");
    grid.addColumn("A");
    grid.addColumn("MISSING");
    grid.resize(400, 200);
    grid.show();

    // Takes the expected model column for each visible position from the left. The hidden columns
    // are fixed at 1 and 3, so it is valid only until the model's columns are moved.
    auto check = [&](const QList<int>& order) {
        const QHeaderView* h = grid.horizontalHeader();
        for (int v = 0; v < order.size(); ++v)
            QCOMPARE(h->logicalIndex(v), order[v]);
        QVERIFY(grid.isColumnHidden(1));
        QVERIFY(grid.isColumnHidden(3));
        QVERIFY(!grid.isColumnHidden(0) && !grid.isColumnHidden(2));
    };
    check({2, 0});
    QCOMPARE(grid.columns()[0]->modelColumn(), 2);
    QCOMPARE(grid.columns()[2]->modelColumn(), -1);

    // The operator drags A before C: the grid's columns take that order.
    grid.horizontalHeader()->moveSection(grid.horizontalHeader()->visualIndex(0), 0);
    QCOMPARE(grid.columns()[0]->fieldName(), QStringLiteral("A"));

    // The model's columns change places: the grid finds its fields again.
    const QList<QStandardItem*> moved = model.takeColumn(0);
    model.appendColumn(moved);
    // The header data does not travel with the taken items, so the field name is set again. From
    // that change the grid has to find A at 3.
    model.setHeaderData(3, Qt::Horizontal, "A", TCheckDBGrid::FieldNameRole);
    QCOMPARE(grid.columns()[0]->modelColumn(), 3);
    QVERIFY(!grid.isColumnHidden(3));
    QCOMPARE(grid.horizontalHeader()->logicalIndex(0), 3);
    QCOMPARE(grid.horizontalHeader()->logicalIndex(1), 1); // C is at 1 now
    QVERIFY(grid.isColumnHidden(0) && grid.isColumnHidden(2));
}

// The title falls back in steps: the column's own caption, then the model's display label, then
// the field name.
void TestCheckDBGrid::title_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("expected");

    QTest::newRow("own caption") << "Senha"
                                 << "Label"
                                 << "Senha";
    QTest::newRow("field's label") << ""
                                   << "Label"
                                   << "Label";
    QTest::newRow("field's name") << ""
                                  << ""
                                  << "NOME";
}

void TestCheckDBGrid::title()
{
    QFETCH(QString, caption);
    QFETCH(QString, label);
    QFETCH(QString, expected);

    Fixture f;
    // Replaces the label the model's constructor gave this field, so the row decides which texts
    // are present.
    f.model.setHeaderData(0, Qt::Horizontal, label, Qt::DisplayRole);
    f.grid->columns()[0]->setTitle(caption);
    QCOMPARE(f.grid->columns()[0]->title(), expected);
}

void TestCheckDBGrid::drawingHook()
{
    Fixture f;
    f.flag->setCheck(false);
    QVERIFY(f.showFocused());
    f.grid->setCurrentIndex(f.at(1, 2));

    // A colour unlike the grid's base and highlight colours, so a single pixel tells who painted
    // the cell.
    const QColor band(225, 255, 226);
    QMap<QPair<int, int>, TCheckDBGrid::DrawState> states;
    QObject::connect(f.grid, &TCheckDBGrid::drawColumnCell, f.grid,
                     [&](QPainter* p, const QRect& rect, int dataCol, TCheckColumn* column,
                         TCheckDBGrid::DrawState state, const QModelIndex& index) {
                         // Ties the arguments together: dataCol is the position in columns(),
                         // while the index carries the model's column number.
                         QCOMPARE(f.grid->columns().indexOf(column), dataCol);
                         QCOMPARE(column->modelColumn(), index.column());
                         states[{index.row(), index.column()}] = state;
                         // The handler paints row 0 alone, so the other rows show what the grid
                         // draws when the handler leaves a cell untouched.
                         if (index.row() == 0)
                             f.grid->DefaultDrawColumnCell(p, rect, column, index, band, Qt::black);
                     });
    const QImage shot = f.grid->viewport()->grab().toImage();

    // Three rows by three columns: one entry for each cell, because a repeated paint of the same
    // cell overwrites its entry.
    QCOMPARE(states.size(), 9);
    for (auto it = states.cbegin(); it != states.cend(); ++it) {
        const bool current = it.key() == qMakePair(1, 2);
        QCOMPARE(it.value(), current ? TCheckDBGrid::DrawState(TCheckDBGrid::Selected | TCheckDBGrid::Focused)
                                     : TCheckDBGrid::DrawState());
    }
    const QColor base = f.grid->palette().color(QPalette::Base);
    const QColor highlight = f.grid->palette().color(QPalette::Highlight);
    auto corner = [&](int row, int column) {
        // One pixel in from the cell's corner, where the background shows clear of the text.
        return QColor(shot.pixel(f.grid->visualRect(f.at(row, column)).topLeft() + QPoint(1, 1)));
    };
    QCOMPARE(corner(0, 0), band);
    QCOMPARE(corner(2, 0), base);
    QCOMPARE(corner(1, 2), highlight);

    // Without focus the current cell keeps its state but not the colours.
    states.clear();
    f.other->setFocus();
    const QImage unfocused = f.grid->viewport()->grab().toImage();
    QCOMPARE(states.value({1, 2}), TCheckDBGrid::DrawState(TCheckDBGrid::Selected));
    QCOMPARE(QColor(unfocused.pixel(f.grid->visualRect(f.at(1, 2)).topLeft() + QPoint(1, 1))), base);
}

// Supplies main() with an application object and runs the slots. The class is defined in a source
// file, so the meta-object code made from it has to be included below.
QTEST_MAIN(TestCheckDBGrid)
#include "tst_checkdbgrid.moc"
