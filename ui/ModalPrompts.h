#pragma once

#include "ui/Prompts.h"

// The prompts of the running program: modal boxes on the screen.
class ModalPrompts final : public Prompts {
public:
    void errorBox(const QString& text) override;
    void messageBox(const QString& text) override;
    QString askKey() override;
    bool confirmBox(const QString& text) override;
};
