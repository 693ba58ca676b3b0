#pragma once

#include "data/fb/Statement.h"

#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

// The rows of a list as fetched, each one run of bytes laid out by the
// columns' declared types: a bitmap of the nulls, the fixed-size values as
// the server sent them, then the text columns' 8-bit bytes. Values are
// decoded when they are read, so a row costs about what the server's own
// row does, not an object per cell.
class RowStore {
public:
    RowStore() = default;
    RowStore(const RowStore&) = delete;
    RowStore& operator=(const RowStore&) = delete;

    // The layout of the rows to come from output messages of `columns`;
    // rows held so far are dropped.
    void setLayout(const std::vector<Statement::Column>& columns);
    // Drops every row and gives their memory back.
    void clear();
    // An empty store laid out as `from`, for rows read elsewhere and handed
    // over whole with take().
    void copyLayout(const RowStore& from);
    // Appends every row of `batch`, which is left empty; nothing is copied.
    void take(RowStore& batch);

    // The rows held now, as a store read anew may share them: an unchanged
    // row then costs nothing more, and a list read again holds one copy of
    // its rows, not the old and the new side by side until the new come.
    // Held rows are never written over, so a store on another thread may
    // read them while this one goes on.
    class Shared;
    std::shared_ptr<const Shared> share() const;
    // Rows appended from now on that equal one of `rows` near where the
    // last one was found take that one's bytes (and keep its block) instead
    // of a copy; a block mostly of rows no longer held is not kept, its
    // rows copied anew, so blocks of rows gone do not pile up.
    void reuseFrom(std::shared_ptr<const Shared> rows);
    // Of the rows appended since reuseFrom(), how many were shared.
    int reusedRows() const { return m_reused; }
    // Bytes of the blocks this store holds (its own and those shared).
    size_t blockBytes() const { return m_chunkBytes; }

    int size() const { return int(m_rows.size()); }
    int columnCount() const { return int(m_slots.size()); }

    // Copies a row out of an output message of the layout's statement.
    void append(const unsigned char* message);
    QVariant value(int row, int column) const;
    QVector<QVariant> row(int row) const;
    // Puts `values` (one per column, as the data set holds them) in place of
    // row `row`.
    void replace(int row, const QVector<QVariant>& values);

private:
    enum class Kind : quint8 {
        None,
        Short,
        Long,
        Int64,
        Float,
        Double,
        Boolean,
        Date,
        Time,
        Timestamp,
        Text,
        Varying
    };
    struct Slot {
        Kind kind = Kind::None;
        int scale = 0;
        unsigned fixed = 0;  // where the value (for text, its length) lies in the row
        int text = -1;       // for text: its place among the text columns
        unsigned offset = 0; // in the output message
        unsigned nullOffset = 0;
        unsigned length = 0; // declared length of fixed text
    };

    unsigned char* allocate(size_t size);
    size_t rowSize(const unsigned char* row) const;
    void appendRow(const unsigned char* row, size_t size);
    const unsigned char* textAt(const unsigned char* row, const Slot& s) const;

    std::vector<Slot> m_slots;
    std::vector<int> m_textSlots;          // slot of each text column, in order
    std::vector<unsigned short> m_lengths; // of the row being appended
    unsigned m_bitmapSize = 0;
    unsigned m_headerSize = 0; // bitmap and fixed part
    std::vector<const unsigned char*> m_rows;
    struct Chunk {
        std::shared_ptr<unsigned char[]> bytes;
        size_t size = 0;
    };
    std::vector<Chunk> m_chunks;
    size_t m_free = 0; // bytes left at the end of the last chunk
    unsigned char* m_next = nullptr;
    size_t m_chunkBytes = 0; // of every chunk held
    size_t m_nextChunk = 0;  // the size of the chunk to come
    // Reading anew: the rows to share, where the next is looked for, which
    // of their blocks this store holds already, and the row being built.
    std::shared_ptr<const Shared> m_reuse;
    size_t m_reuseAt = 0;
    std::vector<bool> m_reuseHeld;
    std::vector<bool> m_reuseDense;
    std::vector<unsigned char> m_scratch;
    int m_reused = 0;
};
