#pragma once

// Printing through a CUPS queue with Qt Print Support, so any printer with a
// driver works: the ticket is drawn on an 80 mm receipt page.

#include "perifericos/Bilhete.h"

#include <QImage>
#include <QRectF>
#include <QString>

class QPainter;

// The ticket drawn into `area`, black on white, centred lines.
void desenharBilhete(QPainter& p, const QRectF& area, const Bilhete& b, const QImage& logo);

namespace cups {

// `fila` is the queue (empty: the default one). With `saidaPdf` the page goes
// to that PDF file instead of a queue.
ResultadoImpressao imprimir(const Bilhete& b, const QImage& logo, const QString& fila,
                            const QString& saidaPdf = QString());

// Whether the queue exists and is not stopped.
ResultadoImpressao testar(const QString& fila);

} // namespace cups
