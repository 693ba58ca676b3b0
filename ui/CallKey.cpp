#include "ui/CallKey.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

CallKey::CallKey(QWidget* window, int key) : QObject(window), m_window(window), m_key(key)
{
    // Every key event of the program, so that a release reaching a box or
    // another window of it still counts.
    qApp->installEventFilter(this);
}

CallKey::~CallKey()
{
    qApp->removeEventFilter(this);
}

bool CallKey::eventFilter(QObject* o, QEvent* e)
{
    switch (e->type()) {
    case QEvent::ApplicationDeactivate:
        // The release may go to another program.
        m_down = false;
        return false;
    case QEvent::KeyRelease: {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() != m_key || k->isAutoRepeat() || !o->isWidgetType())
            return false;
        m_down = false;
        m_released = true;
        m_releasedAt = k->timestamp();
        return false;
    }
    case QEvent::KeyPress:
        break;
    default:
        return false;
    }
    auto* k = static_cast<QKeyEvent*>(e);
    // Each key event passes here for the window's surface, then for each
    // widget it reaches; only the widgets count.
    if (k->key() != m_key || k->modifiers() != Qt::NoModifier || !o->isWidgetType())
        return false;
    // A press too close to the last release: both are one repeat.
    const bool sameMoment =
        m_released && m_releasedAt != 0 && k->timestamp() != 0 && k->timestamp() - m_releasedAt < RepeatGapMs;
    const bool counts = !k->isAutoRepeat() && !m_down && !sameMoment;
    // Held down wherever it was pressed: a box closed over a held key does
    // not turn its repeats into a press.
    m_down = true;
    m_released = false;
    auto* w = static_cast<QWidget*>(o);
    if (w->window() != m_window || QApplication::activeModalWidget() || QApplication::activePopupWidget())
        return false;
    if (counts)
        emit pressed();
    return true;
}
