#pragma once

#include <QAbstractButton>
#include <QFrame>

// A panel with the bevels of the classic toolkit: an outer and an inner
// bevel, each raised, lowered or absent, drawn 1 px wide.
class BevelPanel : public QFrame {
    Q_OBJECT
public:
    enum class Bevel { None, Raised, Lowered };
    BevelPanel(Bevel outer, Bevel inner, QWidget* parent = nullptr);

    // Width of the bevels: children placed at the inside start there.
    int bevelWidth() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    Bevel m_outer;
    Bevel m_inner;
};

// A flat push button: no border until the mouse is over it, raised while
// hovered, lowered while pressed; picture at its left edge, the caption 4 px
// to its right, both centred vertically. It never takes the keyboard focus.
class FlatButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit FlatButton(QWidget* parent = nullptr);
    void setPicture(const QPixmap& p);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;

private:
    QPixmap m_picture;
    bool m_hover = false;
};
