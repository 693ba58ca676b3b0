#include "totem/ImpressoraCups.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPrinter>
#include <QPrinterInfo>

namespace {

QPrinterInfo filaDe(const QString& fila)
{
    return fila.isEmpty() ? QPrinterInfo::defaultPrinter() : QPrinterInfo::printerInfo(fila);
}

QString nomeDa(const QString& fila)
{
    return fila.isEmpty() ? QStringLiteral("padrão") : QStringLiteral("\"%1\"").arg(fila);
}

ResultadoImpressao semFila(const QString& fila)
{
    return {false, QStringLiteral("a fila de impressão %1 não existe").arg(nomeDa(fila)),
            QStringLiteral("a fila de impressão do totem não existe: chame o administrador")};
}

ResultadoImpressao filaParada(const QString& fila)
{
    return {false, QStringLiteral("a fila de impressão %1 está parada ou com erro").arg(nomeDa(fila)),
            QStringLiteral("a impressora está parada: verifique se está ligada e com papel, e reative a "
                           "fila de impressão")};
}

QString recusou()
{
    return QStringLiteral("a impressora recusou a senha: verifique se está ligada e com papel");
}

} // namespace

// Sizes are in u, so the layout holds at any resolution: on an 80 mm page u is 0.8 mm and the 30u
// number is 24 mm high. y runs down the page, and each block drawn moves it on for the next.
void desenharBilhete(QPainter& p, const QRectF& area, const Bilhete& b, const QImage& logo)
{
    p.save();
    p.fillRect(area, Qt::white);
    p.setPen(Qt::black);
    const qreal u = area.width() / 100.0; // one hundredth of the width
    qreal y = area.top() + 2 * u;
    auto texto = [&](const QString& s, qreal altura, bool negrito) {
        QFont f(QStringLiteral("Liberation Sans"));
        // In a tiny area the height truncates to 0, which is not a valid pixel size, hence the
        // floor of 1.
        f.setPixelSize(qMax(1, int(altura)));
        f.setBold(negrito);
        p.setFont(f);
        const QFontMetricsF fm(f);
        const QRectF linha(area.left() + 2 * u, y, area.width() - 4 * u, area.height());
        // Measured with the same rectangle and flags as the drawing below, so y advances by the
        // height the wrapped text really takes.
        const QRectF usado = p.boundingRect(linha, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, s);
        p.drawText(linha, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, s);
        y += usado.height() + fm.descent();
    };
    if (!logo.isNull()) {
        // Fits the logo in 60u by 25u, proportions kept: 400 by 100 pixels become 60u by 15u.
        const QSizeF tam = QSizeF(logo.size()).scaled(QSizeF(60 * u, 25 * u), Qt::KeepAspectRatio);
        p.drawImage(QRectF(area.center().x() - tam.width() / 2, y, tam.width(), tam.height()), logo);
        y += tam.height() + 2 * u;
    }
    if (!b.cabecalho.isEmpty())
        texto(b.cabecalho, 6 * u, true);
    y += 2 * u;
    texto(b.tipo, 8 * u, true);
    if (b.prioridade)
        texto(QStringLiteral("PRIORITÁRIO"), 6 * u, true);
    texto(b.numero(), 30 * u, true);
    texto(b.dataHora(), 5 * u, false);
    texto(b.linhaAFrente(), 5 * u, false);
    p.restore();
}

namespace cups {

ResultadoImpressao imprimir(const Bilhete& b, const QImage& logo, const QString& fila,
                            const QString& saidaPdf)
{
    QPrinter printer(QPrinter::HighResolution);
    if (saidaPdf.isEmpty()) {
        const QPrinterInfo info = filaDe(fila);
        if (info.isNull())
            return semFila(fila);
        if (info.state() == QPrinter::Error || info.state() == QPrinter::Aborted)
            return filaParada(fila);
        printer.setPrinterName(info.printerName());
    } else {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(saidaPdf);
    }
    printer.setDocName(QStringLiteral("Senha %1").arg(b.numero()));
    printer.setFullPage(true);
    printer.setPageSize(QPageSize(QSizeF(80, 120), QPageSize::Millimeter, QStringLiteral("Senha 80 mm")));
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    QPainter p;
    if (!p.begin(&printer))
        return {false, QStringLiteral("a fila de impressão %1 não aceitou o trabalho").arg(nomeDa(fila)),
                recusou()};
    desenharBilhete(p, QRectF(QPointF(0, 0), QSizeF(printer.width(), printer.height())), b, logo);
    if (!p.end() || printer.printerState() == QPrinter::Error || printer.printerState() == QPrinter::Aborted)
        return {false, QStringLiteral("a fila de impressão %1 recusou o trabalho").arg(nomeDa(fila)),
                recusou()};
    return {true, QString(), QString()};
}

ResultadoImpressao testar(const QString& fila)
{
    const QPrinterInfo info = filaDe(fila);
    if (info.isNull())
        return semFila(fila);
    if (info.state() == QPrinter::Error || info.state() == QPrinter::Aborted)
        return filaParada(fila);
    return {true, QString(), QString()};
}

} // namespace cups
