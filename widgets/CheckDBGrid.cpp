#include "widgets/CheckDBGrid.h"

#include <QTimer>

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>

// ---------------------------------------------------------------------------
// TCheckColumn

TCheckColumn::TCheckColumn(TCheckDBGrid* grid)
    : QObject(grid), m_grid(grid), FValueChecked(QStringLiteral("S")), FValueUnChecked(QStringLiteral("N"))
{
    grid->m_columns.append(this);
    grid->applyColumns();
}

void TCheckColumn::setFieldName(const QString& name)
{
    m_fieldName = name;
    m_grid->applyColumns();
}

void TCheckColumn::setModelColumnIndex(int column)
{
    m_modelColumnIndex = column;
    m_grid->applyColumns();
}

int TCheckColumn::modelColumn() const
{
    const QAbstractItemModel* model = m_grid->model();
    if (!model)
        return -1;
    const int count = model->columnCount(m_grid->rootIndex());
    if (m_fieldName.isEmpty())
        return m_modelColumnIndex >= 0 && m_modelColumnIndex < count ? m_modelColumnIndex : -1;
    for (int c = 0; c < count; ++c) {
        const QString name = model->headerData(c, Qt::Horizontal, TCheckDBGrid::FieldNameRole).toString();
        if (name.compare(m_fieldName, Qt::CaseInsensitive) == 0)
            return c;
    }
    return -1;
}

QString TCheckColumn::title() const
{
    if (!m_title.isEmpty())
        return m_title;
    const int c = modelColumn();
    if (c >= 0) {
        const QString label = m_grid->model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
        if (!label.isEmpty())
            return label;
    }
    return m_fieldName;
}

void TCheckColumn::setTitle(const QString& caption)
{
    m_title = caption;
    changed();
}

void TCheckColumn::setWidth(int width)
{
    m_width = width;
    changed();
}

void TCheckColumn::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    changed();
}

void TCheckColumn::clearReadOnly()
{
    m_readOnly.reset();
    changed();
}

QFont TCheckColumn::font() const
{
    return m_font.value_or(m_grid->font());
}

void TCheckColumn::setFont(const QFont& font)
{
    m_font = font;
    changed();
}

void TCheckColumn::clearFont()
{
    m_font.reset();
    changed();
}

void TCheckColumn::setVisible(bool visible)
{
    m_visible = visible;
    changed();
}

void TCheckColumn::setCheck(bool check)
{
    FCheck = check;
    changed();
}

void TCheckColumn::setValueChecked(const QString& value)
{
    FValueChecked = value;
    changed();
}

void TCheckColumn::setValueUnchecked(const QString& value)
{
    FValueUnChecked = value;
    changed();
}

void TCheckColumn::changed()
{
    m_grid->columnChanged(this);
}

// ---------------------------------------------------------------------------
// Fixed cells

namespace {

// Title row and indicator column, painted flat in the grid's fixed colour
// whatever the style would do with them.
class FixedHeader : public QHeaderView {
public:
    FixedHeader(Qt::Orientation o, TCheckDBGrid* grid) : QHeaderView(o, grid), m_grid(grid) {}

protected:
    void paintSection(QPainter* p, const QRect& rect, int logical) const override
    {
        p->save();
        p->fillRect(rect, m_grid->fixedColor());
        p->setPen(QColor(Qt::black));
        p->drawLine(rect.topRight(), rect.bottomRight());
        p->drawLine(rect.bottomLeft(), rect.bottomRight());
        if (orientation() == Qt::Horizontal) {
            const TCheckColumn* col = m_grid->columnForModelColumn(logical);
            p->setFont(m_grid->titleFont());
            p->setPen(m_grid->titleColor());
            p->drawText(rect.adjusted(2, 0, -2, -1), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                        col ? col->title() : QString());
        } else if (logical == m_grid->currentIndex().row()) {
            // The current record's marker, a small right-pointing triangle.
            const int h = std::min(8, rect.height() - 4);
            const int x = rect.left() + (rect.width() - h / 2) / 2 - 1;
            const int y = rect.top() + (rect.height() - h) / 2;
            QPainterPath tri;
            tri.moveTo(x, y);
            tri.lineTo(x + h / 2 + 1, y + h / 2.0);
            tri.lineTo(x, y + h);
            tri.closeSubpath();
            p->setRenderHint(QPainter::Antialiasing);
            p->fillPath(tri, m_grid->titleColor());
        }
        p->restore();
    }

    QSize sectionSizeFromContents(int logical) const override
    {
        if (orientation() == Qt::Vertical)
            return QSize(IndicatorWidth, sectionSize(logical));
        return QSize(sectionSize(logical), QFontMetrics(m_grid->titleFont()).height() + 4);
    }

public:
    QSize sizeHint() const override
    {
        if (orientation() == Qt::Vertical)
            return QSize(IndicatorWidth, QHeaderView::sizeHint().height());
        return QSize(QHeaderView::sizeHint().width(), QFontMetrics(m_grid->titleFont()).height() + 4);
    }

    static constexpr int IndicatorWidth = 12;

private:
    TCheckDBGrid* m_grid;
};

} // namespace

// ---------------------------------------------------------------------------
// Delegate

TCheckDBGridDelegate::TCheckDBGridDelegate(TCheckDBGrid* grid) : QStyledItemDelegate(grid), m_grid(grid) {}

void TCheckDBGridDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& index) const
{
    // The rightmost pixel belongs to the vertical line between columns.
    m_grid->paintCell(painter, option.rect.adjusted(0, 0, -1, 0), index);
}

QWidget* TCheckDBGridDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                            const QModelIndex& index) const
{
    // Numbers (ticket numbers, counts) are typed into a line editor that
    // takes only digits: a spin
    // box would take Up, Down and the wheel for itself, where they move
    // between records in every other cell, and its arrows spill over the
    // next column.
    QWidget* editor = nullptr;
    const int type = index.data(Qt::EditRole).typeId();
    const bool integer = type == QMetaType::Int || type == QMetaType::LongLong || type == QMetaType::Short ||
                         type == QMetaType::UInt || type == QMetaType::ULongLong;
    if (integer || type == QMetaType::Double || type == QMetaType::Float) {
        auto* line = new QLineEdit(parent);
        line->setFrame(false);
        line->setValidator(new QRegularExpressionValidator(
            QRegularExpression(integer ? QStringLiteral("\\d*") : QStringLiteral("\\d*([.,]\\d*)?")), line));
        editor = line;
    } else {
        editor = QStyledItemDelegate::createEditor(parent, option, index);
    }
    if (editor)
        if (const TCheckColumn* col = m_grid->columnForModelColumn(index.column()))
            editor->setFont(col->font());
    // A longer text would be refused when posted, and the record could then
    // be neither posted nor left.
    const int maxLength =
        index.model()->headerData(index.column(), Qt::Horizontal, TCheckDBGrid::MaxLengthRole).toInt();
    if (auto* line = qobject_cast<QLineEdit*>(editor); line && maxLength > 0)
        line->setMaxLength(maxLength);
    return editor;
}

// ---------------------------------------------------------------------------
// TCheckDBGrid

TCheckDBGrid::TCheckDBGrid(QWidget* parent)
    : QTableView(parent), m_onTriggers(DoubleClicked | SelectedClicked | EditKeyPressed | AnyKeyPressed),
      m_fixedColor(palette().color(QPalette::Button)), m_titleColor(palette().color(QPalette::ButtonText)),
      m_titleFont(font())
{
    setHorizontalHeader(new FixedHeader(Qt::Horizontal, this));
    setVerticalHeader(new FixedHeader(Qt::Vertical, this));
    setItemDelegate(new TCheckDBGridDelegate(this));

    setFrameStyle(QFrame::Box | QFrame::Plain);
    setLineWidth(1);
    setShowGrid(false);
    setWordWrap(false);
    setSelectionMode(SingleSelection);
    setSelectionBehavior(SelectItems);
    setTabKeyNavigation(true);
    setEditTriggers(m_onTriggers);
    setCornerButtonEnabled(false);

    QHeaderView* h = horizontalHeader();
    h->setSectionsMovable(true);
    h->setSectionsClickable(false);
    h->setHighlightSections(false);
    h->setSectionResizeMode(QHeaderView::Interactive);
    h->setStretchLastSection(false);
    h->setMinimumSectionSize(4);
    connect(h, &QHeaderView::sectionMoved, this, [this] {
        if (!m_applying)
            columnsMovedByUser();
    });
    connect(h, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (m_applying)
            return;
        if (TCheckColumn* col = columnForModelColumn(logical))
            col->m_width = size;
    });

    QHeaderView* v = verticalHeader();
    v->setSectionResizeMode(QHeaderView::Fixed);
    v->setSectionsClickable(false);
    v->setHighlightSections(false);
    v->setMinimumSectionSize(4);
    v->setFixedWidth(FixedHeader::IndicatorWidth);

    if (auto* corner = findChild<QAbstractButton*>())
        corner->installEventFilter(this);
    // Past the last title and below the last record the grid shows its own
    // background, not the style's header colour.
    for (QHeaderView* header : {h, v}) {
        QPalette pal = header->palette();
        pal.setColor(QPalette::Window, palette().color(QPalette::Base));
        pal.setColor(QPalette::Button, palette().color(QPalette::Base));
        header->setPalette(pal);
    }

    m_confirmDelete = [](TCheckDBGrid* grid) {
        return QMessageBox::question(
                   grid, QApplication::applicationDisplayName(), QStringLiteral("Excluir registro?"),
                   QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) == QMessageBox::Ok;
    };

    connect(qApp, &QApplication::focusChanged, this, &TCheckDBGrid::focusChanged);
    updateRowHeight();
}

TCheckDBGrid::~TCheckDBGrid()
{
    // The column objects die with the grid; nothing may call back into it.
    disconnect(qApp, nullptr, this, nullptr);
}

void TCheckDBGrid::updateGeometries()
{
    QTableView::updateGeometries();
    // The view's own check for more rows looks at the model's first column,
    // which a grid may hide; this one looks at a column that is shown.
    QTimer::singleShot(0, this, [this] { fetchWhileLastRowShows(); });
}

void TCheckDBGrid::fetchWhileLastRowShows()
{
    QAbstractItemModel* m = model();
    if (!m)
        return;
    const QList<int> shown = visibleModelColumns();
    const int column = shown.isEmpty() ? 0 : shown.first();
    while (m->canFetchMore(rootIndex())) {
        const int last = m->rowCount(rootIndex()) - 1;
        if (last >= 0 && !viewport()->rect().intersects(visualRect(m->index(last, column, rootIndex()))))
            return;
        const int before = m->rowCount(rootIndex());
        m->fetchMore(rootIndex());
        if (m->rowCount(rootIndex()) == before)
            return;
        // Rows just inserted get their geometry laid out before the next look.
        QTableView::updateGeometries();
    }
}

void TCheckDBGrid::setModel(QAbstractItemModel* newModel)
{
    for (const auto& c : m_modelConnections)
        disconnect(c);
    m_modelConnections.clear();
    // Leaving the old model leaves its current column too.
    if (m_currentColumn)
        exitColumn(m_currentColumn);
    m_currentColumn = nullptr;
    m_appendedRow = -1;
    QTableView::setModel(newModel);
    if (newModel) {
        // Connected after the header's own slots, which forget hidden and
        // moved sections on a reset.
        auto reapply = [this] { applyColumns(); };
        m_modelConnections << connect(newModel, &QAbstractItemModel::modelReset, this, reapply)
                           << connect(newModel, &QAbstractItemModel::columnsInserted, this, reapply)
                           << connect(newModel, &QAbstractItemModel::columnsRemoved, this, reapply)
                           << connect(newModel, &QAbstractItemModel::columnsMoved, this, reapply)
                           << connect(newModel, &QAbstractItemModel::layoutChanged, this, reapply)
                           << connect(newModel, &QAbstractItemModel::headerDataChanged, this,
                                      [this](Qt::Orientation o) {
                                          if (o == Qt::Horizontal)
                                              applyColumns();
                                      })
                           << connect(newModel, &QAbstractItemModel::dataChanged, this,
                                      [this](const QModelIndex& tl, const QModelIndex& br) {
                                          if (m_appendedRow >= tl.row() && m_appendedRow <= br.row())
                                              m_appendedRow = -1;
                                      })
                           << connect(newModel, &QAbstractItemModel::rowsRemoved, this,
                                      [this] { m_appendedRow = -1; })
                           // Rows read anew are the data set's own, none of them fresh.
                           << connect(newModel, &QAbstractItemModel::modelReset, this,
                                      [this] { m_appendedRow = -1; })
                           << connect(newModel, &QAbstractItemModel::rowsInserted, this,
                                      [this](const QModelIndex&, int first, int last) {
                                          if (m_appendedRow >= first && m_appendedRow != first)
                                              m_appendedRow += last - first + 1;
                                      });
    }
    applyColumns();
}

void TCheckDBGrid::setSelectionModel(QItemSelectionModel* selectionModel)
{
    QTableView::setSelectionModel(selectionModel);
    // The table view posts the record left on every row change; the grid
    // must not post the empty record it has just appended, so it does the
    // posting itself.
    if (model())
        disconnect(selectionModel, SIGNAL(currentRowChanged(QModelIndex, QModelIndex)), model(),
                   SLOT(submit()));
    connect(selectionModel, &QItemSelectionModel::currentRowChanged, this, &TCheckDBGrid::currentRowChanged);
}

void TCheckDBGrid::currentRowChanged(const QModelIndex& current, const QModelIndex& previous)
{
    QAbstractItemModel* m = model();
    if (!m || !previous.isValid())
        return;
    if (m_appendedRow >= 0 && previous.row() == m_appendedRow) {
        // Leaving the appended record before anything was typed into it.
        m_appendedRow = -1;
        m->revert();
        return;
    }
    // The record left before an append was posted by the append itself.
    if (m_appendedRow >= 0 && current.row() == m_appendedRow)
        return;
    m->submit();
}

TCheckColumn* TCheckDBGrid::addColumn(const QString& fieldName)
{
    auto* col = new TCheckColumn(this);
    col->setFieldName(fieldName);
    return col;
}

void TCheckDBGrid::removeColumn(TCheckColumn* column)
{
    if (m_columns.removeOne(column)) {
        delete column;
        applyColumns();
    }
}

void TCheckDBGrid::clearColumns()
{
    qDeleteAll(m_columns);
    m_columns.clear();
    applyColumns();
}

TCheckColumn* TCheckDBGrid::columnByField(const QString& fieldName) const
{
    for (TCheckColumn* c : m_columns)
        if (c->fieldName().compare(fieldName, Qt::CaseInsensitive) == 0)
            return c;
    return nullptr;
}

TCheckColumn* TCheckDBGrid::columnForModelColumn(int modelColumn) const
{
    if (modelColumn < 0)
        return nullptr;
    for (TCheckColumn* c : m_columns)
        if (c->modelColumn() == modelColumn)
            return c;
    return nullptr;
}

TCheckColumn* TCheckDBGrid::currentColumn() const
{
    const QModelIndex cur = currentIndex();
    return cur.isValid() ? columnForModelColumn(cur.column()) : m_currentColumn.data();
}

bool TCheckDBGrid::isColumnReadOnly(const TCheckColumn* column, const QModelIndex& index) const
{
    if (column->hasReadOnly())
        return column->readOnlySetting();
    return m_readOnly || !index.isValid() || !(index.flags() & Qt::ItemIsEditable);
}

bool TCheckDBGrid::editingOption() const
{
    return editTriggers() != NoEditTriggers;
}

void TCheckDBGrid::setEditingOption(bool on)
{
    if (on == editingOption())
        return;
    if (on) {
        setEditTriggers(m_onTriggers);
    } else {
        m_onTriggers = editTriggers();
        setEditTriggers(NoEditTriggers);
    }
}

void TCheckDBGrid::setFixedColor(const QColor& color)
{
    m_fixedColor = color;
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
    if (auto* corner = findChild<QAbstractButton*>())
        corner->update();
}

void TCheckDBGrid::setTitleFont(const QFont& font)
{
    m_titleFont = font;
    horizontalHeader()->setFont(font);
    horizontalHeader()->updateGeometry();
    updateGeometries();
    horizontalHeader()->viewport()->update();
}

void TCheckDBGrid::setTitleColor(const QColor& color)
{
    m_titleColor = color;
    horizontalHeader()->viewport()->update();
    verticalHeader()->viewport()->update();
}

void TCheckDBGrid::setConfirmDelete(ConfirmDelete confirm)
{
    m_confirmDelete = std::move(confirm);
}

// --- columns over the model ---

void TCheckDBGrid::applyColumns()
{
    QAbstractItemModel* m = model();
    if (!m || m_applying)
        return;
    m_applying = true;
    QHeaderView* h = horizontalHeader();
    const int count = m->columnCount(rootIndex());
    QList<bool> shown(count, false);
    QList<bool> placed(count, false);
    int visual = 0;
    for (TCheckColumn* col : m_columns) {
        const int c = col->modelColumn();
        // A field shown by two grid columns is shown once, by the first.
        if (c < 0 || placed[c])
            continue;
        placed[c] = true;
        shown[c] = col->isVisible();
        h->moveSection(h->visualIndex(c), visual++);
        h->resizeSection(c, col->width());
    }
    for (int c = 0; c < count; ++c)
        h->setSectionHidden(c, !shown[c]);
    m_applying = false;
    viewport()->update();
    h->viewport()->update();
}

void TCheckDBGrid::columnChanged(TCheckColumn*)
{
    applyColumns();
}

void TCheckDBGrid::columnsMovedByUser()
{
    // The operator dragged a title: the columns take the new order.
    const QHeaderView* h = horizontalHeader();
    std::stable_sort(m_columns.begin(), m_columns.end(), [h](TCheckColumn* a, TCheckColumn* b) {
        const int ca = a->modelColumn(), cb = b->modelColumn();
        const int va = ca < 0 ? INT_MAX : h->visualIndex(ca);
        const int vb = cb < 0 ? INT_MAX : h->visualIndex(cb);
        return va < vb;
    });
    viewport()->update();
}

QList<int> TCheckDBGrid::visibleModelColumns() const
{
    QList<int> out;
    const QHeaderView* h = horizontalHeader();
    for (int v = 0; v < h->count(); ++v) {
        const int logical = h->logicalIndex(v);
        if (!h->isSectionHidden(logical))
            out << logical;
    }
    return out;
}

void TCheckDBGrid::updateRowHeight()
{
    verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);
}

void TCheckDBGrid::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange)
        updateRowHeight();
    QTableView::changeEvent(event);
}

// --- check columns ---

bool TCheckDBGrid::ValueInList(const QString& list, const QString& value)
{
    const QLocale locale;
    const QString wanted = locale.toUpper(value);
    qsizetype pos = 0;
    while (pos < list.size()) {
        qsizetype end = list.indexOf(u';', pos);
        if (end < 0)
            end = list.size();
        qsizetype a = pos, b = end;
        while (a < b && list[a].unicode() < 33)
            ++a;
        while (b > a && list[b - 1].unicode() < 33)
            --b;
        pos = end + 1;
        // Case-blind, yet by the user's collation: both sides upper-cased in
        // the user's locale, then compared as that locale sorts.
        if (QString::localeAwareCompare(locale.toUpper(list.mid(a, b - a)), wanted) == 0)
            return true;
    }
    return false;
}

QString TCheckDBGrid::firstItem(const QString& list)
{
    QString item = list.section(u';', 0, 0);
    qsizetype a = 0, b = item.size();
    while (a < b && item[a].unicode() < 33)
        ++a;
    while (b > a && item[b - 1].unicode() < 33)
        --b;
    return item.mid(a, b - a);
}

void TCheckDBGrid::ToggleCheck()
{
    TCheckColumn* col = currentColumn();
    const QModelIndex index = currentIndex();
    if (!col || !index.isValid() || col->modelColumn() != index.column())
        return;
    if (isColumnReadOnly(col, index))
        return;
    QAbstractItemModel* m = model();
    const QVariant value = index.data(Qt::EditRole);
    QVariant next;
    if (value.metaType().id() == QMetaType::Bool)
        next = !value.toBool();
    else if (ValueInList(col->ValueChecked(), index.data(Qt::DisplayRole).toString()))
        next = firstItem(col->ValueUnchecked());
    else
        next = firstItem(col->ValueChecked());
    // A model that refuses the value has nothing to post.
    if (!m->setData(index, next, Qt::EditRole))
        return;
    m->submit();
}

// --- painting ---

void TCheckDBGrid::DefaultDrawColumnCell(QPainter* p, const QRect& rect, TCheckColumn* column,
                                         const QModelIndex& index) const
{
    p->save();
    p->fillRect(rect, p->brush().color());
    p->setFont(column ? column->font() : font());
    const QVariant align = index.data(Qt::TextAlignmentRole);
    const Qt::Alignment a = align.isValid() ? Qt::Alignment(align.toInt()) : Qt::AlignLeft | Qt::AlignVCenter;
    const Qt::Alignment vertical =
        (a & Qt::AlignVertical_Mask) ? (a & Qt::AlignVertical_Mask) : Qt::AlignVCenter;
    const QRect textRect = rect.adjusted(2, 0, -2, 0);
    p->setClipRect(rect, Qt::IntersectClip);
    p->drawText(textRect, (a & Qt::AlignHorizontal_Mask) | vertical | Qt::TextSingleLine,
                index.data(Qt::DisplayRole).toString());
    p->restore();
}

void TCheckDBGrid::DefaultDrawColumnCell(QPainter* p, const QRect& rect, TCheckColumn* column,
                                         const QModelIndex& index, const QColor& fill,
                                         const QColor& text) const
{
    p->setBrush(fill);
    p->setPen(text);
    DefaultDrawColumnCell(p, rect, column, index);
}

void TCheckDBGrid::paintCell(QPainter* p, const QRect& rect, const QModelIndex& index) const
{
    TCheckColumn* col = columnForModelColumn(index.column());
    p->save();
    DrawState state;
    if (index == currentIndex()) {
        state |= Selected;
        if (hasFocus())
            state |= Focused;
    }
    const QPalette& pal = palette();
    if (state & Focused)
        DefaultDrawColumnCell(p, rect, col, index, pal.color(QPalette::Highlight),
                              pal.color(QPalette::HighlightedText));
    else
        DefaultDrawColumnCell(p, rect, col, index, pal.color(QPalette::Base), pal.color(QPalette::Text));
    // Handlers may change the painter; the check box and the next cell must
    // not inherit a clip or transform they left, only the colours.
    p->save();
    try {
        emit const_cast<TCheckDBGrid*>(this)->drawColumnCell(p, rect, int(m_columns.indexOf(col)), col, state,
                                                             index);
    } catch (...) {
        QTimer::singleShot(0, this, [e = std::current_exception()] {
            if (PaintErrorReport)
                PaintErrorReport(e);
        });
    }
    const QColor fill = p->brush().color();
    p->restore();
    if (col && col->Check()) {
        p->fillRect(rect, fill);
        drawCheckBox(p, rect, index.data(Qt::DisplayRole).toString() == col->ValueChecked());
    }
    p->restore();
}

void TCheckDBGrid::drawCheckBox(QPainter* p, const QRect& rect, bool checked) const
{
    // A plain flat box, the same under every style.
    const int side = std::max(5, std::min({13, rect.width() - 2, rect.height() - 2}));
    QRect box(0, 0, side, side);
    box.moveCenter(rect.center());
    p->save();
    p->setRenderHint(QPainter::Antialiasing, false);
    p->fillRect(box, Qt::white);
    p->setPen(QPen(Qt::black, 1));
    p->setBrush(Qt::NoBrush);
    p->drawRect(box.adjusted(0, 0, -1, -1));
    if (checked) {
        p->setPen(QPen(Qt::black, std::max(1, side / 6), Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        const QRectF in = QRectF(box).adjusted(side * 0.22, side * 0.22, -side * 0.22, -side * 0.22);
        const QPointF pts[3] = {QPointF(in.left(), in.top() + in.height() * 0.5),
                                QPointF(in.left() + in.width() * 0.38, in.bottom()),
                                QPointF(in.right(), in.top())};
        p->drawPolyline(pts, 3);
    }
    p->restore();
}

void TCheckDBGrid::paintEvent(QPaintEvent* event)
{
    QTableView::paintEvent(event);
    // Vertical lines between columns only, down to the last record.
    const QAbstractItemModel* m = model();
    if (!m)
        return;
    const int rows = m->rowCount(rootIndex());
    int bottom = 0;
    if (rows > 0) {
        const int last = rows - 1;
        bottom = rowViewportPosition(last) + rowHeight(last) - 1;
    }
    bottom = std::min(bottom, viewport()->height() - 1);
    if (bottom < 0 || rows == 0)
        return;
    QPainter p(viewport());
    p.setPen(QColor(Qt::black));
    for (int c : visibleModelColumns()) {
        const int x = columnViewportPosition(c) + columnWidth(c) - 1;
        if (x >= 0 && x < viewport()->width())
            p.drawLine(x, 0, x, bottom);
    }
}

bool TCheckDBGrid::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Paint && qobject_cast<QAbstractButton*>(watched)) {
        auto* corner = static_cast<QWidget*>(watched);
        QPainter p(corner);
        p.fillRect(corner->rect(), m_fixedColor);
        p.setPen(QColor(Qt::black));
        p.drawLine(corner->rect().topRight(), corner->rect().bottomRight());
        p.drawLine(corner->rect().bottomLeft(), corner->rect().bottomRight());
        return true;
    }
    return QTableView::eventFilter(watched, event);
}

// --- focus and current column ---

void TCheckDBGrid::focusChanged(QWidget*, QWidget* now)
{
    // Only a move of the focus inside the window is an enter or an exit; a
    // popup menu, a message box or another application taking the focus
    // leaves the grid as it is, and the grid's own in-place editor is part
    // of it.
    if (!now || now->window() != window())
        return;
    const bool inside = now == this || isAncestorOf(now);
    if (inside == m_inside)
        return;
    m_inside = inside;
    TCheckColumn* col = currentColumn();
    if (inside) {
        if (col && col->Check())
            holdEditing();
        emit gridEnter();
    } else {
        if (col && col->Check())
            releaseEditing();
        // A record the grid appended and nobody filled in is not kept.
        if (m_appendedRow >= 0 && model()) {
            m_appendedRow = -1;
            model()->revert();
        }
        emit gridExit();
    }
}

// Entering a check column by either road (the column, the focus) notes the
// option and switches it off; the second road, while it is already held off,
// must not note the off it finds. A click into an inactive window enters the
// column before the grid takes the focus.
void TCheckDBGrid::holdEditing()
{
    if (!m_editingHeld) {
        Editing = editingOption();
        m_editingHeld = true;
    }
    setEditingOption(false);
}

void TCheckDBGrid::releaseEditing()
{
    if (m_editingHeld && Editing)
        setEditingOption(true);
    m_editingHeld = false;
}

void TCheckDBGrid::enterColumn(TCheckColumn* column)
{
    if (column && column->Check())
        holdEditing();
    emit columnEnter();
}

void TCheckDBGrid::exitColumn(TCheckColumn* column)
{
    if (column && column->Check())
        releaseEditing();
    emit columnExit();
}

void TCheckDBGrid::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    // The column last current is remembered, not taken from previous: a
    // model reset clears the current cell without telling the view. It is
    // remembered as the column itself, which keeps its field when a reset
    // moves the model's columns.
    TCheckColumn* newColumn =
        current.isValid() ? columnForModelColumn(current.column()) : m_currentColumn.data();
    const bool columnChanges = newColumn != m_currentColumn.data();
    if (columnChanges && m_currentColumn)
        exitColumn(m_currentColumn);
    QTableView::currentChanged(current, previous);
    if (columnChanges) {
        m_currentColumn = newColumn;
        enterColumn(newColumn);
    }
    verticalHeader()->viewport()->update();
}

bool TCheckDBGrid::edit(const QModelIndex& index, EditTrigger trigger, QEvent* event)
{
    // Editors also open by other roads than the triggers (Tab out of an
    // editor opens the next one), so the option and the column's read-only
    // state are checked here.
    if (index.isValid()) {
        if (!editingOption() || m_readOnly)
            return false;
        const TCheckColumn* col = columnForModelColumn(index.column());
        if (col && isColumnReadOnly(col, index))
            return false;
    }
    return QTableView::edit(index, trigger, event);
}

// --- keys ---

bool TCheckDBGrid::atLastRecord() const
{
    const QAbstractItemModel* m = model();
    if (!m)
        return false;
    const int rows = m->rowCount(rootIndex());
    return rows == 0 || currentIndex().row() == rows - 1;
}

bool TCheckDBGrid::rowEditable(int row) const
{
    const QAbstractItemModel* m = model();
    for (int c : visibleModelColumns())
        if (m->index(row, c, rootIndex()).flags() & Qt::ItemIsEditable)
            return true;
    return false;
}

bool TCheckDBGrid::onFreshRecord() const
{
    const QModelIndex cur = currentIndex();
    return m_appendedRow >= 0 && cur.isValid() && cur.row() == m_appendedRow;
}

QModelIndex TCheckDBGrid::appendRecord(int column)
{
    const QAbstractItemModel* m = model();
    return m ? insertRecord(m->rowCount(rootIndex()), column) : QModelIndex();
}

QModelIndex TCheckDBGrid::insertRecord(int row, int column)
{
    QAbstractItemModel* m = model();
    if (!m || !editingOption() || m_readOnly)
        return QModelIndex();
    const int rows = m->rowCount(rootIndex());
    row = std::clamp(row, 0, rows);
    // With no record to ask, the model's insertRows decides.
    if (rows > 0 && !rowEditable(std::min(row, rows - 1)))
        return QModelIndex();
    if (!m->insertRows(row, 1, rootIndex()))
        return QModelIndex();
    m_appendedRow = row;
    if (column < 0) {
        const QList<int> cols = visibleModelColumns();
        column = cols.isEmpty() ? 0 : cols.first();
    }
    return m->index(row, column, rootIndex());
}

void TCheckDBGrid::closeOpenEditor()
{
    if (state() != EditingState)
        return;
    QWidget* editor = QApplication::focusWidget();
    if (editor && viewport()->isAncestorOf(editor)) {
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

QModelIndex TCheckDBGrid::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers)
{
    if (action != MoveNext && action != MovePrevious)
        return QTableView::moveCursor(action, modifiers);
    // Tab and Shift+Tab go cell by cell and carry on to the next or previous
    // record; Tab past the last cell of the last record appends one.
    QAbstractItemModel* m = model();
    const QList<int> cols = visibleModelColumns();
    if (!m || cols.isEmpty())
        return QModelIndex();
    const int rows = m->rowCount(rootIndex());
    const QModelIndex cur = currentIndex();
    if (!cur.isValid())
        return rows > 0 ? m->index(0, cols.first(), rootIndex()) : QModelIndex();
    const int pos = int(cols.indexOf(cur.column()));
    if (action == MoveNext) {
        if (pos + 1 < cols.size())
            return m->index(cur.row(), cols[pos + 1], rootIndex());
        if (cur.row() + 1 < rows)
            return m->index(cur.row() + 1, cols.first(), rootIndex());
        // On a fresh record nothing is posted and nothing more is added; a
        // refused post keeps the operator on the record.
        closeOpenEditor();
        if (onFreshRecord() || !m->submit())
            return cur;
        const QModelIndex added = appendRecord(cols.first());
        return added.isValid() ? added : cur;
    }
    if (pos > 0)
        return m->index(cur.row(), cols[pos - 1], rootIndex());
    if (cur.row() > 0)
        return m->index(cur.row() - 1, cols.last(), rootIndex());
    return cur;
}

bool TCheckDBGrid::focusNextPrevChild(bool next)
{
    // Tab and Shift+Tab belong to the grid: they move between cells (see
    // moveCursor) and, where there is no cell to go to, stay where they are.
    // The base view hands the focus on to the next control then.
    if (tabKeyNavigation() && isEnabled()) {
        QKeyEvent key(QEvent::KeyPress, next ? Qt::Key_Tab : Qt::Key_Backtab, Qt::NoModifier);
        keyPressEvent(&key);
        return true;
    }
    return QTableView::focusNextPrevChild(next);
}

void TCheckDBGrid::deleteCurrentRecord()
{
    QAbstractItemModel* m = model();
    const QModelIndex cur = currentIndex();
    if (!m || m_readOnly || !cur.isValid())
        return;
    if (m_confirmDelete && !m_confirmDelete(this))
        return;
    if (!m->removeRows(cur.row(), 1, rootIndex()))
        emit deleteFailed(cur.row());
}

void TCheckDBGrid::wheelEvent(QWheelEvent* event)
{
    // The wheel moves between records, a record a notch, as Up and Down do
    // (an open cell editor is left as they leave it): the current record,
    // the one a command or a call acts on, never scrolls out of sight.
    event->accept();
    QAbstractItemModel* m = model();
    if (!m || m->rowCount() == 0)
        return;
    m_wheelRest += event->angleDelta().y();
    const int notches = m_wheelRest / 120;
    m_wheelRest -= notches * 120;
    if (notches == 0)
        return;
    const QModelIndex cur = currentIndex();
    const int row = cur.isValid() ? cur.row() : 0;
    const int target = std::clamp(row - notches, 0, m->rowCount() - 1);
    if (target == row) {
        // Turned on past the rows read: the next ones are asked for.
        if (notches < 0 && m->canFetchMore(QModelIndex()))
            m->fetchMore(QModelIndex());
        return;
    }
    int column = cur.isValid() ? cur.column() : -1;
    if (column < 0 && !m_columns.isEmpty())
        column = m_columns.first()->modelColumn();
    const QModelIndex next = m->index(target, std::max(column, 0));
    setCurrentIndex(next);
    scrollTo(next);
}

void TCheckDBGrid::keyPressEvent(QKeyEvent* event)
{
    emit keyDown(event);

    const int key = event->key();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier));
    const bool downAtEnd = key == Qt::Key_Down && plain && model() && atLastRecord();
    bool downPosted = false;

    if (key == Qt::Key_Delete && (event->modifiers() & Qt::ControlModifier) && state() != EditingState) {
        deleteCurrentRecord();
        event->accept();
    } else if (key == Qt::Key_Insert && plain && state() != EditingState && model()) {
        // A new empty record before the current one; the append block does
        // not stop this road. A fresh record left unchanged makes way for it.
        const QModelIndex cur = currentIndex();
        bool ready = true;
        if (onFreshRecord()) {
            m_appendedRow = -1;
            model()->revert();
        } else {
            ready = model()->submit();
        }
        if (ready) {
            const QModelIndex added =
                insertRecord(cur.isValid() ? cur.row() : 0, cur.isValid() ? cur.column() : -1);
            if (added.isValid())
                setCurrentIndex(added);
        }
        event->accept();
    } else if (key == Qt::Key_Escape && plain && state() != EditingState && model()) {
        // The record's pending change is given up, as a refused post leaves
        // it; an open editor gives up its own text first (the delegate).
        if (onFreshRecord())
            m_appendedRow = -1;
        model()->revert();
        event->accept();
    } else if (downAtEnd) {
        // Moving past the last record posts it, then appends an empty one
        // where editing is allowed; a fresh record is neither posted nor
        // followed by another, and a refused post stops everything here.
        closeOpenEditor();
        const bool fresh = onFreshRecord();
        downPosted = fresh || model()->submit();
        if (downPosted && FAllowAppend && !fresh) {
            const QModelIndex cur = currentIndex();
            const QModelIndex added = appendRecord(cur.isValid() ? cur.column() : -1);
            if (added.isValid())
                setCurrentIndex(added);
        }
        event->accept();
    } else {
        QTableView::keyPressEvent(event);
    }

    if (key == Qt::Key_Space) {
        TCheckColumn* col = currentColumn();
        if (col && col->Check()) {
            ToggleCheck();
            event->accept();
        }
    }

    if (!FAllowAppend && downAtEnd && downPosted) {
        event->accept();
        m_appendedRow = -1;
        model()->revert();
    }
}

// --- mouse ---

void TCheckDBGrid::mousePressEvent(QMouseEvent* event)
{
    QTableView::mousePressEvent(event);
    m_pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : QModelIndex();
}

void TCheckDBGrid::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTableView::mouseDoubleClickEvent(event);
    m_pressed = event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()) : QModelIndex();
}

void TCheckDBGrid::mouseReleaseEvent(QMouseEvent* event)
{
    const QModelIndex at = indexAt(event->position().toPoint());
    const bool clicked =
        event->button() == Qt::LeftButton && at.isValid() && at == m_pressed && at == currentIndex();
    m_pressed = QModelIndex();
    QTableView::mouseReleaseEvent(event);
    if (!clicked)
        return;
    TCheckColumn* col = columnForModelColumn(at.column());
    if (col && col->Check())
        ToggleCheck();
    emit cellClick(col);
}

bool TCheckDBGrid::viewportEvent(QEvent* event)
{
    // A right-click makes the record under the mouse current before the
    // owner's context menu opens, so its commands act on that record.
    if (event->type() == QEvent::ContextMenu) {
        auto* e = static_cast<QContextMenuEvent*>(event);
        if (e->reason() == QContextMenuEvent::Mouse) {
            const QModelIndex at = indexAt(e->pos());
            if (at.isValid()) {
                const QModelIndex cur = currentIndex();
                const int column = cur.isValid() ? cur.column() : at.column();
                const QModelIndex target = model()->index(at.row(), column, rootIndex());
                if (target != cur)
                    setCurrentIndex(target);
            }
        }
    }
    return QTableView::viewportEvent(event);
}
