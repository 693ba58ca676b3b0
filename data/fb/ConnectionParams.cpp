#include "data/fb/ConnectionParams.h"

#include "data/fb/FbClient.h"
#include "data/fb/FbHandle.h"
#include "data/fb/FbStatus.h"

#include <firebird/Interface.h>

using namespace Firebird;

QByteArray ConnectionParams::dpb() const
{
    FbStatus st;
    FbHandle<IXpbBuilder> b(fbclient::util()->getXpbBuilder(&st.wrap, IXpbBuilder::DPB, nullptr, 0));
    st.check(nullptr);
    // Firebird 3 takes the strings of the connection parameters as UTF-8
    // when told so; in the 8-bit code page it refuses every accented letter
    // of a user name or password.
    const std::pair<unsigned char, const QString*> strings[] = {{isc_dpb_user_name, &user},
                                                                {isc_dpb_password, &password},
                                                                {isc_dpb_sql_role_name, &role},
                                                                {isc_dpb_lc_ctype, &charset}};
    for (const auto& [tag, value] : strings)
        if (!value->isNull())
            b->insertString(&st.wrap, tag, value->toUtf8().constData());
    if (dialect > 0)
        b->insertInt(&st.wrap, isc_dpb_sql_dialect, dialect);
    if (pageSize > 0)
        b->insertInt(&st.wrap, isc_dpb_page_size, pageSize);
    // True sends nothing instead of 1, so the setting is then left to the server or the existing
    // database.
    if (!forcedWrites)
        b->insertInt(&st.wrap, isc_dpb_force_write, 0);
    // The tag also covers the file name passed beside the block, so callers must encode that name
    // with toUtf8() as well.
    b->insertTag(&st.wrap, isc_dpb_utf8_filename);
    st.check(nullptr);
    // The bytes are copied because the buffer belongs to the builder, which is released on return.
    return QByteArray(reinterpret_cast<const char*>(b->getBuffer(&st.wrap)),
                      int(b->getBufferLength(&st.wrap)));
}

void createDatabaseFile(const QString& name, const ConnectionParams& params)
{
    const QByteArray dpb = params.dpb();
    FbStatus st;
    FbHandle<IProvider> provider(fbclient::master()->getDispatcher());
    FbHandle<IAttachment> att(
        provider->createDatabase(&st.wrap, name.toUtf8().constData(), unsigned(dpb.size()),
                                 reinterpret_cast<const unsigned char*>(dpb.constData())));
    st.check(nullptr, QStringLiteral("Criando %1").arg(name));
    att->detach(&st.wrap);
    if (!st.failed())
        att.take(); // a detach that succeeds releases the interface
}

void dropDatabaseFile(const QString& name, const ConnectionParams& params)
{
    const QByteArray dpb = params.dpb();
    FbStatus st;
    FbHandle<IProvider> provider(fbclient::master()->getDispatcher());
    FbHandle<IAttachment> att(
        provider->attachDatabase(&st.wrap, name.toUtf8().constData(), unsigned(dpb.size()),
                                 reinterpret_cast<const unsigned char*>(dpb.constData())));
    st.check(nullptr);
    // Dropping works through a live attachment, so the file must first open with these parameters.
    // Success also releases the interface, hence the take() below; after a failure the handle
    // still owns it when the status is checked.
    att->dropDatabase(&st.wrap);
    if (!st.failed())
        att.take();
    st.check(nullptr);
}
