/*
 * Keeps one Firebird attachment and runs transactions on it, both made on demand.
 * Transaction::handle() starts a transaction when none is active; that asks
 * Database::attachment(), which opens the connection with the block built from Params. A new
 * attachment or transaction is stored only after its status was checked, so a failed start leaves
 * nothing half set. DefaultTransaction shares the connection's fate: Close() commits it,
 * connectionLost() drops it.
 */
#include "Database.h"

#include "DbError.h"
#include "FbStatus.h"
#include "FbClient.h"

#include <firebird/Interface.h>

#include <memory>

using namespace Firebird;

namespace {


} // namespace

// The order matters: callers replace these lines by position through setParam, 0 being the user
// name and 1 the password.
Database::Database()
    : DatabaseName(QStringLiteral("C:\\SGBD\\FATURA.FDB")),
      Params{QStringLiteral("user_name=SYSDBA"), QStringLiteral("password=")}
{
}

Database::~Database()
{
    try {
        Close();
    } catch (...) {
        // The program is ending; nothing is left to report to.
    }
}

void Database::setParam(int index, const QString& line)
{
    if (index >= 0 && index < Params.size())
        Params[index] = line;
}

QByteArray Database::buildDpb() const
{
    FbStatus st;
    IXpbBuilder* dpb = fbclient::util()->getXpbBuilder(&st.wrap, IXpbBuilder::DPB, nullptr, 0);
    st.check(nullptr);
    const std::unique_ptr<IXpbBuilder, void (*)(IXpbBuilder*)> owner(dpb, [](IXpbBuilder* b) { b->dispose(); });
    for (const QString& line : Params) {
        // Only the first = separates, so "password=a=b" gives the value a=b. The name is trimmed
        // and lowercased, the value kept as written.
        const qsizetype eq = line.indexOf(u'=');
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
        // Firebird 3 takes the strings of the connection parameters as UTF-8
        // when told so; in the 8-bit code page it refuses every accented
        // letter of a user name or password.
        const QByteArray value = (eq < 0 ? QString() : line.mid(eq + 1)).toUtf8();
        unsigned char tag = 0;
        if (name == u"user_name" || name == u"user")
            tag = isc_dpb_user_name;
        else if (name == u"password")
            tag = isc_dpb_password;
        else if (name == u"sql_role_name")
            tag = isc_dpb_sql_role_name;
        else if (name == u"lc_ctype")
            tag = isc_dpb_lc_ctype;
        else if (name.isEmpty())
            continue;
        else
            throw AppError(QStringLiteral("Parâmetro de conexão desconhecido: %1").arg(name));
        dpb->insertString(&st.wrap, tag, value.constData());
    }
    dpb->insertInt(&st.wrap, isc_dpb_sql_dialect, SQLDialect);
    dpb->insertTag(&st.wrap, isc_dpb_utf8_filename);
    st.check(nullptr);
    // The buffer belongs to the builder, which owner disposes of on return, so the bytes are
    // copied out first.
    return QByteArray(reinterpret_cast<const char*>(dpb->getBuffer(&st.wrap)), int(dpb->getBufferLength(&st.wrap)));
}

void Database::Open()
{
    if (m_attachment)
        return;
    if (!m_unusable.isEmpty())
        throw AppError(m_unusable);
    const QByteArray dpb = buildDpb();
    FbStatus st;
    IProvider* provider = fbclient::master()->getDispatcher();
    // The file system's names are UTF-8, as the flag in the parameters says.
    IAttachment* att = provider->attachDatabase(&st.wrap, DatabaseName.toUtf8().constData(),
                                                unsigned(dpb.size()),
                                                reinterpret_cast<const unsigned char*>(dpb.constData()));
    // Given back before the check, because a refused attach throws there. m_attachment is then
    // still null and the next Open() tries again.
    provider->release();
    st.check(nullptr);
    m_attachment = att;
    ++m_generation;
    // Runs with m_attachment already set, so a callback that asks for the attachment gets this one
    // instead of opening another.
    if (AfterConnect)
        AfterConnect();
}

void Database::Close()
{
    if (!m_attachment)
        return;
    if (DefaultTransaction && DefaultTransaction->Active()) {
        try {
            DefaultTransaction->Commit();
        } catch (const DbError&) {
            // A commit the server refuses is rolled back by the detach.
            DefaultTransaction->forget();
        }
    }
    if (!m_attachment)
        return; // the commit found the attachment gone
    FbStatus st;
    m_attachment->detach(&st.wrap);
    // A successful detach releases the interface itself; only after a failed one is the reference
    // still ours to give back.
    if (st.failed())
        m_attachment->release();
    m_attachment = nullptr;
}

IAttachment* Database::attachment()
{
    Open();
    return m_attachment;
}

void Database::ping()
{
    if (!m_attachment)
        return;
    FbStatus st;
    m_attachment->ping(&st.wrap);
    st.check(this);
}

// Lets go of the handles without asking the server anything. With m_attachment null, the next use
// opens a new connection.
void Database::connectionLost()
{
    if (DefaultTransaction)
        DefaultTransaction->forget();
    if (m_attachment) {
        m_attachment->release();
        m_attachment = nullptr;
    }
}

// ---------------------------------------------------------------------------

Transaction::Transaction(Database* db) : DefaultDatabase(db) {}

Transaction::~Transaction()
{
    forget();
}

void Transaction::forget()
{
    if (m_handle) {
        m_handle->release();
        m_handle = nullptr;
    }
}

void Transaction::StartTransaction()
{
    if (m_handle)
        throw AppError(QStringLiteral("A transação já está ativa"));
    IAttachment* att = DefaultDatabase->attachment();
    // Read committed with rec_version reads the last committed row even while another transaction
    // is changing it. With nowait, writing a row someone else holds fails at once instead of
    // blocking, which CallClaim relies on to answer BeingCalled.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version,
                                        isc_tpb_nowait};
    FbStatus st;
    ITransaction* tr = att->startTransaction(&st.wrap, sizeof tpb, tpb);
    st.check(DefaultDatabase);
    m_handle = tr;
}

ITransaction* Transaction::handle()
{
    // A handle from a lost connection is of no more use, and StartTransaction() refuses to run
    // while one is set. Dropping it lets the start below connect again.
    if (!DefaultDatabase->Connected())
        forget();
    if (!m_handle)
        StartTransaction();
    return m_handle;
}

void Transaction::CommitRetaining()
{
    // Throws without an active transaction, where Commit() simply returns. m_handle stays set
    // afterwards, since the transaction goes on.
    if (!m_handle)
        throw AppError(QStringLiteral("A transação não está ativa"));
    FbStatus st;
    m_handle->commitRetaining(&st.wrap);
    st.check(DefaultDatabase);
}

void Transaction::Commit()
{
    if (!m_handle)
        return;
    FbStatus st;
    m_handle->commit(&st.wrap);
    // A refused commit throws here with m_handle still set. The caller has to follow with
    // Rollback() or forget(), as Close() and CallClaim do.
    st.check(DefaultDatabase);
    m_handle = nullptr; // a successful commit releases the interface
}

void Transaction::Rollback()
{
    if (!m_handle)
        return;
    FbStatus st;
    m_handle->rollback(&st.wrap);
    st.check(DefaultDatabase);
    m_handle = nullptr;
}
