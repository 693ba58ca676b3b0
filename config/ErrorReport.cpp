#include "ErrorReport.h"

#include "Prompts.h"

#include <QSet>

#include <cstdio>
#include <mutex>

namespace {

class StderrPrompts final : public Prompts {
public:
    void errorBox(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    void messageBox(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    QString askKey() override { return {}; }
};

StderrPrompts g_fallback;
Prompts* g_prompts = nullptr;

std::mutex g_onceMutex;
QSet<QString> g_once;     // texts said once only
QSet<QString> g_onceSaid; // those of them said already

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
    const QString text = errorText(e);
    {
        const std::lock_guard lock(g_onceMutex);
        if (g_once.contains(text)) {
            if (g_onceSaid.contains(text))
                return;
            g_onceSaid.insert(text);
        }
    }
    prompts().errorBox(reportText(text));
}

void reportOnce(const QString& errorText)
{
    const std::lock_guard lock(g_onceMutex);
    g_once.insert(errorText);
}
