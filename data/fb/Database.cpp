#include "data/fb/Database.h"

#include "data/fb/Statement.h"

#include "data/fb/ConnectionParams.h"
#include "data/fb/FbHandle.h"

#include "data/fb/DbError.h"
#include "data/fb/DbWorker.h"
#include "data/fb/FbClient.h"
#include "data/fb/FbStatus.h"
#include "data/fb/ServerAddress.h"

#include <firebird/Interface.h>

#include <QLocale>

#include <cerrno>
#include <condition_variable>
#include <memory>
#include <optional>
#include <thread>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace Firebird;

// One attach on a thread of its own, which only it waits on; whoever gives
// up on it leaves it to end by itself and let go of what it got.
struct Database::Attempt {
    QString name;
    QByteArray dpb;
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    bool abandoned = false;
    IAttachment* attachment = nullptr;
    qint64 id = 0;
    std::exception_ptr error;
};

namespace {

// The server's number of an attachment (MON$ATTACHMENT_ID); 0 when it does
// not say.
qint64 attachmentNumber(IAttachment* att)
{
    const unsigned char items[] = {isc_info_attachment_id, isc_info_end};
    unsigned char buffer[32] = {};
    FbStatus st;
    att->getInfo(&st.wrap, sizeof items, items, sizeof buffer, buffer);
    if (st.failed() || buffer[0] != isc_info_attachment_id)
        return 0;
    const int length = buffer[1] | (buffer[2] << 8);
    if (length < 1 || length > 8)
        return 0;
    qint64 id = 0;
    for (int i = length - 1; i >= 0; --i)
        id = (id << 8) | buffer[3 + i];
    return id;
}

} // namespace

Database::Database()
    : DatabaseName(QStringLiteral("C:\\SGBD\\FATURA.FDB")), Params{QStringLiteral("user_name=SYSDBA"),
                                                                   QStringLiteral("password=")}
{
    dbwork::registerAbort(this, [this](bool hard) { abortCall(hard); });
}

Database::~Database()
{
    try {
        // Work queued for this connection without waiting for it (the
        // watchdog's question) ends before the connection goes.
        dbwork::run([] {});
        Close();
    } catch (...) {
        // The program is ending; nothing is left to report to.
        takeAttachment(); // and let go of
    }
    try {
        dbwork::call([this] {
            dropKept();
            m_lostTransactions.clear();
            m_lostAttachments.clear();
        });
    } catch (...) {
    }
    dbwork::unregisterAbort(this);
    if (m_attempt) {
        const std::lock_guard<std::mutex> lock(m_attempt->m);
        m_attempt->abandoned = true;
    }
}

void Database::setParam(int index, const QString& line)
{
    if (index >= 0 && index < Params.size())
        Params[index] = line;
}

QByteArray Database::buildDpb() const
{
    ConnectionParams params;
    params.dialect = SQLDialect;
    for (const QString& line : Params) {
        const qsizetype eq = line.indexOf(u'=');
        const QString name = (eq < 0 ? line : line.left(eq)).trimmed().toLower();
        const QString value = eq < 0 ? QStringLiteral("") : line.mid(eq + 1);
        if (name == u"user_name" || name == u"user")
            params.user = value;
        else if (name == u"password")
            params.password = value;
        else if (name == u"sql_role_name")
            params.role = value;
        else if (name == u"lc_ctype")
            params.charset = value;
        else if (!name.isEmpty())
            throw AppError(QStringLiteral("Parâmetro de conexão desconhecido: %1").arg(name));
    }
    return params.dpb();
}

namespace {

std::atomic<int> g_attachesUnderWay{0};

constexpr int kProbeMs = 1500;

// A refusal or a name that does not resolve is left to the client, which
// says it in its own words; only a server that answers nothing is told here.
void probe(const QString& name)
{
    QString text;
    if (ServerAddress::parse(name).probe(kProbeMs, &text) == ServerAddress::Reach::Silent)
        throw DbError(text, {335544721L /* isc_network_error */});
}

} // namespace

int Database::attachesUnderWay()
{
    return g_attachesUnderWay.load();
}

void Database::Open()
{
    if (Connected())
        return;
    if (!m_unusable.isEmpty())
        throw AppError(m_unusable);
    const QByteArray dpb = buildDpb();
    try {
        dbwork::call([&] { attach(dpb); });
    } catch (const DbError& e) {
        if (m_attachContext.isEmpty())
            throw;
        throw DbError(m_attachContext + QLatin1Char('\n') + e.text(), e.codes());
    } catch (const AppError& e) {
        if (m_attachContext.isEmpty())
            throw;
        throw AppError(m_attachContext + QLatin1Char('\n') + e.text());
    }
    ++m_generation;
    std::function<void()> after;
    {
        const std::lock_guard<std::mutex> lock(m_afterConnectMutex);
        after = m_afterConnect;
    }
    if (after)
        after();
}

void Database::attach(const QByteArray& dpb)
{
    if (Connected())
        return;
    // Nothing asked before this attach is still to run with these.
    m_lostTransactions.clear();
    m_lostAttachments.clear();
    if (m_attempt && (m_attempt->name != DatabaseName || m_attempt->dpb != dpb)) {
        const std::lock_guard<std::mutex> lock(m_attempt->m);
        m_attempt->abandoned = true;
        m_attempt.reset();
    }
    // Work that waited behind a call the server left unanswered: the server
    // is not asked for a connection now, the next question of the watchdog
    // does that.
    if (dbwork::behindSilence())
        throw DbError(QStringLiteral("O servidor do banco de dados não respondeu em %1 segundos.")
                          .arg(dbwork::BoundMs / 1000),
                      {335544721L /* isc_network_error */, DbError::TimedOutCode});
    if (!m_attempt) {
        auto attempt = std::make_shared<Attempt>();
        attempt->name = DatabaseName;
        attempt->dpb = dpb;
        ++g_attachesUnderWay;
        std::thread([attempt] {
            IAttachment* att = nullptr;
            std::exception_ptr error;
            try {
                probe(attempt->name);
                FbStatus st;
                FbHandle<IProvider> provider(fbclient::master()->getDispatcher());
                // The file system's names are UTF-8, as the flag in the parameters says.
                att = provider->attachDatabase(
                    &st.wrap, attempt->name.toUtf8().constData(), unsigned(attempt->dpb.size()),
                    reinterpret_cast<const unsigned char*>(attempt->dpb.constData()));
                st.check(nullptr);
                attempt->id = attachmentNumber(att);
            } catch (...) {
                error = std::current_exception();
            }
            const std::lock_guard<std::mutex> lock(attempt->m);
            if (attempt->abandoned) {
                if (FbHandle<IAttachment> unwanted{att}) {
                    FbStatus st;
                    unwanted->detach(&st.wrap);
                    if (!st.failed())
                        unwanted.take(); // a detach that succeeds releases the interface
                }
            } else {
                attempt->attachment = att;
                attempt->error = error;
            }
            attempt->done = true;
            attempt->cv.notify_all();
            --g_attachesUnderWay;
        }).detach();
        m_attempt = std::move(attempt);
    }
    const std::shared_ptr<Attempt> attempt = m_attempt;
    std::unique_lock<std::mutex> lock(attempt->m);
    if (!attempt->cv.wait_for(lock, std::chrono::milliseconds(AttachBoundMs), [&] { return attempt->done; }))
        throw DbError(QStringLiteral("O servidor do banco de dados não respondeu em %1 segundos ao pedido de "
                                     "conexão com \"%2\".")
                          .arg(AttachBoundMs / 1000)
                          .arg(DatabaseName),
                      {335544721L /* isc_network_error */, DbError::TimedOutCode});
    m_attempt.reset();
    if (attempt->error)
        std::rethrow_exception(attempt->error);
    const std::lock_guard<std::mutex> handles(m_handleMutex);
    m_attachmentId = attempt->id;
    m_attachment = attempt->attachment;
}

void Database::abortCall(bool hard)
{
    FbHandle<IAttachment> att;
    {
        const std::lock_guard<std::mutex> lock(m_handleMutex);
        IAttachment* current = m_attachment.load();
        if (!current)
            return;
        current->addRef(); // kept alive while the call is cancelled
        att.reset(current);
    }
    // The client may throw from here when the connection is going away under
    // it at the same moment (a server killed): the call then ends by itself.
    try {
        FbStatus st;
        att->cancelOperation(&st.wrap, hard ? fb_cancel_abort : fb_cancel_raise);
    } catch (...) {
    }
}

FbHandle<IAttachment> Database::takeAttachment()
{
    const std::lock_guard<std::mutex> lock(m_handleMutex);
    return FbHandle<IAttachment>(m_attachment.exchange(nullptr));
}

void Database::Close()
{
    if (!Connected())
        return;
    // The end of the program or of a station's settings: a server that does
    // not answer is not waited for long.
    constexpr int kCloseBoundMs = 2000;
    dbwork::run(
        [this] {
            dropKept();
            if (DefaultTransaction && DefaultTransaction->Active()) {
                try {
                    DefaultTransaction->Commit();
                } catch (const DbError&) {
                    // A commit the server refuses is rolled back by the detach.
                    DefaultTransaction->forget();
                }
            }
            FbHandle<IAttachment> att = takeAttachment();
            if (!att)
                return; // the commit found the attachment gone
            FbStatus st;
            att->detach(&st.wrap);
            if (!st.failed())
                att.take(); // a detach that succeeds releases the interface
        },
        kCloseBoundMs);
}

IAttachment* Database::attachment()
{
    Open();
    return m_attachment.load();
}

void Database::ping()
{
    if (!Connected())
        return;
    dbwork::call([this] {
        IAttachment* att = m_attachment.load();
        if (!att)
            return;
        FbStatus st;
        att->ping(&st.wrap);
        st.check(this);
    });
}

void Database::connectionLost()
{
    FbHandle<ITransaction> tr = DefaultTransaction ? DefaultTransaction->take() : FbHandle<ITransaction>();
    std::shared_ptr<Transaction> kept;
    {
        const std::lock_guard<std::mutex> lock(m_keptMutex);
        kept = std::move(m_keptTransaction);
    }
    if (FbHandle<ITransaction> h = kept ? kept->take() : FbHandle<ITransaction>())
        dbwork::call([&] { m_lostTransactions.push_back(std::move(h)); });
    FbHandle<IAttachment> att = takeAttachment();
    if (tr || att)
        dbwork::call([&] {
            if (tr)
                m_lostTransactions.push_back(std::move(tr));
            if (att)
                m_lostAttachments.push_back(std::move(att));
        });
}

Statement* Database::keptStatement(ITransaction* tr, const QString& sql)
{
    if (m_keptGeneration != generation())
        dropKept();
    std::unique_ptr<Statement>& kept = m_keptStatements[sql];
    if (!kept) {
        try {
            kept = std::make_unique<Statement>(this, tr, sql);
        } catch (...) {
            m_keptStatements.erase(sql);
            throw;
        }
        m_keptGeneration = generation();
        ++m_keptPreparations;
    }
    return kept.get();
}

void Database::dropKept()
{
    const bool live = Connected() && m_keptGeneration == generation();
    for (auto& [sql, st] : m_keptStatements) {
        if (!live)
            st->abandon();
        try {
            st.reset();
        } catch (...) {
        }
    }
    m_keptStatements.clear();
    m_keptGeneration = generation();
    std::shared_ptr<Transaction> tr;
    {
        const std::lock_guard<std::mutex> lock(m_keptMutex);
        tr = std::move(m_keptTransaction);
        m_keptAnswers.clear();
    }
    if (tr && tr->Active()) {
        try {
            if (live && tr->startedIn() == generation())
                tr->Rollback();
        } catch (...) {
        }
        tr->forget();
    }
}

std::shared_ptr<Transaction> Database::takeKeptTransaction()
{
    std::shared_ptr<Transaction> tr;
    {
        const std::lock_guard<std::mutex> lock(m_keptMutex);
        tr = std::move(m_keptTransaction);
    }
    return tr ? tr : std::make_shared<Transaction>(this);
}

void Database::keepTransaction(std::shared_ptr<Transaction> tr)
{
    if (!tr || !tr->Active() || !Connected() || tr->startedIn() != generation())
        return;
    const std::lock_guard<std::mutex> lock(m_keptMutex);
    if (!m_keptTransaction)
        m_keptTransaction = std::move(tr);
}

void Database::keepAnswer(const QString& key, const QVariant& value, quint64 generation)
{
    const std::lock_guard<std::mutex> lock(m_keptMutex);
    m_keptAnswers[key] = {generation, value};
}

QVariant Database::keptAnswer(const QString& key) const
{
    const std::lock_guard<std::mutex> lock(m_keptMutex);
    const auto it = m_keptAnswers.find(key);
    if (it == m_keptAnswers.end() || it->second.first != generation())
        return QVariant();
    return it->second.second;
}

// ---------------------------------------------------------------------------

Transaction::Transaction(Database* db) : DefaultDatabase(db) {}

Transaction::~Transaction()
{
    forget();
}

void Transaction::forget()
{
    if (FbHandle<ITransaction> tr{m_handle.exchange(nullptr)})
        dbwork::call([&tr] { tr.reset(); });
}

void Transaction::StartTransaction()
{
    if (m_handle)
        throw AppError(QStringLiteral("A transação já está ativa"));
    IAttachment* att = DefaultDatabase->attachment();
    dbwork::call([&] {
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version,
                                            isc_tpb_nowait};
        FbStatus st;
        ITransaction* tr = att->startTransaction(&st.wrap, sizeof tpb, tpb);
        st.check(DefaultDatabase);
        m_startedIn = DefaultDatabase->generation();
        m_handle = tr;
    });
}

ITransaction* Transaction::handle()
{
    if (!DefaultDatabase->Connected())
        forget();
    if (!m_handle)
        StartTransaction();
    return m_handle;
}

void Transaction::CommitRetaining()
{
    if (!m_handle)
        throw AppError(QStringLiteral("A transação não está ativa"));
    dbwork::call([this] {
        FbStatus st;
        m_handle.load()->commitRetaining(&st.wrap);
        st.check(DefaultDatabase);
    });
}

void Transaction::Commit()
{
    if (!m_handle)
        return;
    dbwork::call([this] {
        FbStatus st;
        m_handle.load()->commit(&st.wrap);
        st.check(DefaultDatabase);
        m_handle = nullptr; // a successful commit releases the interface
    });
}

void Transaction::RollbackRetaining()
{
    if (!m_handle)
        throw AppError(QStringLiteral("A transação não está ativa"));
    dbwork::call([this] {
        FbStatus st;
        m_handle.load()->rollbackRetaining(&st.wrap);
        st.check(DefaultDatabase);
    });
}

void Transaction::Rollback()
{
    if (!m_handle)
        return;
    dbwork::call([this] {
        FbStatus st;
        m_handle.load()->rollback(&st.wrap);
        st.check(DefaultDatabase);
        m_handle = nullptr;
    });
}
