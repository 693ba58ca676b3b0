#pragma once

// Receipt printers that speak ESC/POS: the ticket as the bytes they print,
// and the road to them, a TCP port (9100) or a device file (/dev/usb/lp0).

#include "perifericos/Bilhete.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace escpos {

// The whole job: reset, Windows-1252 code page, logo, text, feed and cut.
// `logo` is printed as a raster at most `larguraPontos` dots wide.
QByteArray trabalho(const Bilhete& b, const QImage& logo = QImage(), int larguraPontos = 512);

// The raster command (GS v 0) for `imagem`, scaled to at most `larguraPontos`
// dots, dark pixels printed.
QByteArray raster(const QImage& imagem, int larguraPontos);

// The two status requests sent before a job, and again after it: printer
// (DLE EOT 1) and paper (DLE EOT 4).
QByteArray pedidoEstado();

using Resultado = ResultadoImpressao;

// Interprets the answers to pedidoEstado(): the text of a problem, or empty.
// `printer` and `papel` are -1 when no answer came.
QString avisoDoEstado(int printer, int papel);

// Sends `dados` to `endereco`: "host[:port]" (port 9100 by default) or an
// absolute device path. Blocking, bounded by `limiteMs`; for a thread of its own.
// Printed only when the printer took the whole job and said so: over TCP it
// answers the status asked after the job; a device takes the last byte and
// reports a sound status. A printer that answers no status request is not
// sent the job.
Resultado enviar(const QString& endereco, const QByteArray& dados, int limiteMs = 5000);

// Whether the printer answers at `endereco` and can print, without printing.
Resultado testar(const QString& endereco, int limiteMs = 3000);

} // namespace escpos
