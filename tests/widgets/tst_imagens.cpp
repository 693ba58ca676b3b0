#include "resources/Imagens.h"

#include <QImage>
#include <QTest>

class TestImagens : public QObject {
    Q_OBJECT
private slots:
    void iconList();
    void callPicture();
};

void TestImagens::iconList()
{
    const QList<QPixmap> list = imagensPadrao();
    QCOMPARE(list.size(), 15);
    for (int i = 0; i < list.size(); ++i) {
        QVERIFY2(!list[i].isNull(), qPrintable(imagemPath(i)));
        QCOMPARE(list[i].size(), QSize(16, 16));
        QVERIFY(list[i].hasAlphaChannel());
    }
    // Picture 0 is blank: priority cells other than "S" end up plain white.
    const QImage blank = list[0].toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            QCOMPARE(qAlpha(blank.pixel(x, y)), 0);
    // The rest show something, with a transparent corner around it.
    for (int i = 1; i < list.size(); ++i) {
        const QImage img = list[i].toImage().convertToFormat(QImage::Format_ARGB32);
        int opaque = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                opaque += qAlpha(img.pixel(x, y)) > 128;
        // A count of 256 would mean that the whole picture is solid, and 20 or fewer that it is
        // almost empty.
        QVERIFY2(opaque > 20 && opaque < 256, qPrintable(imagemPath(i)));
    }
}

void TestImagens::callPicture()
{
    const QPixmap speaker = figuraChamada();
    QCOMPARE(speaker.size(), QSize(80, 104));
    QCOMPARE(qAlpha(speaker.toImage().pixel(0, 0)), 0);
}

QTEST_MAIN(TestImagens)
#include "tst_imagens.moc"
