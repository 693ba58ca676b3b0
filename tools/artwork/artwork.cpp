// The status icons, the Call button's loudspeaker and the demo banner, drawn
// with QPainter so that they can be redrawn and reviewed like code.

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdio>
#include <functional>

namespace {

const QColor outline(60, 40, 20);
const QColor skin(255, 206, 150);
const QColor skinDark(200, 130, 70);

// The fill is needed because a new QImage starts with undefined pixels. What is not painted stays
// transparent, which gives the icons their clear corners.
QImage canvas(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    return img;
}

// The face that pictures 4 and 11 begin with; it has no eyes, because they differ. It leaves its
// own pen and an empty brush set on the painter, so the caller must choose both before drawing on.
void smileyFace(QPainter& p)
{
    QRadialGradient g(QPointF(6, 5), 9);
    g.setColorAt(0, QColor(255, 250, 150));
    g.setColorAt(1, QColor(245, 200, 0));
    p.setPen(QPen(QColor(150, 100, 0), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    p.setPen(QPen(QColor(90, 50, 0), 1.3, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    // Qt counts arcs in sixteenths of a degree, counterclockwise from three o'clock. From 200 over
    // 140 degrees the arc ends at 340 and passes 270, the lowest point, so the mouth smiles.
    p.drawArc(QRectF(4.5, 5, 7, 6.5), 200 * 16, 140 * 16);
}

using Draw = std::function<void(QPainter&)>;

// The position in this table is the picture's number and, in main(), its file name, so inserting
// or reordering entries renames the pictures. The functions paint on a clear 16 by 16 canvas with
// antialiasing on, and later shapes cover earlier ones. Entry 0 paints nothing but must still be
// callable.
const Draw icons[15] = {
    // 0: blank
    [](QPainter&) {},
    // 1: thumbs-up hand
    [](QPainter& p) {
        p.setPen(QPen(outline, 1));
        p.setBrush(QColor(40, 90, 200));
        // Half coordinates suit a pen of width 1: the stroke at x 1.5 covers 1 to 2, one whole
        // pixel, and stays crisp.
        p.drawRect(QRectF(1.5, 8.5, 3, 6));
        p.setBrush(skin);
        // One closed outline: up the thumb's left side, over its tip, then down the right, where
        // the curves bulge into fingers. The crease lines below sit near y 9.3, 11.4 and 13.4,
        // where those curves meet, so move them together.
        QPainterPath hand;
        hand.moveTo(4.5, 8.5);
        hand.lineTo(7, 8.5);
        hand.lineTo(7, 3);
        hand.cubicTo(7, 1, 9.8, 1, 9.8, 3.2);
        hand.lineTo(9.5, 7);
        hand.lineTo(13.5, 7);
        hand.cubicTo(15, 7, 15, 9, 13.8, 9.3);
        hand.cubicTo(15, 9.6, 14.8, 11.3, 13.6, 11.4);
        hand.cubicTo(14.6, 11.8, 14.3, 13.4, 13.2, 13.4);
        hand.cubicTo(13.8, 14, 13.2, 14.9, 12.5, 14.9);
        hand.lineTo(4.5, 14.9);
        hand.closeSubpath();
        p.drawPath(hand);
        p.setPen(QPen(skinDark, 0.8));
        p.drawLine(QPointF(10, 9.3), QPointF(13.5, 9.3));
        p.drawLine(QPointF(10, 11.4), QPointF(13.3, 11.4));
        p.drawLine(QPointF(10, 13.3), QPointF(12.8, 13.3));
    },
    // 2: yellow horn
    [](QPainter& p) {
        p.setPen(QPen(QColor(150, 95, 0), 1));
        QLinearGradient g(0, 3, 0, 14);
        g.setColorAt(0, QColor(255, 245, 120));
        g.setColorAt(1, QColor(230, 170, 0));
        p.setBrush(g);
        QPainterPath bell;
        bell.moveTo(1.5, 7);
        bell.lineTo(8, 6.5);
        bell.cubicTo(10.5, 6, 12, 3.5, 13, 1.5);
        bell.lineTo(13, 14.5);
        bell.cubicTo(12, 12.5, 10.5, 10, 8, 9.5);
        bell.lineTo(1.5, 9);
        bell.closeSubpath();
        p.drawPath(bell);
        p.setBrush(QColor(200, 130, 0));
        // This ellipse is centred on x 13 with the same height as the bell's right edge, so it
        // hides that straight edge and forms the opening.
        p.drawEllipse(QRectF(11.5, 1.5, 3, 13));
        p.setBrush(QColor(120, 120, 120));
        p.drawRect(QRectF(0.5, 6.5, 2, 3));
        p.setPen(QPen(QColor(150, 95, 0), 1.2));
        p.drawLine(QPointF(4.5, 9), QPointF(4.5, 12));
        p.drawLine(QPointF(4.5, 12), QPointF(8, 12));
        p.drawLine(QPointF(8, 12), QPointF(8, 9.5));
    },
    // 3: green circular arrow
    [](QPainter& p) {
        const QColor green(20, 150, 40);
        p.setPen(QPen(green, 2.4, Qt::SolidLine, Qt::FlatCap));
        p.setBrush(Qt::NoBrush);
        // Starts at the top and runs 280 degrees counterclockwise, ending 10 degrees above three
        // o'clock. The gap is at the upper right, and the head below covers the start and points
        // into it, so the arrow reads clockwise.
        p.drawArc(QRectF(2.5, 2.5, 11, 11), 90 * 16, 280 * 16);
        p.setPen(QPen(QColor(10, 100, 20), 0.8));
        p.setBrush(green);
        const QPointF head[3] = {QPointF(7.5, -0.2), QPointF(12.2, 2.6), QPointF(7.5, 5.8)};
        p.drawPolygon(head, 3);
    },
    // 4: smiley
    [](QPainter& p) {
        smileyFace(p);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(60, 30, 0));
        p.drawEllipse(QRectF(5, 4.5, 2, 2.5));
        p.drawEllipse(QRectF(9, 4.5, 2, 2.5));
    },
    // 5: ambulance with a red cross
    [](QPainter& p) {
        p.setPen(QPen(QColor(70, 70, 70), 1));
        p.setBrush(Qt::white);
        QPainterPath body;
        body.moveTo(0.5, 4.5);
        body.lineTo(10.5, 4.5);
        body.lineTo(10.5, 6.5);
        body.lineTo(13, 6.5);
        body.lineTo(15.5, 9.5);
        body.lineTo(15.5, 12.5);
        body.lineTo(0.5, 12.5);
        body.closeSubpath();
        p.drawPath(body);
        p.setBrush(QColor(140, 200, 255));
        p.drawRect(QRectF(11.2, 7.3, 2, 2));
        // No pen from here, so the two bars of the cross, both centred on (5, 8.5), merge without
        // a line between them.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(220, 0, 0));
        p.drawRect(QRectF(4, 5.5, 2, 6));
        p.drawRect(QRectF(2, 7.5, 6, 2));
        p.setBrush(QColor(0, 90, 255));
        p.drawRect(QRectF(3.5, 2.5, 3, 2));
        p.setPen(QPen(Qt::black, 1));
        p.setBrush(QColor(40, 40, 40));
        p.drawEllipse(QRectF(2, 11, 3.5, 3.5));
        p.drawEllipse(QRectF(10.5, 11, 3.5, 3.5));
    },
    // 6: alarm clock
    [](QPainter& p) {
        p.setPen(QPen(QColor(120, 0, 0), 1));
        p.setBrush(QColor(230, 180, 0));
        // Bells and feet come before the dial, which covers their inner ends.
        p.drawEllipse(QRectF(0.5, 0.5, 5, 5));
        p.drawEllipse(QRectF(10.5, 0.5, 5, 5));
        p.setPen(QPen(QColor(120, 0, 0), 1.3));
        p.drawLine(QPointF(4, 13), QPointF(2.5, 15.3));
        p.drawLine(QPointF(12, 13), QPointF(13.5, 15.3));
        p.setBrush(Qt::white);
        p.setPen(QPen(QColor(200, 20, 20), 1.6));
        p.drawEllipse(QRectF(2, 2.5, 12, 12));
        p.setPen(QPen(Qt::black, 1.1, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 8.5), QPointF(8, 4.8));
        p.drawLine(QPointF(8, 8.5), QPointF(10.6, 9.8));
    },
    // 7: light bulb
    [](QPainter& p) {
        QRadialGradient g(QPointF(6.5, 5), 7);
        g.setColorAt(0, QColor(255, 255, 220));
        g.setColorAt(1, QColor(255, 215, 0));
        p.setPen(QPen(QColor(170, 130, 0), 1));
        p.setBrush(g);
        QPainterPath glass;
        // The glass ends at y 11 between x 5.5 and 10.5, where the cap starts with the same width,
        // so the two must be moved together.
        glass.moveTo(5.5, 11);
        glass.cubicTo(5.5, 8.5, 2.5, 7.5, 2.5, 5.5);
        glass.cubicTo(2.5, 2.5, 5, 0.5, 8, 0.5);
        glass.cubicTo(11, 0.5, 13.5, 2.5, 13.5, 5.5);
        glass.cubicTo(13.5, 7.5, 10.5, 8.5, 10.5, 11);
        glass.closeSubpath();
        p.drawPath(glass);
        p.setPen(QPen(QColor(80, 80, 80), 1));
        p.setBrush(QColor(170, 170, 170));
        p.drawRect(QRectF(5.5, 11, 5, 3));
        p.setBrush(QColor(90, 90, 90));
        p.drawRect(QRectF(6.5, 14, 3, 1.5));
        p.setPen(QPen(QColor(190, 120, 0), 0.8));
        p.drawLine(QPointF(7, 10.5), QPointF(7, 7));
        p.drawLine(QPointF(9, 10.5), QPointF(9, 7));
    },
    // 8: tick in a box
    [](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(1.5, 3.5, 11, 11));
        p.setPen(QPen(QColor(0, 150, 0), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF tick[3] = {QPointF(3.5, 8.5), QPointF(6.5, 12), QPointF(14.5, 1.5)};
        p.drawPolyline(tick, 3);
    },
    // 9: walking man
    [](QPainter& p) {
        const QColor c(20, 50, 140);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        p.drawEllipse(QRectF(7, 0.3, 3.4, 3.4));
        p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // The hip at (7.3, 9.5) joins trunk and both legs, and both arms start at (8.2, 5.5) on
        // the trunk; a change to either point is needed in all its uses.
        p.drawLine(QPointF(8.3, 5), QPointF(7.3, 9.5));
        const QPointF front[3] = {QPointF(7.3, 9.5), QPointF(9.5, 12), QPointF(10.5, 15)};
        p.drawPolyline(front, 3);
        const QPointF back[3] = {QPointF(7.3, 9.5), QPointF(6, 12.5), QPointF(3.5, 14.5)};
        p.drawPolyline(back, 3);
        p.setPen(QPen(c, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF arm1[3] = {QPointF(8.2, 5.5), QPointF(10.5, 7.5), QPointF(12.5, 7)};
        p.drawPolyline(arm1, 3);
        const QPointF arm2[3] = {QPointF(8.2, 5.5), QPointF(6, 7.5), QPointF(4.5, 9.5)};
        p.drawPolyline(arm2, 3);
    },
    // 10: hourglass
    [](QPainter& p) {
        p.setPen(QPen(QColor(60, 90, 130), 1));
        p.setBrush(QColor(225, 240, 255));
        // Listed clockwise around the outline; the points at y 8 pinch it to a neck 1.6 wide.
        // Another order could make the sides cross.
        const QPointF glass[6] = {QPointF(4, 2.5),   QPointF(12, 2.5), QPointF(8.8, 8),
                                  QPointF(12, 13.5), QPointF(4, 13.5), QPointF(7.2, 8)};
        p.drawPolygon(glass, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(230, 170, 40));
        const QPointF top[3] = {QPointF(5.8, 5), QPointF(10.2, 5), QPointF(8, 8)};
        p.drawPolygon(top, 3);
        const QPointF bottom[4] = {QPointF(8, 10), QPointF(11.2, 13), QPointF(4.8, 13), QPointF(8, 10)};
        p.drawPolygon(bottom, 4);
        p.setPen(QPen(QColor(100, 55, 20), 1));
        p.setBrush(QColor(150, 90, 40));
        p.drawRect(QRectF(2.5, 0.5, 11, 2));
        p.drawRect(QRectF(2.5, 13.5, 11, 2));
    },
    // 11: smiley with sunglasses
    [](QPainter& p) {
        smileyFace(p);
        p.setPen(QPen(Qt::black, 0.9));
        // The line goes under the lenses and stays visible in the 1.4 gap between them and at both
        // sides.
        p.drawLine(QPointF(1.5, 6), QPointF(14.5, 6));
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(15, 15, 15));
        p.drawRoundedRect(QRectF(3, 5, 4.3, 3.3), 1.2, 1.2);
        p.drawRoundedRect(QRectF(8.7, 5, 4.3, 3.3), 1.2, 1.2);
        p.setBrush(QColor(120, 160, 255));
        p.drawRect(QRectF(4, 5.6, 1.2, 0.8));
        p.drawRect(QRectF(9.7, 5.6, 1.2, 0.8));
    },
    // 12: green disc
    [](QPainter& p) {
        QRadialGradient g(QPointF(6, 5.5), 9);
        g.setColorAt(0, QColor(170, 255, 170));
        g.setColorAt(0.5, QColor(30, 190, 40));
        g.setColorAt(1, QColor(0, 110, 10));
        p.setPen(QPen(QColor(0, 90, 0), 1));
        p.setBrush(g);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    },
    // 13: red X
    [](QPainter& p) {
        // Both dark strokes come before the red ones. The difference in width, 4.2 against 2.6,
        // leaves a rim of 0.8 on either side; drawing one finished bar after the other would run a
        // dark rim across the first.
        p.setPen(QPen(QColor(130, 0, 0), 4.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 3), QPointF(13, 13));
        p.drawLine(QPointF(13, 3), QPointF(3, 13));
        p.setPen(QPen(QColor(235, 20, 20), 2.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(3, 3), QPointF(13, 13));
        p.drawLine(QPointF(13, 3), QPointF(3, 13));
    },
    // 14: hand with flags
    [](QPainter& p) {
        p.setPen(QPen(QColor(70, 45, 20), 1.2));
        p.drawLine(QPointF(6.5, 11), QPointF(3, 0.8));
        p.drawLine(QPointF(9.5, 11), QPointF(13, 0.8));
        p.setPen(QPen(QColor(150, 0, 0), 0.7));
        p.setBrush(QColor(235, 30, 30));
        const QPointF red[4] = {QPointF(3, 0.8), QPointF(-0.5, 1.8), QPointF(0.6, 6.3), QPointF(4.4, 5)};
        p.drawPolygon(red, 4);
        p.setPen(QPen(QColor(0, 60, 150), 0.7));
        p.setBrush(QColor(30, 110, 240));
        const QPointF blue[4] = {QPointF(13, 0.8), QPointF(16.5, 1.8), QPointF(15.4, 6.3), QPointF(11.6, 5)};
        p.drawPolygon(blue, 4);
        // Fist gripping both poles: four knuckles, the thumb across them.
        p.setPen(QPen(outline, 0.9));
        p.setBrush(skin);
        for (int k = 0; k < 4; ++k)
            p.drawEllipse(QRectF(3.6 + k * 2.2, 8.4, 2.6, 3.2));
        p.drawRoundedRect(QRectF(3.6, 10, 8.8, 5.6), 1.8, 1.8);
        p.setPen(Qt::NoPen);
        // Borderless and still in the skin colour, this strip paints over most of the palm's upper
        // outline and joins the knuckles to the palm. It has to follow both and precede the thumb.
        p.drawRect(QRectF(4.1, 9.9, 7.8, 1.2));
        p.setPen(QPen(outline, 0.9));
        p.setBrush(QColor(245, 190, 130));
        p.drawRoundedRect(QRectF(2.4, 10.8, 6.6, 2.6), 1.3, 1.3);
    },
};

QImage loudspeaker()
{
    QImage img = canvas(80, 104);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Magnet box.
    QLinearGradient box(0, 36, 0, 68);
    box.setColorAt(0, QColor(120, 120, 130));
    box.setColorAt(1, QColor(50, 50, 60));
    p.setPen(QPen(QColor(30, 30, 35), 2));
    p.setBrush(box);
    p.drawRoundedRect(QRectF(3, 36, 22, 32), 3, 3);
    // Cone.
    QLinearGradient cone(25, 0, 56, 0);
    cone.setColorAt(0, QColor(70, 70, 80));
    cone.setColorAt(1, QColor(175, 175, 190));
    p.setBrush(cone);
    // The cone starts at x 25, where the box ends, and its mouth at x 54 runs from y 10 to 94; the
    // ellipse below is centred there with the same height and closes it.
    QPainterPath c;
    c.moveTo(25, 38);
    c.lineTo(54, 10);
    c.cubicTo(58, 30, 58, 74, 54, 94);
    c.lineTo(25, 66);
    c.closeSubpath();
    p.drawPath(c);
    p.setBrush(QColor(90, 90, 100));
    p.drawEllipse(QRectF(50, 10, 8, 84));
    // Sound.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(30, 90, 200), 3.5, Qt::SolidLine, Qt::RoundCap));
    // The arcs spread 50 and 48 degrees either side of three o'clock, so they open out to the
    // right. Both rectangles are centred on y 52, like the cone.
    p.drawArc(QRectF(44, 34, 26, 36), -50 * 16, 100 * 16);
    p.drawArc(QRectF(44, 20, 34, 64), -48 * 16, 96 * 16);
    return img;
}

QImage banner()
{
    // This format has no transparency and the image starts undefined, so the first fillRect() has
    // to cover all of it.
    QImage img(786, 60, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Deep blue under the yellow title, light at the right under the black
    // date and clock.
    QLinearGradient g(0, 0, 786, 0);
    g.setColorAt(0.0, QColor(0, 30, 100));
    g.setColorAt(0.45, QColor(0, 60, 150));
    g.setColorAt(0.72, QColor(60, 130, 210));
    g.setColorAt(0.82, QColor(190, 220, 250));
    g.setColorAt(1.0, QColor(235, 245, 255));
    p.fillRect(img.rect(), g);
    QLinearGradient shade(0, 0, 0, 60);
    shade.setColorAt(0, QColor(255, 255, 255, 40));
    shade.setColorAt(0.5, QColor(255, 255, 255, 0));
    shade.setColorAt(1, QColor(0, 0, 40, 50));
    p.fillRect(img.rect(), shade);
    // Soft waves between the title and the clock.
    for (int i = 0; i < 5; ++i) {
        QPainterPath wave;
        const double y = 14 + i * 8;
        wave.moveTo(380, y + 10);
        wave.cubicTo(450, y - 12, 520, y + 24, 640, y);
        // The fade from alpha 0 hides the left ends of the waves. Lower waves are more opaque,
        // from 40 up to 72.
        QLinearGradient fade(380, 0, 640, 0);
        fade.setColorAt(0, QColor(255, 255, 255, 0));
        fade.setColorAt(0.35, QColor(255, 255, 255, 40 + i * 8));
        fade.setColorAt(1, QColor(255, 255, 255, 40 + i * 8));
        p.setPen(QPen(QBrush(fade), 2));
        p.drawPath(wave);
    }
    for (int i = 0; i < 9; ++i) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 22 + i * 3));
        const double r = 4 + (i % 3) * 3;
        // The remainders scatter the discs instead of lining them up: i = 2 gives y 12 + 34 = 46
        // and radius 10, reaching down to 56, just above the yellow line.
        p.drawEllipse(QPointF(420 + i * 24, 12 + (i * 17) % 38), r, r);
    }
    p.fillRect(QRect(0, 58, 786, 2), QColor(255, 200, 0));
    return img;
}

// Creates missing folders first; if that fails, it shows up as a failed save. Returns false after
// printing the path and leaves it to main() to carry on.
bool save(const QImage& img, const QString& path, const char* format)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!img.save(path, format)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // QGuiApplication reads this when it is constructed, so it must be set before. The offscreen
    // platform lets the tool run without a display; a value already set is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // Counted after the application object exists, because that removes the Qt options it
    // recognises from argc and argv.
    if (argc != 2) {
        std::fprintf(stderr, "usage: artwork <resources folder>\n");
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    bool ok = true;
    for (int i = 0; i < 15; ++i) {
        QImage img = canvas(16, 16);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        icons[i](p);
        // The painter has to finish with the image before it is saved.
        p.end();
        // `&=` evaluates save() even when `ok` is already false, so one failure does not stop the
        // others. Picture 3 goes to imagens/03.png.
        ok &= save(img, QStringLiteral("%1/imagens/%2.png").arg(out).arg(i, 2, 10, QLatin1Char('0')), "PNG");
    }
    ok &= save(loudspeaker(), out + QStringLiteral("/figuras/altofalante.png"), "PNG");
    ok &= save(banner(), out + QStringLiteral("/demo/figuras/BarraPrincipal.bmp"), "BMP");
    return ok ? 0 : 1;
}
