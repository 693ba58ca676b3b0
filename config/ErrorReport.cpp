/*
 * Turns an exception into operator text and shows it through the installed Prompts object, or on
 * standard error while none is set. The installed object is not owned here and must stay alive
 * until it is replaced.
 */
#include "ErrorReport.h"

#include "Prompts.h"

#include <cstdio>

namespace {

class StderrPrompts final : public Prompts {
public:
    void errorBox(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void messageBox(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    QString askKey() override { return {}; }
};

StderrPrompts g_fallback;
Prompts* g_prompts = nullptr;

} // namespace

Prompts& prompts()
{
    return g_prompts ? *g_prompts : g_fallback;
}

void setPrompts(Prompts* p)
{
    g_prompts = p;
}

QString reportText(const QString& errorText)
{
    // Letters and digits lie above '.', so "Falha" becomes "Falha."; '!' and ')' lie below it and
    // stay last.
    if (!errorText.isEmpty() && errorText.back().unicode() > u'.')
        return errorText + u'.';
    return errorText;
}

QString errorText(const std::exception& e)
{
    const auto* app = dynamic_cast<const AppError*>(&e);
    return app ? app->text() : QString::fromLocal8Bit(e.what());
}

void reportError(const std::exception& e)
{
    prompts().errorBox(reportText(errorText(e)));
}
