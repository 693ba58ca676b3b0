#pragma once

#include <QString>

// Everything that stops a person and waits for an answer goes through here:
// the program installs the modal boxes, tests install something that records
// and answers without a screen.
class Prompts {
public:
    virtual ~Prompts() = default;

    // The application's error report: error icon, OK, the application's title.
    virtual void errorBox(const QString& text) = 0;
    // A plain message with an OK button (the call panel's busy message).
    virtual void messageBox(const QString& text) = 0;
    // The key dialog; whatever its field holds when it closes, however closed.
    virtual QString askKey() = 0;
    // A question with OK and Cancel; true for OK. Unanswered: Cancel.
    virtual bool confirmBox(const QString& text)
    {
        (void)text;
        return false;
    }
};

// The prompts in force. Until the program installs its own, the reports go to
// standard error and the key asked for is empty. Installing prompts makes
// them the error report's sink too, so that the layers below, which know no
// window, report through them.
Prompts& prompts();
// Does not take ownership; nullptr restores the fallback.
void setPrompts(Prompts* p);
