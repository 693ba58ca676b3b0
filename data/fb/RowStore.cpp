#include "data/fb/RowStore.h"

#include "base/Cp1252.h"
#include "data/fb/FbValues.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace fbvalues;

namespace {

// Rows are carved out of blocks of this size; a longer row gets its own.
constexpr size_t kChunkSize = 64 * 1024;
// A list of a screen's rows, read a few at a time as the grid asks, would
// otherwise hold a large chunk for every few rows.
constexpr size_t kFirstChunk = 4 * 1024;
// How far past the last row shared a row read anew is looked for: the rows
// that left a list between two reads (the tickets called meanwhile) are few.
constexpr size_t kLookAhead = 32;

// Bytes a value takes in the fixed part of a row. The table follows the declaration order of Kind
// and must change with it; the two text kinds take 2 bytes, for their length alone.
unsigned fixedSize(int kind)
{
    static constexpr unsigned sizes[] = {0, 2, 4, 8, 4, 8, 1, 4, 4, 8, 2, 2};
    return sizes[kind];
}

// Column 10, for example, is bit 2 of byte 1; a set bit means null.
bool isNull(const unsigned char* row, int column)
{
    return row[column / 8] & (1u << (column % 8));
}

// Turns a number back into the integer stored for `scale`, the reverse of scaledValue(): 12.34 at
// scale -2 becomes 1234.
qint64 unscaled(const QVariant& v, int scale)
{
    if (scale == 0)
        return v.toLongLong();
    double d = v.toDouble();
    for (int k = 0; k < -scale; ++k)
        d *= 10.0;
    // The multiplied double can land just beside the whole number, and a plain cast would cut
    // 1233.9999 to 1233.
    return qint64(std::llround(d));
}

} // namespace

class RowStore::Shared {
public:
    struct Block {
        const unsigned char* begin = nullptr;
        size_t size = 0;
        std::shared_ptr<unsigned char[]> bytes;
    };
    std::vector<const unsigned char*> rows;
    std::vector<Block> blocks; // by address
    // The room left at the end of the block rows were still carved from.
    const unsigned char* freeAt = nullptr;
    size_t free = 0;
    std::vector<Slot> layout;
    unsigned headerSize = 0;

    size_t blockOf(const unsigned char* row) const
    {
        const auto it = std::upper_bound(blocks.begin(), blocks.end(), row,
                                         [](const unsigned char* p, const Block& b) { return p < b.begin; });
        return size_t(it - blocks.begin()) - 1;
    }
};

std::shared_ptr<const RowStore::Shared> RowStore::share() const
{
    auto s = std::make_shared<Shared>();
    s->rows = m_rows;
    s->blocks.reserve(m_chunks.size());
    for (const Chunk& c : m_chunks)
        s->blocks.push_back({c.bytes.get(), c.size, c.bytes});
    std::sort(s->blocks.begin(), s->blocks.end(),
              [](const Shared::Block& a, const Shared::Block& b) { return a.begin < b.begin; });
    s->freeAt = m_next;
    s->free = m_free;
    s->layout = m_slots;
    s->headerSize = m_headerSize;
    return s;
}

void RowStore::reuseFrom(std::shared_ptr<const Shared> rows)
{
    m_reuse.reset();
    m_reuseHeld.clear();
    m_reuseDense.clear();
    m_reuseAt = 0;
    if (!rows)
        return;
    m_reused = 0;
    if (rows->headerSize != m_headerSize || rows->layout.size() != m_slots.size())
        return;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot &a = m_slots[i], &b = rows->layout[i];
        if (a.kind != b.kind || a.fixed != b.fixed || a.text != b.text || a.length != b.length ||
            a.scale != b.scale)
            return;
    }
    // A block is kept only while most of it is rows still held (or room
    // still to carve): one kept for a row or two would hold the memory of
    // every row that left it.
    std::vector<size_t> live(rows->blocks.size());
    for (const unsigned char* row : rows->rows)
        live[rows->blockOf(row)] += rowSize(row);
    if (rows->freeAt && !rows->blocks.empty())
        live[rows->blockOf(rows->freeAt - (rows->free == 0 ? 1 : 0))] += rows->free;
    m_reuseHeld.assign(rows->blocks.size(), false);
    m_reuseDense.assign(rows->blocks.size(), false);
    for (size_t b = 0; b < live.size(); ++b)
        m_reuseDense[b] = live[b] * 4 >= rows->blocks[b].size * 3;
    // Grown by doubling, the row pointers would be held twice over at
    // their last move.
    m_rows.reserve(rows->rows.size() + kLookAhead);
    m_reuse = std::move(rows);
}

size_t RowStore::rowSize(const unsigned char* row) const
{
    size_t size = m_headerSize;
    for (const int t : m_textSlots)
        size += readAs<unsigned short>(row + m_slots[size_t(t)].fixed);
    return size;
}

void RowStore::appendRow(const unsigned char* row, size_t size)
{
    const auto& old = m_reuse->rows;
    for (size_t k = 0; k < kLookAhead && m_reuseAt + k < old.size(); ++k) {
        const unsigned char* o = old[m_reuseAt + k];
        if (rowSize(o) != size || std::memcmp(o, row, size) != 0)
            continue;
        m_reuseAt += k + 1;
        const size_t b = m_reuse->blockOf(o);
        if (!m_reuseDense[b])
            break;
        if (!m_reuseHeld[b]) {
            m_reuseHeld[b] = true;
            m_chunks.push_back({m_reuse->blocks[b].bytes, m_reuse->blocks[b].size});
            m_chunkBytes += m_reuse->blocks[b].size;
        }
        m_rows.push_back(o);
        ++m_reused;
        return;
    }
    unsigned char* p = allocate(size);
    std::memcpy(p, row, size);
    m_rows.push_back(p);
}

// Each slot's `fixed` is the bitmap size plus the sizes of the slots before it. A SMALLINT, an
// INTEGER and a VARCHAR give a 1-byte bitmap, values at 1 and 3, the text length at 7 and a header
// of 9 bytes. Nothing is aligned, so values must be read and written by memcpy.
void RowStore::setLayout(const std::vector<Statement::Column>& columns)
{
    clear();
    m_slots.clear();
    m_textSlots.clear();
    m_bitmapSize = unsigned((columns.size() + 7) / 8);
    unsigned fixed = m_bitmapSize;
    for (const Statement::Column& c : columns) {
        Slot s;
        s.scale = c.scale;
        s.offset = c.offset;
        s.nullOffset = c.nullOffset;
        s.length = c.length;
        switch (c.type) {
        case SQL_SHORT:
            s.kind = Kind::Short;
            break;
        case SQL_LONG:
            s.kind = Kind::Long;
            break;
        case SQL_INT64:
            s.kind = Kind::Int64;
            break;
        case SQL_FLOAT:
            s.kind = Kind::Float;
            break;
        case SQL_DOUBLE:
            s.kind = Kind::Double;
            break;
        case SQL_BOOLEAN:
            s.kind = Kind::Boolean;
            break;
        case SQL_TYPE_DATE:
            s.kind = Kind::Date;
            break;
        case SQL_TYPE_TIME:
            s.kind = Kind::Time;
            break;
        case SQL_TIMESTAMP:
            s.kind = Kind::Timestamp;
            break;
        case SQL_TEXT:
            s.kind = Kind::Text;
            break;
        case SQL_VARYING:
            s.kind = Kind::Varying;
            break;
        default:
            s.kind = Kind::None;
            break; // read as null, as before
        }
        s.fixed = fixed;
        fixed += fixedSize(int(s.kind));
        if (s.kind == Kind::Text || s.kind == Kind::Varying) {
            s.text = int(m_textSlots.size());
            m_textSlots.push_back(int(m_slots.size()));
        }
        m_slots.push_back(s);
    }
    m_headerSize = fixed;
    m_lengths.assign(m_textSlots.size(), 0);
}

void RowStore::copyLayout(const RowStore& from)
{
    clear();
    m_slots = from.m_slots;
    m_textSlots = from.m_textSlots;
    m_bitmapSize = from.m_bitmapSize;
    m_headerSize = from.m_headerSize;
    m_lengths.assign(m_textSlots.size(), 0);
    // Its chunks grow from what the list holds already.
    m_nextChunk = std::clamp(from.m_chunkBytes, kFirstChunk, kChunkSize);
}

void RowStore::take(RowStore& batch)
{
    m_rows.insert(m_rows.end(), batch.m_rows.begin(), batch.m_rows.end());
    for (auto& chunk : batch.m_chunks)
        m_chunks.push_back(std::move(chunk));
    batch.reuseFrom(nullptr);
    m_chunkBytes += batch.m_chunkBytes;
    batch.m_chunkBytes = 0;
    // The batch's last chunk is this store's now, with what room it has left.
    if (batch.m_next) {
        m_next = batch.m_next;
        m_free = batch.m_free;
    }
    batch.m_rows.clear();
    batch.m_chunks.clear();
    batch.m_free = 0;
    batch.m_next = nullptr;
}

void RowStore::clear()
{
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_chunks.clear();
    m_free = 0;
    m_next = nullptr;
    m_chunkBytes = 0;
    m_nextChunk = 0;
    reuseFrom(nullptr);
    m_reused = 0;
}

unsigned char* RowStore::allocate(size_t size)
{
    if (size > m_free) {
        const size_t next = std::max(m_nextChunk, kFirstChunk);
        const size_t chunk = std::max(size, next);
        m_nextChunk = std::min(kChunkSize, 2 * next);
        m_chunkBytes += chunk;
        m_chunks.push_back({std::shared_ptr<unsigned char[]>(new unsigned char[chunk]), chunk});
        m_next = m_chunks.back().bytes.get();
        m_free = chunk;
    }
    unsigned char* p = m_next;
    m_next += size;
    m_free -= size;
    return p;
}

void RowStore::append(const unsigned char* message)
{
    // Text lengths first: they size the row.
    unsigned short* len = m_lengths.data();
    size_t size = m_headerSize;
    for (size_t t = 0; t < m_textSlots.size(); ++t) {
        const Slot& s = m_slots[size_t(m_textSlots[t])];
        unsigned short n = 0;
        if (readAs<short>(message + s.nullOffset) == 0)
            n = s.kind == Kind::Text ? static_cast<unsigned short>(s.length)
                                     : readAs<unsigned short>(message + s.offset);
        len[t] = n;
        size += n;
    }
    // A row that may equal one held is built aside first.
    if (m_reuse && m_scratch.size() < size)
        m_scratch.resize(size);
    unsigned char* row = m_reuse ? m_scratch.data() : allocate(size);
    // The fixed part of a null is zero too, so equal rows have equal bytes.
    std::memset(row, 0, m_headerSize);
    unsigned char* text = row + m_headerSize;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& s = m_slots[i];
        if (s.kind == Kind::None || readAs<short>(message + s.nullOffset) != 0) {
            row[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
            if (s.text >= 0)
                writeAs<unsigned short>(row + s.fixed, 0);
            continue;
        }
        if (s.text >= 0) {
            const unsigned short n = len[s.text];
            writeAs<unsigned short>(row + s.fixed, n);
            std::memcpy(text, message + s.offset + (s.kind == Kind::Varying ? 2 : 0), n);
            text += n;
        } else {
            std::memcpy(row + s.fixed, message + s.offset, fixedSize(int(s.kind)));
        }
    }
    if (m_reuse)
        appendRow(row, size);
    else
        m_rows.push_back(row);
}

// Positions are not stored but summed from the earlier texts: with lengths 5, 0 and 12, the third
// text begins 5 bytes after the header.
const unsigned char* RowStore::textAt(const unsigned char* row, const Slot& s) const
{
    const unsigned char* p = row + m_headerSize;
    for (int t = 0; t < s.text; ++t)
        p += readAs<unsigned short>(row + m_slots[size_t(m_textSlots[size_t(t)])].fixed);
    return p;
}

// Gives the same QVariant types as Statement::decode(). A row or column out of range reads as
// null.
QVariant RowStore::value(int r, int column) const
{
    if (r < 0 || r >= size() || column < 0 || column >= columnCount())
        return QVariant();
    const unsigned char* row = m_rows[size_t(r)];
    if (isNull(row, column))
        return QVariant();
    const Slot& s = m_slots[size_t(column)];
    const unsigned char* p = row + s.fixed;
    switch (s.kind) {
    case Kind::None:
        return QVariant();
    case Kind::Short:
        return s.scale == 0 ? QVariant(qint32(readAs<short>(p))) : scaledValue(readAs<short>(p), s.scale);
    case Kind::Long:
        return s.scale == 0 ? QVariant(readAs<qint32>(p)) : scaledValue(readAs<qint32>(p), s.scale);
    case Kind::Int64:
        return scaledValue(readAs<qint64>(p), s.scale);
    case Kind::Float:
        return double(readAs<float>(p));
    case Kind::Double:
        return readAs<double>(p);
    case Kind::Boolean:
        return readAs<unsigned char>(p) != 0;
    case Kind::Date:
        return decodeDate(readAs<ISC_DATE>(p));
    case Kind::Time:
        return decodeTime(readAs<ISC_TIME>(p));
    case Kind::Timestamp:
        return decodeTimestamp(readAs<ISC_TIMESTAMP>(p));
    case Kind::Text:
    case Kind::Varying:
        return cp1252::decode(
            QByteArrayView(reinterpret_cast<const char*>(textAt(row, s)), readAs<unsigned short>(p)));
    }
    return QVariant();
}

QVector<QVariant> RowStore::row(int r) const
{
    QVector<QVariant> out(columnCount());
    for (int c = 0; c < columnCount(); ++c)
        out[c] = value(r, c);
    return out;
}

// Builds a complete new row, then switches the pointer in m_rows. An `r` out of range does
// nothing, and columns missing from `values` become null.
void RowStore::replace(int r, const QVector<QVariant>& values)
{
    if (r < 0 || r >= size())
        return;
    std::vector<QByteArray> texts(m_textSlots.size());
    size_t size = m_headerSize;
    for (size_t t = 0; t < m_textSlots.size(); ++t) {
        const QVariant v = values.value(m_textSlots[t]);
        if (v.isNull())
            continue;
        // The stored length has 16 bits, so longer text is cut at 65535 bytes.
        texts[t] = cp1252::encode(v.toString()).left(0xFFFF);
        // Fixed text reads back padded, as the server keeps it.
        const Slot& s = m_slots[size_t(m_textSlots[t])];
        if (s.kind == Kind::Text && unsigned(texts[t].size()) < s.length)
            texts[t].append(qsizetype(s.length) - texts[t].size(), ' ');
        size += size_t(texts[t].size());
    }
    // The row's old bytes stay in their block until the list is read anew:
    // posts are few against the rows of a list.
    unsigned char* row = allocate(size);
    // Clearing the whole header also gives null texts their length of 0, so the null branch below
    // sets only the bit.
    std::memset(row, 0, m_headerSize);
    unsigned char* text = row + m_headerSize;
    for (size_t i = 0; i < m_slots.size(); ++i) {
        const Slot& s = m_slots[i];
        const QVariant v = values.value(qsizetype(i));
        if (s.kind == Kind::None || v.isNull()) {
            row[i / 8] |= static_cast<unsigned char>(1u << (i % 8));
            continue;
        }
        unsigned char* p = row + s.fixed;
        switch (s.kind) {
        case Kind::None:
            break;
        case Kind::Short:
            writeAs<short>(p, short(unscaled(v, s.scale)));
            break;
        case Kind::Long:
            writeAs<qint32>(p, qint32(unscaled(v, s.scale)));
            break;
        case Kind::Int64:
            writeAs<qint64>(p, unscaled(v, s.scale));
            break;
        case Kind::Float:
            writeAs<float>(p, v.toFloat());
            break;
        case Kind::Double:
            writeAs<double>(p, v.toDouble());
            break;
        case Kind::Boolean:
            writeAs<unsigned char>(p, v.toBool() ? 1 : 0);
            break;
        case Kind::Date:
            writeAs(p, encodeDate(v.typeId() == QMetaType::QDateTime ? v.toDateTime().date() : v.toDate()));
            break;
        case Kind::Time:
            writeAs(p, encodeTime(v.typeId() == QMetaType::QDateTime ? v.toDateTime().time() : v.toTime()));
            break;
        case Kind::Timestamp:
            writeAs(p,
                    encodeTimestamp(v.typeId() == QMetaType::QDate ? wallClock(v.toDate()) : v.toDateTime()));
            break;
        case Kind::Text:
        case Kind::Varying: {
            const QByteArray& bytes = texts[size_t(s.text)];
            writeAs<unsigned short>(p, static_cast<unsigned short>(bytes.size()));
            std::memcpy(text, bytes.constData(), size_t(bytes.size()));
            text += bytes.size();
            break;
        }
        }
    }
    m_rows[size_t(r)] = row;
}
