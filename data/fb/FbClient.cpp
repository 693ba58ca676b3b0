#include "data/fb/FbClient.h"

#include "base/Cp1252.h"
#include "data/fb/DbError.h"

#include <firebird/Interface.h>

#include <QStringDecoder>
#include <QStringList>

#include <cstring>
#include <deque>
#include <vector>

#include <dlfcn.h>

namespace fbclient {
namespace {

using GetMaster = Firebird::IMaster* (*)();

QStringList g_names;
Firebird::IMaster* g_master = nullptr;

} // namespace

QStringList libraryNames()
{
    if (!g_names.isEmpty())
        return g_names;
    return {QStringLiteral("libfbclient.so.2"), QStringLiteral("libfbclient.so")};
}

void setLibraryNames(const QStringList& names)
{
    // Has no effect once master() has succeeded, since the kept interface is returned before the
    // names are looked at.
    g_names = names;
}

bool loaded()
{
    return g_master != nullptr;
}

Firebird::IMaster* master()
{
    if (g_master)
        return g_master;
    QStringList reasons;
    for (const QString& name : libraryNames()) {
        void* handle = dlopen(name.toLocal8Bit().constData(), RTLD_NOW | RTLD_GLOBAL);
        if (!handle) {
            // dlerror() describes the latest failure only, so it is read before the next name is
            // tried.
            reasons << QString::fromLocal8Bit(dlerror());
            continue;
        }
        auto get = reinterpret_cast<GetMaster>(dlsym(handle, "fb_get_master_interface"));
        if (!get) {
            reasons << QStringLiteral("%1: fb_get_master_interface não encontrada").arg(name);
            dlclose(handle);
            continue;
        }
        // The handle stays open on purpose: the interface points into the library's code.
        g_master = get();
        return g_master;
    }
    // Nothing is kept on failure, so a later call tries every name again.
    throw AppError(QStringLiteral("Não foi possível carregar a biblioteca cliente do Firebird (%1): %2")
                       .arg(libraryNames().join(QStringLiteral(", ")), reasons.join(QStringLiteral("; "))));
}

Firebird::IUtil* util()
{
    return master()->getUtilInterface();
}

} // namespace fbclient

// ---------------------------------------------------------------------------

bool DbError::connectionLost() const
{
    // Work given up at its bound counts as a lost connection, whatever codes came with it.
    if (timedOut())
        return true;
    static constexpr long kLost[] = {
        335544721L, // isc_network_error
        335544726L, // isc_net_read_err
        335544727L, // isc_net_write_err
        335544741L, // isc_lost_db_connection
        335544648L, // isc_conn_lost
        335544528L, // isc_shutdown
        335544856L, // isc_att_shutdown
        335545069L, // isc_att_shut_killed
        335545070L, // isc_att_shut_idle
        335545071L, // isc_att_shut_db_down
        335545072L, // isc_att_shut_engine
        335544324L, // isc_bad_db_handle
    };
    for (long c : kLost)
        if (has(c))
            return true;
    return false;
}

bool DbError::lockConflict() const
{
    return has(335544336L) /* isc_deadlock */ || has(335544451L) /* isc_update_conflict */ ||
           has(335544345L) /* isc_lock_conflict */;
}

namespace {

// A name or value of a server message. Without a character set the
// connection's text is the stations' 8-bit code page; file names alone are
// UTF-8, as the connection parameters ask for them. Text that is not valid
// UTF-8 is the code page's.
QByteArray argumentText(QByteArrayView bytes)
{
    // Stateless makes a sequence cut off at the end an error too, instead of being held for more
    // input. A lone byte E9 fails here and goes to the code page; C3 A9 passes as UTF-8.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = utf8.decode(bytes);
    return (utf8.hasError() ? cp1252::decode(bytes) : text).toUtf8();
}

} // namespace

DbError DbError::fromStatus(Firebird::IStatus* status, const QString& context)
{
    QList<long> codes;
    int systemError = 0;
    // The status with every text argument in UTF-8, formatted as a whole.
    std::vector<intptr_t> vector;
    std::deque<QByteArray> texts; // where the vector's pointers lead
    const intptr_t* v = status->getErrors();
    while (v && *v != isc_arg_end) {
        const intptr_t kind = *v++;
        switch (kind) {
        case isc_arg_gds:
            codes << long(*v);
            vector.insert(vector.end(), {kind, *v++});
            break;
        case isc_arg_string:
        case isc_arg_interpreted:
        case isc_arg_sql_state: {
            const char* text = reinterpret_cast<const char*>(*v++);
            texts.push_back(
                argumentText(text ? QByteArrayView(text, qsizetype(std::strlen(text))) : QByteArrayView()));
            vector.insert(vector.end(), {kind, reinterpret_cast<intptr_t>(texts.back().constData())});
            break;
        }
        case isc_arg_cstring: {
            const auto length = qsizetype(*v++);
            const char* text = reinterpret_cast<const char*>(*v++);
            texts.push_back(argumentText(QByteArrayView(text, text ? length : 0)));
            vector.insert(vector.end(),
                          {intptr_t(isc_arg_string), reinterpret_cast<intptr_t>(texts.back().constData())});
            break;
        }
        case isc_arg_unix:
            systemError = int(*v);
            vector.insert(vector.end(), {kind, *v++});
            break;
        default:
            vector.insert(vector.end(), {kind, *v++});
        }
    }
    vector.push_back(isc_arg_end);
    char buffer[2048];
    Firebird::IStatus* utf8 = fbclient::master()->getStatus();
    utf8->setErrors(vector.data());
    fbclient::util()->formatStatus(buffer, sizeof buffer, utf8);
    utf8->dispose();
    QString text = QString::fromUtf8(buffer).trimmed();
    text.replace(QStringLiteral("\n-"), QStringLiteral("\n"));
    if (!context.isEmpty())
        text = context + QStringLiteral(":\n") + text;
    return DbError(text, codes, systemError);
}

void DbError::check(Firebird::IStatus* status, const QString& context)
{
    // A status holding only warnings does not throw.
    if (status->getState() & Firebird::IStatus::STATE_ERRORS)
        throw fromStatus(status, context);
}
