#pragma once

// TCheckDBGrid: the data grid of both ticket lists, with check columns and a
// switch that stops the Down key from leaving an empty record behind.
//
// The grid works over any QAbstractItemModel that keeps to this contract:
//
//  - Horizontal header data under FieldNameRole (Qt::UserRole + 1) is the
//    field's name; DisplayRole is its display label. Grid columns name their
//    field, so they find it again after the operator moved columns or the
//    model was reset. Under MaxLengthRole (Qt::UserRole + 2), when given, the
//    characters the field holds: the in-place editor takes no more.
//  - data(DisplayRole) is the field's text, data(EditRole) its value (a
//    QMetaType::Bool value marks a boolean field), data(TextAlignmentRole)
//    how the text is aligned.
//  - flags() without Qt::ItemIsEditable means the field cannot be changed.
//  - setData(index, value, Qt::EditRole) puts the row into editing and sets
//    the field; submit() posts the row; revert() cancels the pending change
//    and throws away a row that insertRows() appended and nobody posted.
//  - Leaving a record calls submit(), as Qt's views do; the grid leaves out
//    the record it has just appended, which is posted only once changed.
//  - insertRows(rowCount(), 1) appends an empty record, or returns false when
//    the model cannot append; removeRows(row, 1) deletes, or returns false.
//  - Errors of the data layer may be thrown from setData(), submit() and the
//    rest: the grid does not catch them, they reach the application's error
//    report through whoever delivered the click or key.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPainter>
#include <QPointer>
#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>
#include <optional>

class TCheckDBGrid;

// One column of the grid: which field it shows and how, plus the check
// settings. Columns belong to their grid and are made by it (addColumn) or
// by the constructor, which appends the new column to the grid.
class TCheckColumn : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool Check READ Check WRITE setCheck)
    Q_PROPERTY(QString ValueChecked READ ValueChecked WRITE setValueChecked)
    Q_PROPERTY(QString ValueUnchecked READ ValueUnchecked WRITE setValueUnchecked)
public:
    explicit TCheckColumn(TCheckDBGrid* grid);

    TCheckDBGrid* grid() const { return m_grid; }

    // The field shown, by name (case-insensitive, against FieldNameRole).
    QString fieldName() const { return m_fieldName; }
    void setFieldName(const QString& name);
    // For models without field names: the model column itself. Used only
    // while the column names no field.
    void setModelColumnIndex(int column);
    // The model column the field is in now, -1 when the model has no such field.
    int modelColumn() const;

    // Own caption if given, else the field's display label, else its name.
    QString title() const;
    QString titleCaption() const { return m_title; }
    void setTitle(const QString& caption);

    int width() const { return m_width; }
    void setWidth(int width);

    // Tri-state: with no setting of its own the column follows the grid's
    // and the field's read-only state.
    bool hasReadOnly() const { return m_readOnly.has_value(); }
    bool readOnlySetting() const { return m_readOnly.value_or(false); }
    void setReadOnly(bool readOnly);
    void clearReadOnly();

    // Without a font of its own the column uses the grid's.
    bool hasFont() const { return m_font.has_value(); }
    QFont font() const;
    void setFont(const QFont& font);
    void clearFont();

    bool isVisible() const { return m_visible; }
    void setVisible(bool visible);

    bool Check() const { return FCheck; }
    void setCheck(bool check);
    // ';'-separated lists; the first item is what a toggle writes.
    QString ValueChecked() const { return FValueChecked; }
    void setValueChecked(const QString& value);
    QString ValueUnchecked() const { return FValueUnChecked; }
    void setValueUnchecked(const QString& value);

private:
    void changed();

    TCheckDBGrid* m_grid;
    QString m_fieldName;
    int m_modelColumnIndex = -1;
    QString m_title;
    int m_width = 64;
    std::optional<bool> m_readOnly;
    std::optional<QFont> m_font;
    bool m_visible = true;
    bool FCheck = false;
    QString FValueChecked;
    QString FValueUnChecked;

    friend class TCheckDBGrid;
};

class TCheckDBGrid : public QTableView {
    Q_OBJECT
    Q_PROPERTY(bool AllowAppend READ AllowAppend WRITE setAllowAppend)
public:
    // An error a drawing handler raised, given to the program's error report
    // once the paint is over; painting itself cannot be unwound, and neither
    // can the toolkit's event dispatch. Unset, the error is dropped.
    static inline std::function<void(std::exception_ptr)> PaintErrorReport;

    // Hands the text of a cell editor still open to the record, as leaving
    // the cell would, and closes the editor.
    void closeOpenEditor();

    static constexpr int FieldNameRole = Qt::UserRole + 1;
    static constexpr int MaxLengthRole = Qt::UserRole + 2;

    // Draw state of a data cell: empty except for the grid's current cell,
    // which is Selected always and also Focused while the grid has focus.
    enum DrawStateFlag { Selected = 0x1, Focused = 0x2 };
    Q_DECLARE_FLAGS(DrawState, DrawStateFlag)
    Q_FLAG(DrawState)

    explicit TCheckDBGrid(QWidget* parent = nullptr);
    ~TCheckDBGrid() override;

    void setModel(QAbstractItemModel* model) override;
    void setSelectionModel(QItemSelectionModel* selectionModel) override;

    // Columns, in display order (the order follows the operator's drags).
    TCheckColumn* addColumn(const QString& fieldName);
    void removeColumn(TCheckColumn* column);
    void clearColumns();
    const QList<TCheckColumn*>& columns() const { return m_columns; }
    TCheckColumn* columnByField(const QString& fieldName) const;
    TCheckColumn* columnForModelColumn(int modelColumn) const;
    // The column of the current cell (or of the last current cell while
    // nothing is current), null when none.
    TCheckColumn* currentColumn() const;

    bool AllowAppend() const { return FAllowAppend; }
    void setAllowAppend(bool allow) { FAllowAppend = allow; }

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    // Whether the column counts as read-only for the record of index.
    bool isColumnReadOnly(const TCheckColumn* column, const QModelIndex& index) const;

    // The in-place editing option: the view's edit triggers, on or off.
    // Switching it on restores the triggers it had when switched off.
    bool editingOption() const;
    void setEditingOption(bool on);

    // Fixed cells: title row, indicator column and the corner between them.
    QColor fixedColor() const { return m_fixedColor; }
    void setFixedColor(const QColor& color);
    QFont titleFont() const { return m_titleFont; }
    void setTitleFont(const QFont& font);
    QColor titleColor() const { return m_titleColor; }
    void setTitleColor(const QColor& color);

    // The grid's own painting of a data cell: fill rect, then the display
    // text aligned as the model says, in the column's font. The first form
    // paints in the painter's current brush (fill) and pen (text) colours,
    // the second sets them first and leaves them set.
    void DefaultDrawColumnCell(QPainter* painter, const QRect& rect, TCheckColumn* column,
                               const QModelIndex& index) const;
    void DefaultDrawColumnCell(QPainter* painter, const QRect& rect, TCheckColumn* column,
                               const QModelIndex& index, const QColor& fill, const QColor& text) const;

    // Asked before Ctrl+Delete removes the current record; true goes on.
    // The default asks "Excluir registro?" with OK and Cancel.
    using ConfirmDelete = std::function<bool(TCheckDBGrid* grid)>;
    void setConfirmDelete(ConfirmDelete confirm);

signals:
    // A data cell has been painted by the grid. painter's brush and pen hold
    // the cell's fill and text colours; the handler may paint over the cell
    // (DefaultDrawColumnCell repaints it as the grid would). index gives the
    // record being painted, dataCol the column's position in columns(). A
    // check column's box is drawn after the handlers return, on the brush
    // colour the painter then has.
    void drawColumnCell(QPainter* painter, const QRect& rect, int dataCol, TCheckColumn* column,
                        TCheckDBGrid::DrawState state, const QModelIndex& index);
    // A data cell was clicked (after a check column's toggle).
    void cellClick(TCheckColumn* column);
    // Seen before the grid handles the key.
    void keyDown(QKeyEvent* event);
    // Focus came from, or went to, another control of the same window; a
    // popup menu or another window taking the focus is neither.
    void gridEnter();
    void gridExit();
    void columnEnter();
    void columnExit();
    // Ctrl+Delete was confirmed and the model refused to remove the row: the
    // owner reports the data layer's error.
    void deleteFailed(int row);

protected:
    void updateGeometries() override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool edit(const QModelIndex& index, EditTrigger trigger, QEvent* event) override;
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    friend class TCheckColumn;
    friend class TCheckDBGridDelegate;

    static bool ValueInList(const QString& list, const QString& value);
    static QString firstItem(const QString& list);
    void ToggleCheck();

    void paintCell(QPainter* painter, const QRect& rect, const QModelIndex& index) const;
    void drawCheckBox(QPainter* painter, const QRect& rect, bool checked) const;

    void applyColumns();
    void columnChanged(TCheckColumn* column);
    void columnsMovedByUser();
    void focusChanged(QWidget* old, QWidget* now);
    void currentRowChanged(const QModelIndex& current, const QModelIndex& previous);
    void enterColumn(TCheckColumn* column);
    void holdEditing();
    void releaseEditing();
    void exitColumn(TCheckColumn* column);
    bool atLastRecord() const;
    bool rowEditable(int row) const;
    QModelIndex appendRecord(int column);
    QModelIndex insertRecord(int row, int column);
    // The current record is one the grid added and nobody has filled in.
    bool onFreshRecord() const;
    void deleteCurrentRecord();
    QList<int> visibleModelColumns() const;
    void updateRowHeight();
    void fetchWhileLastRowShows();

    QList<TCheckColumn*> m_columns;
    bool FAllowAppend = true;
    int m_wheelRest = 0; // of a wheel turned by less than a notch
    // Whether in-place editing was on when a check column was last entered.
    bool Editing = false;
    // The option is switched off by a check column now.
    bool m_editingHeld = false;
    bool m_readOnly = false;
    EditTriggers m_onTriggers;
    QColor m_fixedColor;
    QColor m_titleColor;
    QFont m_titleFont;
    ConfirmDelete m_confirmDelete;
    bool m_applying = false;
    bool m_inside = false;
    QPointer<TCheckColumn> m_currentColumn;
    int m_appendedRow = -1;
    QPersistentModelIndex m_pressed;
    QList<QMetaObject::Connection> m_modelConnections;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TCheckDBGrid::DrawState)

// Paints every data cell through the grid, so the owner's drawing handler
// sees each cell after the grid's own painting.
class TCheckDBGridDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit TCheckDBGridDelegate(TCheckDBGrid* grid);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;

private:
    TCheckDBGrid* m_grid;
};
