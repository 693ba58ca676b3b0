#pragma once

#include <QColor>
#include <QString>

// How one data cell of a ticket grid is painted: odd records on a pale
// green band (the current cell in the highlight colours), and the status and
// priority columns as icons on white, never banded.
struct CellPaint {
    enum class Band { None, Band, Highlight };
    Band band = Band::None;
    int icon = -1; // index into Imagens; -1: no icon

    static constexpr QColor BandColor{225, 255, 226};

    // `recNo` counts from 1 in the list's order; `drawStateEmpty` is false
    // only for the grid's current cell. The texts are those of the record
    // being painted.
    static CellPaint decide(int recNo, bool drawStateEmpty, bool statusColumn, const QString& statusText,
                            bool priorityColumn, const QString& priorityText);
};
