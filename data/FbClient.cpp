/*
 * Loads the Firebird client library at run time and turns its status vectors into DbError
 * exceptions. master() tries the names from libraryNames() in order and keeps the first interface
 * it gets in g_master, which later calls reuse. Error texts go through util(), and so through the
 * same loaded library. The codes gathered by fromStatus() are what connectionLost() and
 * lockConflict() look at.
 */
#include "FbClient.h"

#include "Cp1252.h"
#include "DbError.h"

#include <firebird/Interface.h>

#include <QStringList>

#include <cstring>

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

// Takes effect only before the first successful master(), as g_master is not looked up again. An
// empty list brings back the default names.
void setLibraryNames(const QStringList& names)
{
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
            reasons << QString::fromLocal8Bit(dlerror());
            continue;
        }
        auto get = reinterpret_cast<GetMaster>(dlsym(handle, "fb_get_master_interface"));
        if (!get) {
            reasons << QStringLiteral("%1: fb_get_master_interface não encontrada").arg(name);
            dlclose(handle);
            continue;
        }
        // The library stays open from here on, because g_master points into it. When no name works
        // g_master remains null, so a later call tries them all again.
        g_master = get();
        return g_master;
    }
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

// Tells another transaction's hold on a row from a real failure; CallClaim turns it into a refusal
// instead of an error.
bool DbError::lockConflict() const
{
    return has(335544336L) /* isc_deadlock */ || has(335544451L) /* isc_update_conflict */ ||
           has(335544345L) /* isc_lock_conflict */;
}

DbError DbError::fromStatus(Firebird::IStatus* status, const QString& context)
{
    QList<long> codes;
    // The vector is a run of kinds, each followed by its arguments: one word for most, two (length
    // and pointer) for isc_arg_cstring. For gds 335544336, cstring 5 and a pointer, end, the loop
    // keeps 335544336 and skips both string words. Skipping only one would read the pointer as a
    // kind.
    const intptr_t* v = status->getErrors();
    while (v && *v != isc_arg_end) {
        const intptr_t kind = *v++;
        if (kind == isc_arg_gds)
            codes << long(*v++);
        else if (kind == isc_arg_cstring)
            v += 2;
        else
            ++v;
    }
    char buffer[2048];
    fbclient::util()->formatStatus(buffer, sizeof buffer, status);
    // Names and values in the messages come as the connection's 8-bit text,
    // which without a character set is the stations' code page.
    QString text = cp1252::decode(QByteArrayView(buffer, qsizetype(std::strlen(buffer)))).trimmed();
    // Follow-up lines arrive with a leading dash: "a\n-b" becomes "a\nb".
    text.replace(QStringLiteral("\n-"), QStringLiteral("\n"));
    if (!context.isEmpty())
        text = context + QStringLiteral(":\n") + text;
    return DbError(text, codes);
}

void DbError::check(Firebird::IStatus* status, const QString& context)
{
    // Only errors throw; a status that carries nothing but warnings passes as success.
    if (status->getState() & Firebird::IStatus::STATE_ERRORS)
        throw fromStatus(status, context);
}
