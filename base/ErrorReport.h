#pragma once

#include <QString>

#include <exception>
#include <stdexcept>
#include <utility>

// An error that carries the text the operator reads.
class AppError : public std::runtime_error {
public:
    explicit AppError(const QString& text) : std::runtime_error(text.toStdString()), m_text(text) {}
    const QString& text() const noexcept { return m_text; }

private:
    QString m_text;
};

// The text of an error report: a full stop is added when the last character's
// code is above that of the full stop.
QString reportText(const QString& errorText);

// The text of an error, for a report that adds its own words in front.
QString errorText(const std::exception& e);

// Shows the error as the application's error report, through the sink the
// program installs (its error box, a test's record); standard error until
// it installs one.
void reportError(const std::exception& e);

using ErrorSink = void (*)(const QString& reportText);
// nullptr restores standard error.
void setErrorSink(ErrorSink sink);

// From here on, an error of exactly this text is reported the first time
// only. For a fault of the station's own files that nothing short of a new
// login and start mends: the data module's attach and every list the window
// opens would each say it again, box after box.
void reportOnce(const QString& errorText);

// Every event handler runs inside this: an error ends the event, is reported,
// and the program goes on with the next event. Returns whether `f` completed.
template <class F> bool guarded(F&& f)
{
    try {
        std::forward<F>(f)();
        return true;
    } catch (const std::exception& e) {
        reportError(e);
    } catch (...) {
        reportError(AppError(QStringLiteral("Erro desconhecido")));
    }
    return false;
}
