#pragma once

// The pictures built into the console. The artwork is drawn by
// tools/artwork; redraw it there, not here.

#include <QList>
#include <QPixmap>
#include <QString>

// The status icon list: 15 pictures of 16 x 16 with transparent
// backgrounds. A ticket's status code is an index into it, so the order is
// fixed: 0 blank, 1 thumbs-up (called), 2 horn (did not come), 3 green
// arrow (back in the queue), 4 smiley, 5 ambulance (priority), 6 alarm
// clock, 7 light bulb, 8 tick in a box, 9 walking man, 10 hourglass,
// 11 smiley with sunglasses, 12 green disc, 13 red X, 14 hand with flags.
QList<QPixmap> imagensPadrao();
constexpr int ImagensCount = 15;
QString imagemPath(int index);

// The Call button's loudspeaker, 80 x 104, transparent.
QPixmap figuraChamada();
