#include "base/ErrorReport.h"

#include <QSet>

#include <cstdio>
#include <mutex>

namespace {

void toStderr(const QString& text)
{
    std::fprintf(stderr, "%s\n", qPrintable(text));
}

ErrorSink g_sink = nullptr;

std::mutex g_onceMutex;
QSet<QString> g_once;     // texts said once only
QSet<QString> g_onceSaid; // those of them said already

} // namespace

void setErrorSink(ErrorSink sink)
{
    g_sink = sink;
}

QString reportText(const QString& errorText)
{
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
    (g_sink ? g_sink : toStderr)(reportText(text));
}

void reportOnce(const QString& errorText)
{
    const std::lock_guard lock(g_onceMutex);
    g_once.insert(errorText);
}
