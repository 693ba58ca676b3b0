#include "ui/Prompts.h"

#include "base/ErrorReport.h"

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

void toErrorBox(const QString& text)
{
    prompts().errorBox(text);
}

} // namespace

Prompts& prompts()
{
    return g_prompts ? *g_prompts : g_fallback;
}

void setPrompts(Prompts* p)
{
    g_prompts = p;
    setErrorSink(p ? toErrorBox : nullptr);
}
