#include "ui/Controls.h"

#include <QPainter>

namespace {

void drawBevel(QPainter& p, QRect r, BevelPanel::Bevel b, const QPalette& pal)
{
    if (b == BevelPanel::Bevel::None)
        return;
    const QColor light = pal.color(QPalette::Light);
    const QColor dark = pal.color(QPalette::Dark);
    const QColor topLeft = b == BevelPanel::Bevel::Raised ? light : dark;
    const QColor bottomRight = b == BevelPanel::Bevel::Raised ? dark : light;
    p.setPen(topLeft);
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    // Drawn second, so the bottom left and top right corners, shared by both pairs of lines, take
    // this colour.
    p.setPen(bottomRight);
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

} // namespace

BevelPanel::BevelPanel(Bevel outer, Bevel inner, QWidget* parent)
    : QFrame(parent), m_outer(outer), m_inner(inner)
{
    const int w = bevelWidth();
    setContentsMargins(w, w, w, w);
}

int BevelPanel::bevelWidth() const
{
    // One pixel for each bevel present: Lowered with Raised gives 2, Lowered with None gives 1.
    return (m_outer != Bevel::None ? 1 : 0) + (m_inner != Bevel::None ? 1 : 0);
}

void BevelPanel::paintEvent(QPaintEvent* e)
{
    QFrame::paintEvent(e);
    QPainter p(this);
    QRect r = rect();
    drawBevel(p, r, m_outer, palette());
    // The inner bevel moves in only when an outer one is drawn, which keeps it within the margins
    // bevelWidth counted.
    if (m_outer != Bevel::None)
        r.adjust(1, 1, -1, -1);
    drawBevel(p, r, m_inner, palette());
}

FlatButton::FlatButton(QWidget* parent) : QAbstractButton(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setAttribute(Qt::WA_Hover);
}

void FlatButton::setPicture(const QPixmap& p)
{
    m_picture = p;
    update();
}

QSize FlatButton::sizeHint() const
{
    // Logical size, so a 32 pixel picture at ratio 2 counts as 16; with a 40 pixel caption the
    // hint is 16 + 4 + 40 + 4 = 64 wide and 24 high.
    const QSize pic = m_picture.deviceIndependentSize().toSize();
    return {pic.width() + 4 + fontMetrics().horizontalAdvance(text()) + 4, std::max(pic.height(), 24)};
}

void FlatButton::enterEvent(QEnterEvent* e)
{
    m_hover = true;
    update();
    QAbstractButton::enterEvent(e);
}

void FlatButton::leaveEvent(QEvent* e)
{
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void FlatButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect r = rect();
    const bool down = isDown();
    // Pressed wins over hovered, and the picture and caption then move 1 px right and down with
    // the lowered edge.
    if (down || m_hover)
        drawBevel(p, r, down ? BevelPanel::Bevel::Lowered : BevelPanel::Bevel::Raised, palette());
    const int shift = down ? 1 : 0;
    const QSize pic = m_picture.deviceIndependentSize().toSize();
    const int picY = (r.height() - pic.height()) / 2;
    if (!m_picture.isNull())
        p.drawPixmap(shift, picY + shift, m_picture);
    const int textX = pic.width() + 4;
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    p.drawText(QRect(textX + shift, shift, r.width() - textX, r.height()), Qt::AlignLeft | Qt::AlignVCenter,
               text());
}
