#pragma once

#include "ui/Prompts.h"

#include <QStringList>

#include <functional>

// Stands for the operator in front of the boxes: records every error report
// and message, in order, and answers the key dialog at once.
class RecordingPrompts final : public Prompts {
public:
    QStringList errors; // error reports as shown; plain messages prefixed "message: "
    // Every box in the order it came: "error: …" or "message: …".
    QStringList log;
    // Told of each box as it comes up, for what was true at that moment.
    std::function<void()> shown;
    QString key; // what the key dialog is given
    int keyAsked = 0;

    void errorBox(const QString& text) override
    {
        errors << text;
        note(QStringLiteral("error: ") + text);
    }
    void messageBox(const QString& text) override
    {
        errors << QStringLiteral("message: ") + text;
        note(QStringLiteral("message: ") + text);
    }
    QString askKey() override
    {
        ++keyAsked;
        return key;
    }

private:
    void note(const QString& text)
    {
        log << text;
        if (shown)
            shown();
    }
};
