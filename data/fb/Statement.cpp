#include "data/fb/Statement.h"

#include "data/fb/DbWorker.h"
#include "data/fb/RowStore.h"

#include "base/Cp1252.h"
#include "data/fb/Database.h"
#include "data/fb/DbError.h"
#include "data/fb/FbClient.h"
#include "data/fb/FbStatus.h"
#include "data/fb/FbValues.h"

#include <firebird/Interface.h>

#include <QDateTime>
#include <QRegularExpression>

#include <cstring>
#include <utility>

using namespace Firebird;
using namespace fbvalues;

namespace {

// Text is trimmed and must be a whole number, so " 42 " gives 42 while "4x" or an empty string
// throws. The range of the column's type is left to bind().
qint64 toInteger(const QVariant& v, const QString& name)
{
    bool ok = false;
    qint64 n = 0;
    if (v.typeId() == QMetaType::QString) {
        n = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            throw AppError(
                QStringLiteral("'%1' is not a valid integer value (parâmetro %2)").arg(v.toString(), name));
    } else {
        n = v.toLongLong(&ok);
        if (!ok)
            throw AppError(QStringLiteral("Valor inválido para o parâmetro %1").arg(name));
    }
    return n;
}

// Copies a message's layout into plain columns. It calls the client itself, so it must run inside
// dbwork::call().
std::vector<Statement::Column> readLayout(IMessageMetadata* meta, bool names, Database* db)
{
    FbStatus st;
    std::vector<Statement::Column> out;
    const unsigned n = meta->getCount(&st.wrap);
    st.check(db);
    out.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        Statement::Column c;
        if (names)
            c.name = QString::fromLatin1(meta->getAlias(&st.wrap, i)).toUpper();
        // The low bit only says that the field may be null; clearing it lets one case serve both,
        // such as 449 and 448 for a VARCHAR.
        c.type = meta->getType(&st.wrap, i) & ~1u;
        c.length = meta->getLength(&st.wrap, i);
        c.scale = meta->getScale(&st.wrap, i);
        c.offset = meta->getOffset(&st.wrap, i);
        c.nullOffset = meta->getNullOffset(&st.wrap, i);
        st.check(db);
        out.push_back(std::move(c));
    }
    return out;
}

} // namespace

namespace {

// Where the body of an EXECUTE BLOCK starts: after the AS that ends its
// header, outside parentheses and quotes. The body's :NAME are its own
// variables, which the server reads; -1 for any other statement.
qsizetype blockBody(const QString& sql)
{
    static const QRegularExpression block(QStringLiteral("^\\s*EXECUTE\\s+BLOCK\\b"),
                                          QRegularExpression::CaseInsensitiveOption);
    const auto m = block.match(sql);
    if (!m.hasMatch())
        return -1;
    int depth = 0;
    QChar quote;
    for (qsizetype i = m.capturedEnd(); i + 1 < sql.size(); ++i) {
        const QChar c = sql[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'(') {
            ++depth;
        } else if (c == u')') {
            --depth;
        } else if (depth == 0 && (c == u'A' || c == u'a') && (sql[i + 1] == u'S' || sql[i + 1] == u's') &&
                   !sql[i - 1].isLetterOrNumber() && sql[i - 1] != u'_' &&
                   (i + 2 >= sql.size() || (!sql[i + 2].isLetterOrNumber() && sql[i + 2] != u'_'))) {
            return i + 2;
        }
    }
    return -1;
}

} // namespace

QString Statement::translate(const QString& sql, QStringList* names)
{
    QString out;
    out.reserve(sql.size());
    QChar quote;
    const qsizetype body = blockBody(sql);
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        if (body >= 0 && i >= body) {
            out += sql.mid(i);
            break;
        }
        if (!quote.isNull()) {
            out += c;
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
            out += c;
            continue;
        }
        if (c == u':' && i + 1 < sql.size() && (sql[i + 1].isLetter() || sql[i + 1] == u'_')) {
            qsizetype j = i + 1;
            while (j < sql.size() && (sql[j].isLetterOrNumber() || sql[j] == u'_' || sql[j] == u'$'))
                ++j;
            names->append(sql.mid(i + 1, j - i - 1).toUpper());
            out += u'?';
            i = j - 1;
            continue;
        }
        out += c;
    }
    return out;
}

Statement::Statement(Database* db, ITransaction* tr, const QString& sql) : m_db(db)
{
    const QByteArray text = cp1252::encode(translate(sql, &m_names));
    IAttachment* att = db->attachment();
    dbwork::call([&] {
        FbStatus st;
        m_stmt.reset(att->prepare(&st.wrap, tr, 0, text.constData(), unsigned(db->SQLDialect),
                                  IStatement::PREPARE_PREFETCH_METADATA));
        st.check(db);
        // A constructor that throws never reaches ~Statement(), so the catch below releases what
        // was acquired so far.
        try {
            m_in.reset(m_stmt->getInputMetadata(&st.wrap));
            st.check(db);
            m_out.reset(m_stmt->getOutputMetadata(&st.wrap));
            st.check(db);
            m_inLength = m_in->getMessageLength(&st.wrap);
            m_outBuffer.resize(int(m_out->getMessageLength(&st.wrap)));
            st.check(db);
            m_inColumns = readLayout(m_in.get(), false, db);
            m_outColumns = readLayout(m_out.get(), true, db);
        } catch (...) {
            // Let go of here, on the database thread, not while the error
            // unwinds on the window's.
            m_in.reset();
            m_out.reset();
            m_stmt.reset();
            throw;
        }
    });
}

// Releases the cursor before the statement it came from. An exception must not leave a destructor,
// since that would end the program.
Statement::~Statement()
{
    try {
        dbwork::call([this] {
            closeCursorHere();
            m_in.reset();
            m_out.reset();
            m_stmt.reset();
            m_fetchStatus.reset();
        });
    } catch (...) {
        // Given up on a server that no longer answers: the handles went
        // with their attachment.
    }
}

// Only the cursor is let go, without a close request; the statement and metadata handles stay
// until the destructor.
void Statement::abandon()
{
    if (m_cursor)
        dbwork::call([this] { m_cursor.reset(); });
}

QStringList Statement::columnNames() const
{
    QStringList out;
    for (const Column& c : m_outColumns)
        out << c.name;
    return out;
}

// Builds the input message, a zero-filled buffer with a value and a 2-byte null flag for each
// parameter at the offsets the client reported. It runs before any work is handed over, so a bad
// value throws without reaching the server. Missing values are bound as null, and surplus ones are
// ignored.
QByteArray Statement::bind(const QVector<QVariant>& values)
{
    QByteArray buffer(int(m_inLength), '\0');
    auto* base = reinterpret_cast<unsigned char*>(buffer.data());
    for (size_t i = 0; i < m_inColumns.size(); ++i) {
        const Column& c = m_inColumns[i];
        const QVariant v = i < size_t(values.size()) ? values[qsizetype(i)] : QVariant();
        const QString name = i < size_t(m_names.size()) ? m_names[qsizetype(i)] : QString::number(i);
        unsigned char* p = base + c.offset;
        writeAs<short>(base + c.nullOffset, v.isNull() ? -1 : 0);
        if (v.isNull())
            continue;
        const unsigned type = c.type;
        const unsigned length = c.length;
        const int scale = c.scale;
        switch (type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            // Scaled NUMERIC and DECIMAL parameters are refused, as only whole numbers are written
            // below.
            if (scale != 0)
                throw AppError(QStringLiteral("Parâmetro %1: tipo numérico não suportado").arg(name));
            const qint64 x = toInteger(v, name);
            // The range is checked before narrowing: 40000 would otherwise wrap to -25536 in a
            // SMALLINT.
            if (type == SQL_SHORT) {
                if (x < -32768 || x > 32767)
                    throw AppError(QStringLiteral("Valor fora do limite para o parâmetro %1").arg(name));
                writeAs<short>(p, short(x));
            } else if (type == SQL_LONG) {
                if (x < INT32_MIN || x > INT32_MAX)
                    throw AppError(QStringLiteral("Valor fora do limite para o parâmetro %1").arg(name));
                writeAs<qint32>(p, qint32(x));
            } else {
                writeAs<qint64>(p, x);
            }
            break;
        }
        case SQL_TEXT:
        case SQL_VARYING: {
            // The declared length is in bytes, which equals characters in this 8-bit encoding.
            const QByteArray bytes = cp1252::encode(v.toString());
            if (unsigned(bytes.size()) > length)
                throw AppError(
                    QStringLiteral("O valor do parâmetro %1 excede %2 caracteres").arg(name).arg(length));
            if (type == SQL_TEXT) {
                // CHAR is padded to its full length: "AB" in a CHAR(5) is sent with three spaces
                // after it.
                std::memset(p, ' ', length);
                std::memcpy(p, bytes.constData(), size_t(bytes.size()));
            } else {
                writeAs<unsigned short>(p, static_cast<unsigned short>(bytes.size()));
                std::memcpy(p + 2, bytes.constData(), size_t(bytes.size()));
            }
            break;
        }
        case SQL_TIMESTAMP: {
            const QDateTime dt = v.typeId() == QMetaType::QDate ? wallClock(v.toDate()) : v.toDateTime();
            if (!dt.isValid())
                throw AppError(QStringLiteral("Data inválida para o parâmetro %1").arg(name));
            writeAs(p, encodeTimestamp(dt));
            break;
        }
        case SQL_TYPE_DATE: {
            const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
            if (!d.isValid())
                throw AppError(QStringLiteral("Data inválida para o parâmetro %1").arg(name));
            writeAs(p, encodeDate(d));
            break;
        }
        case SQL_TYPE_TIME: {
            const QTime t = v.typeId() == QMetaType::QDateTime ? v.toDateTime().time() : v.toTime();
            if (!t.isValid())
                throw AppError(QStringLiteral("Hora inválida para o parâmetro %1").arg(name));
            writeAs(p, encodeTime(t));
            break;
        }
        case SQL_DOUBLE:
            writeAs<double>(p, v.toDouble());
            break;
        case SQL_FLOAT:
            writeAs<float>(p, v.toFloat());
            break;
        case SQL_BOOLEAN:
            writeAs<unsigned char>(p, v.toBool() ? 1 : 0);
            break;
        default:
            throw AppError(QStringLiteral("Parâmetro %1: tipo %2 não suportado").arg(name).arg(type));
        }
    }
    return buffer;
}

void Statement::execute(ITransaction* tr, const QVector<QVariant>& values, QVector<QVariant>* returned)
{
    QByteArray in = bind(values);
    const bool output = returned && !m_outColumns.empty();
    auto* out = reinterpret_cast<unsigned char*>(m_outBuffer.data());
    dbwork::call([&] {
        FbStatus st;
        m_stmt->execute(&st.wrap, tr, m_in.get(), in.data(), output ? m_out.get() : nullptr,
                        output ? out : nullptr);
        st.check(m_db);
    });
    if (!output)
        return;
    returned->resize(qsizetype(m_outColumns.size()));
    for (size_t i = 0; i < m_outColumns.size(); ++i)
        (*returned)[qsizetype(i)] = decode(m_outColumns[i], out);
}

// There is one cursor at a time, so an open one is closed first, even if bind() then throws. Rows
// will arrive in the layout that columns() describes.
void Statement::openCursor(ITransaction* tr, const QVector<QVariant>& values)
{
    closeCursor();
    QByteArray in = bind(values);
    dbwork::call([&] {
        FbStatus st;
        m_cursor.reset(m_stmt->openCursor(&st.wrap, tr, m_in.get(), in.data(), m_out.get(), 0));
        st.check(m_db);
    });
}

void Statement::closeCursor()
{
    if (!m_cursor)
        return;
    dbwork::call([this] { closeCursorHere(); });
}

// An error in closing is not thrown; the handle is released instead, so callers need not handle
// it.
void Statement::closeCursorHere()
{
    if (!m_cursor)
        return;
    FbStatus st;
    m_cursor->close(&st.wrap);
    if (st.failed())
        m_cursor.reset();
    else
        m_cursor.take(); // a close that succeeds releases the interface
}

// Reads the next row into m_outBuffer. At the end it closes the cursor, so a further call returns
// null without asking the server.
const unsigned char* Statement::fetchHere()
{
    if (!m_cursor)
        return nullptr;
    // Made on the first fetch and then reused, which spares a status object per row.
    if (!m_fetchStatus)
        m_fetchStatus.reset(fbclient::master()->getStatus());
    FbStatus st(m_fetchStatus.get());
    auto* buf = reinterpret_cast<unsigned char*>(m_outBuffer.data());
    const int r = m_cursor->fetchNext(&st.wrap, buf);
    // Errors must be thrown first, or the test below would take a failed fetch for the end of the
    // rows.
    st.check(m_db);
    if (r != IStatus::RESULT_OK) {
        closeCursorHere();
        return nullptr;
    }
    return buf;
}

const unsigned char* Statement::fetchRaw()
{
    if (!m_cursor)
        return nullptr;
    return dbwork::call([this] { return fetchHere(); });
}

// `rows` must be laid out from this statement's columns(). The end is seen only by asking for one
// more row: with 50 rows and a `count` of 50, the first call returns 50 with `atEnd` false and the
// next returns 0 with it true. If a fetch throws, the rows already appended stay.
int Statement::fetchInto(RowStore* rows, int count, bool* atEnd)
{
    *atEnd = false;
    if (!m_cursor) {
        *atEnd = true;
        return 0;
    }
    return dbwork::call([&] {
        int got = 0;
        while (got < count) {
            const unsigned char* message = fetchHere();
            if (!message) {
                *atEnd = true;
                break;
            }
            rows->append(message);
            ++got;
        }
        return got;
    });
}

// Decodes from m_outBuffer once the fetch is over. At the end `row` is left as it was.
bool Statement::fetch(QVector<QVariant>* row)
{
    const unsigned char* message = fetchRaw();
    if (!message)
        return false;
    row->resize(qsizetype(m_outColumns.size()));
    for (size_t i = 0; i < m_outColumns.size(); ++i)
        (*row)[qsizetype(i)] = decode(m_outColumns[i], message);
    return true;
}

quint64 Statement::affectedRecords()
{
    return dbwork::call([this] {
        FbStatus st;
        const ISC_UINT64 n = m_stmt->getAffectedRecords(&st.wrap);
        st.check(m_db);
        return quint64(n);
    });
}

// A number with a scale becomes a double, so 1234 at scale -2 gives 12.34, and a type not listed
// reads as null.
QVariant Statement::decode(const Column& c, const unsigned char* message)
{
    if (readAs<short>(message + c.nullOffset) != 0)
        return QVariant();
    const unsigned char* p = message + c.offset;
    auto scaled = [&c](qint64 x) { return scaledValue(x, c.scale); };
    switch (c.type) {
    case SQL_SHORT:
        return c.scale == 0 ? QVariant(qint32(readAs<short>(p))) : scaled(readAs<short>(p));
    case SQL_LONG:
        return c.scale == 0 ? QVariant(readAs<qint32>(p)) : scaled(readAs<qint32>(p));
    case SQL_INT64:
        return scaled(readAs<qint64>(p));
    case SQL_TEXT:
        // CHAR keeps its padding blanks, as the full declared length is decoded.
        return cp1252::decode(QByteArrayView(reinterpret_cast<const char*>(p), c.length));
    case SQL_VARYING:
        return cp1252::decode(
            QByteArrayView(reinterpret_cast<const char*>(p + 2), readAs<unsigned short>(p)));
    case SQL_TIMESTAMP:
        return decodeTimestamp(readAs<ISC_TIMESTAMP>(p));
    case SQL_TYPE_DATE:
        return decodeDate(readAs<ISC_DATE>(p));
    case SQL_TYPE_TIME:
        return decodeTime(readAs<ISC_TIME>(p));
    case SQL_DOUBLE:
        return readAs<double>(p);
    case SQL_FLOAT:
        return double(readAs<float>(p));
    case SQL_BOOLEAN:
        return readAs<unsigned char>(p) != 0;
    default:
        return QVariant();
    }
}
