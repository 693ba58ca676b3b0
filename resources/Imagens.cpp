#include "resources/Imagens.h"

#include <QDir>

// The resources live in this static library; nothing else would pull their
// registration into a program that links it.
static void initResources()
{
    static const bool done = [] {
        Q_INIT_RESOURCE(imagens);
        return true;
    }();
    (void)done;
}

QString imagemPath(int index)
{
    return QStringLiteral(":/imagens/%1.png").arg(index, 2, 10, QLatin1Char('0'));
}

QList<QPixmap> imagensPadrao()
{
    initResources();
    QList<QPixmap> list;
    list.reserve(ImagensCount);
    for (int i = 0; i < ImagensCount; ++i)
        list.append(QPixmap(imagemPath(i)));
    return list;
}

QPixmap figuraChamada()
{
    initResources();
    return QPixmap(QStringLiteral(":/figuras/altofalante.png"));
}
