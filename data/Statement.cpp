/*
 * Runs one SQL statement against Firebird: named parameters become positional marks, QVariants are
 * packed into the message the server describes, and rows are unpacked into QVariants again. The
 * constructor prepares the text once and keeps its input and output metadata, which every later
 * bind and fetch reads for offsets, types and lengths. After that, either execute() runs it
 * without rows, or openCursor() is followed by fetch() until it returns false. Values are matched
 * to marks by position; the names kept from translation serve the error messages here. The
 * Database and attachment are used but not owned, while statement, metadata and cursor are
 * released here.
 */
#include "Statement.h"

#include "Cp1252.h"
#include "Database.h"
#include "DbError.h"
#include "FbStatus.h"
#include "FbClient.h"

#include <firebird/Interface.h>

#include <QDateTime>

#include <cstring>

using namespace Firebird;

namespace {

// Text is trimmed and must then be a whole number, so " 12 " gives 12 while blank text throws
// AppError instead of passing as 0. The caller checks the narrower column ranges.
qint64 toInteger(const QVariant& v, const QString& name)
{
    bool ok = false;
    qint64 n = 0;
    if (v.typeId() == QMetaType::QString) {
        n = v.toString().trimmed().toLongLong(&ok);
        if (!ok)
            throw AppError(QStringLiteral("'%1' is not a valid integer value (parâmetro %2)").arg(v.toString(), name));
    } else {
        n = v.toLongLong(&ok);
        if (!ok)
            throw AppError(QStringLiteral("Valor inválido para o parâmetro %1").arg(name));
    }
    return n;
}

// Firebird counts time in ten-thousandths of a second, hence the factor 10: 250 ms is stored as
// 2500. decodeTime() divides by 10 again and drops what is finer than a millisecond, so 2507 reads
// back as 250 ms.
ISC_TIMESTAMP encodeTimestamp(const QDateTime& dt)
{
    IUtil* util = fbclient::util();
    ISC_TIMESTAMP ts;
    const QDate d = dt.date();
    const QTime t = dt.time();
    ts.timestamp_date = util->encodeDate(unsigned(d.year()), unsigned(d.month()), unsigned(d.day()));
    ts.timestamp_time =
        util->encodeTime(unsigned(t.hour()), unsigned(t.minute()), unsigned(t.second()), unsigned(t.msec()) * 10);
    return ts;
}

QDate decodeDate(ISC_DATE d)
{
    unsigned y, m, day;
    fbclient::util()->decodeDate(d, &y, &m, &day);
    return QDate(int(y), int(m), int(day));
}

QTime decodeTime(ISC_TIME t)
{
    unsigned h, m, s, frac;
    fbclient::util()->decodeTime(t, &h, &m, &s, &frac);
    return QTime(int(h), int(m), int(s), int(frac / 10));
}

// Message fields lie at byte offsets in a plain char buffer; copying the bytes avoids reading
// through a pointer of another type or a wrong alignment.
template <class T>
T readAs(const unsigned char* p)
{
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void writeAs(unsigned char* p, T v)
{
    std::memcpy(p, &v, sizeof v);
}

} // namespace

// Replaces each :NAME by ? and appends the name in upper case, once per occurrence, so a name used
// twice takes two positions and needs two values. A colon followed by neither a letter nor an
// underscore stays as it is.
QString Statement::translate(const QString& sql, QStringList* names)
{
    QString out;
    out.reserve(sql.size());
    QChar quote;
    for (qsizetype i = 0; i < sql.size(); ++i) {
        const QChar c = sql[i];
        // Inside quotes everything is copied, so a colon in a literal such as 'HH:MM' is no
        // parameter. A doubled quote closes the literal and opens it again at once, which gives
        // the right result without a case of its own.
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
            // The loop's own increment moves on to the character after the name: for ":HOJE)" at
            // 0, j ends at 5, i becomes 4, and the next pass reads the bracket.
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
    FbStatus st;
    // Length 0 tells Firebird that the text ends at its null byte. The metadata is prefetched
    // because it is asked for right below.
    m_stmt = db->attachment()->prepare(&st.wrap, tr, 0, text.constData(), unsigned(db->SQLDialect),
                                       IStatement::PREPARE_PREFETCH_METADATA);
    st.check(db);
    try {
        m_in = m_stmt->getInputMetadata(&st.wrap);
        st.check(db);
        m_out = m_stmt->getOutputMetadata(&st.wrap);
        st.check(db);
        m_outBuffer.resize(int(m_out->getMessageLength(&st.wrap)));
        st.check(db);
    } catch (...) {
        // The destructor does not run for a constructor that throws.
        if (m_in)
            m_in->release();
        if (m_out)
            m_out->release();
        m_stmt->release();
        throw;
    }
}

Statement::~Statement()
{
    // A successful close gives up the cursor's reference too; only after a failed one is release()
    // still due. Calling both after a success would release it twice.
    if (m_cursor) {
        FbStatus st;
        m_cursor->close(&st.wrap);
        if (st.failed())
            m_cursor->release();
    }
    if (m_in)
        m_in->release();
    if (m_out)
        m_out->release();
    if (m_stmt)
        m_stmt->release();
}

// Lets go of the cursor without a close request or a status check. The prepared statement stays,
// and fetch() returns false until a cursor is opened again.
void Statement::abandon()
{
    if (m_cursor)
        m_cursor->release();
    m_cursor = nullptr;
}

QStringList Statement::columnNames() const
{
    QStringList out;
    FbStatus st;
    const unsigned n = m_out->getCount(&st.wrap);
    // The alias is taken, not the column's own name, so "GN.NOME as NOMEGUICHE" is listed as
    // NOMEGUICHE. The order is that of the values in a fetched row.
    for (unsigned i = 0; i < n; ++i)
        out << QString::fromLatin1(m_out->getAlias(&st.wrap, i)).toUpper();
    return out;
}

// Builds the input message for one run. Marks beyond the end of `values` are sent as NULL, and
// surplus values are ignored.
QByteArray Statement::bind(const QVector<QVariant>& values)
{
    FbStatus st;
    const unsigned n = m_in->getCount(&st.wrap);
    QByteArray buffer(int(m_in->getMessageLength(&st.wrap)), '\0');
    auto* base = reinterpret_cast<unsigned char*>(buffer.data());
    for (unsigned i = 0; i < n; ++i) {
        const QVariant v = i < unsigned(values.size()) ? values[int(i)] : QVariant();
        const QString name = i < unsigned(m_names.size()) ? m_names[int(i)] : QString::number(i);
        unsigned char* p = base + m_in->getOffset(&st.wrap, i);
        // The null indicator is written for every parameter: -1 marks NULL, 0 a value. The data
        // bytes of a NULL stay zero.
        writeAs<short>(base + m_in->getNullOffset(&st.wrap, i), v.isNull() ? -1 : 0);
        if (v.isNull())
            continue;
        // The lowest bit of a Firebird type code only says whether the field may be null; cleared,
        // one case serves both forms.
        const unsigned type = m_in->getType(&st.wrap, i) & ~1u;
        const unsigned length = m_in->getLength(&st.wrap, i);
        const int scale = m_in->getScale(&st.wrap, i);
        switch (type) {
        case SQL_SHORT:
        case SQL_LONG:
        case SQL_INT64: {
            if (scale != 0)
                throw AppError(QStringLiteral("Parâmetro %1: tipo numérico não suportado").arg(name));
            const qint64 x = toInteger(v, name);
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
            const QByteArray bytes = cp1252::encode(v.toString());
            // Measured after encoding, in bytes, as the column's length is. Longer text is
            // refused, never cut.
            if (unsigned(bytes.size()) > length)
                throw AppError(
                    QStringLiteral("O valor do parâmetro %1 excede %2 caracteres").arg(name).arg(length));
            // Fixed-length text is filled up with blanks; varying text carries its byte count in
            // the two bytes before it.
            if (type == SQL_TEXT) {
                std::memset(p, ' ', length);
                std::memcpy(p, bytes.constData(), size_t(bytes.size()));
            } else {
                writeAs<unsigned short>(p, static_cast<unsigned short>(bytes.size()));
                std::memcpy(p + 2, bytes.constData(), size_t(bytes.size()));
            }
            break;
        }
        case SQL_TIMESTAMP: {
            const QDateTime dt = v.typeId() == QMetaType::QDate ? v.toDate().startOfDay() : v.toDateTime();
            if (!dt.isValid())
                throw AppError(QStringLiteral("Data inválida para o parâmetro %1").arg(name));
            writeAs(p, encodeTimestamp(dt));
            break;
        }
        case SQL_TYPE_DATE: {
            const QDate d = v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate();
            if (!d.isValid())
                throw AppError(QStringLiteral("Data inválida para o parâmetro %1").arg(name));
            writeAs(p, encodeTimestamp(d.startOfDay()).timestamp_date);
            break;
        }
        case SQL_TYPE_TIME: {
            const QTime t = v.typeId() == QMetaType::QDateTime ? v.toDateTime().time() : v.toTime();
            // The date is only a carrier: just the time half of the encoded value is used.
            writeAs(p, encodeTimestamp(QDateTime(QDate(2000, 1, 1), t)).timestamp_time);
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
    st.check(m_db);
    return buffer;
}

void Statement::execute(ITransaction* tr, const QVector<QVariant>& values)
{
    QByteArray in = bind(values);
    FbStatus st;
    m_stmt->execute(&st.wrap, tr, m_in, in.data(), nullptr, nullptr);
    st.check(m_db);
}

void Statement::openCursor(ITransaction* tr, const QVector<QVariant>& values)
{
    // The old cursor goes before the new values are bound, so if binding throws, no cursor over
    // the earlier rows is left.
    closeCursor();
    QByteArray in = bind(values);
    FbStatus st;
    m_cursor = m_stmt->openCursor(&st.wrap, tr, m_in, in.data(), m_out, 0);
    st.check(m_db);
}

void Statement::closeCursor()
{
    if (!m_cursor)
        return;
    FbStatus st;
    m_cursor->close(&st.wrap);
    // A failed close is not reported; the reference is released and the pointer cleared either
    // way, so a second call does nothing.
    if (st.failed())
        m_cursor->release();
    m_cursor = nullptr;
}

bool Statement::fetch(QVector<QVariant>* row)
{
    if (!m_cursor)
        return false;
    FbStatus st;
    auto* buf = reinterpret_cast<unsigned char*>(m_outBuffer.data());
    const int r = m_cursor->fetchNext(&st.wrap, buf);
    st.check(m_db);
    // At the end of the rows the cursor closes itself and `row` keeps its earlier contents;
    // further calls return false at the first test.
    if (r != IStatus::RESULT_OK) {
        closeCursor();
        return false;
    }
    const unsigned n = m_out->getCount(&st.wrap);
    row->resize(int(n));
    for (unsigned i = 0; i < n; ++i) {
        QVariant& v = (*row)[int(i)];
        if (readAs<short>(buf + m_out->getNullOffset(&st.wrap, i)) != 0) {
            v = QVariant();
            continue;
        }
        const unsigned char* p = buf + m_out->getOffset(&st.wrap, i);
        const unsigned type = m_out->getType(&st.wrap, i) & ~1u;
        const int scale = m_out->getScale(&st.wrap, i);
        // Firebird stores scaled numbers as integers with a negative scale: 12345 with scale -2 is
        // divided by 10 twice and becomes 123.45, as a double. Unscaled values stay integers.
        auto scaled = [scale](qint64 x) -> QVariant {
            if (scale == 0)
                return x;
            double d = double(x);
            for (int k = 0; k < -scale; ++k)
                d /= 10.0;
            return d;
        };
        switch (type) {
        case SQL_SHORT:
            v = scale == 0 ? QVariant(qint32(readAs<short>(p))) : scaled(readAs<short>(p));
            break;
        case SQL_LONG:
            v = scale == 0 ? QVariant(readAs<qint32>(p)) : scaled(readAs<qint32>(p));
            break;
        case SQL_INT64:
            v = scaled(readAs<qint64>(p));
            break;
        case SQL_TEXT:
            v = cp1252::decode(QByteArrayView(reinterpret_cast<const char*>(p), m_out->getLength(&st.wrap, i)));
            break;
        case SQL_VARYING:
            v = cp1252::decode(QByteArrayView(reinterpret_cast<const char*>(p + 2), readAs<unsigned short>(p)));
            break;
        case SQL_TIMESTAMP: {
            const auto ts = readAs<ISC_TIMESTAMP>(p);
            v = QDateTime(decodeDate(ts.timestamp_date), decodeTime(ts.timestamp_time));
            break;
        }
        case SQL_TYPE_DATE:
            v = decodeDate(readAs<ISC_DATE>(p));
            break;
        case SQL_TYPE_TIME:
            v = decodeTime(readAs<ISC_TIME>(p));
            break;
        case SQL_DOUBLE:
            v = readAs<double>(p);
            break;
        case SQL_FLOAT:
            v = double(readAs<float>(p));
            break;
        case SQL_BOOLEAN:
            v = readAs<unsigned char>(p) != 0;
            break;
        default:
            // A column type not handled above reads as null, whereas bind() throws for a parameter
            // of such a type.
            v = QVariant();
        }
    }
    return true;
}

// The count belongs to the latest run of the statement; an update whose where clause matches no
// row gives 0 without being an error.
quint64 Statement::affectedRecords()
{
    FbStatus st;
    const ISC_UINT64 n = m_stmt->getAffectedRecords(&st.wrap);
    st.check(m_db);
    return quint64(n);
}
