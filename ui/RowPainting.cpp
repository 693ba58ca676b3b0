#include "ui/RowPainting.h"

#include "data/TicketStatus.h"

CellPaint CellPaint::decide(int recNo, bool drawStateEmpty, bool statusColumn, const QString& statusText,
                            bool priorityColumn, const QString& priorityText)
{
    CellPaint p;
    if (recNo % 2 != 0)
        p.band = drawStateEmpty ? Band::Band : Band::Highlight;
    if (statusColumn && !statusText.isEmpty()) {
        // The picture's number is the status code (TicketStatus.h); a text
        // that is not a whole number (typed into the cell) draws no icon.
        bool ok = false;
        const int n = statusText.toInt(&ok);
        if (ok && n >= 0 && n < 15)
            p.icon = n;
    }
    if (priorityColumn)
        p.icon = priorityText == TicketPriority::Priority ? 5 : 0;
    return p;
}
