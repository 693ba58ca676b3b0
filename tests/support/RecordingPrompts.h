#pragma once

#include "ui/Prompts.h"

#include <QStringList>

// Stands for the operator in front of the boxes: records every error report
// and message, in order, and answers the key dialog at once.
class RecordingPrompts final : public Prompts {
public:
    QStringList errors; // error reports as shown; plain messages prefixed "message: "
    QString key;        // what the key dialog is given
    int keyAsked = 0;

    void errorBox(const QString& text) override { errors << text; }
    void messageBox(const QString& text) override { errors << QStringLiteral("message: ") + text; }
    QString askKey() override
    {
        ++keyAsked;
        return key;
    }
};
