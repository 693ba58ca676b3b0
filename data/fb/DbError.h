#pragma once

#include "base/ErrorReport.h"

#include <QList>

namespace Firebird {
class IStatus;
}

// An error reported by the database client or server, with its status codes
// so callers can tell a lock conflict or a lost connection from the text-free
// codes instead of the wording.
class DbError : public AppError {
public:
    DbError(const QString& text, QList<long> codes, int systemError = 0)
        : AppError(text), m_codes(std::move(codes)), m_systemError(systemError)
    {
    }

    // Not a server's code: work given up after waiting too long on the server
    // (the attachment was abandoned to free the thread that waited).
    static constexpr long TimedOutCode = -1000001L;

    const QList<long>& codes() const noexcept { return m_codes; }
    bool timedOut() const { return has(TimedOutCode); }
    bool has(long code) const { return m_codes.contains(code); }
    // The operating system's error number the server met (a file that exists
    // or is missing, a permission), 0 when it gave none.
    int systemError() const noexcept { return m_systemError; }
    // The attachment is gone (server stopped, network broken, shut down).
    bool connectionLost() const;
    // Another transaction holds the row (update conflict, deadlock).
    bool lockConflict() const;

    // Throws a DbError for a status that holds an error; `context` is added
    // in front of the client's text.
    static void check(Firebird::IStatus* status, const QString& context = QString());
    static DbError fromStatus(Firebird::IStatus* status, const QString& context = QString());

private:
    QList<long> m_codes;
    int m_systemError = 0;
};
