#pragma once

#include <QObject>

class QWidget;

// One press of a physical key, however its repeats reach the program.
//
// A key held down repeats. The X server sends each repeat as a release and a
// press with the same timestamp, or (with XKB's detectable auto-repeat) as
// presses with no release between them; Qt marks such a pair as a repeat
// only when both are already queued as it reads the release, which fails on
// a busy machine. Receptions map foot pedals and call buttons to this key,
// and each repeat taken for a press would call the next ticket. So a press
// counts only after a release of the key that is no repeat's: one not
// followed by a press at the same moment.
class CallKey : public QObject {
    Q_OBJECT
public:
    // `window`: where a press counts (its focus widget, no box over it).
    CallKey(QWidget* window, int key);
    ~CallKey() override;

    // A release followed by a press this close (in the event timestamps'
    // milliseconds) is a repeat: the X server stamps both with one time,
    // and no hand or pedal releases and presses again within it.
    static constexpr unsigned long RepeatGapMs = 10;

signals:
    void pressed();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QWidget* m_window;
    int m_key;
    bool m_down = false;            // a press was taken, and no true release came since
    bool m_released = false;        // a release came since the last press
    unsigned long m_releasedAt = 0; // its timestamp (0: the platform gives none)
};
