/*
 * Paints the icon from shapes on a 64-unit grid, once for each listed size, so small sizes are
 * drawn directly and not shrunk from a large picture.
 */
#include "desktop/app_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QRadialGradient>

namespace tirvel::desktop {

namespace {

QPixmap draw(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 64.0, size / 64.0);

    QRectF tile(2, 2, 60, 60);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor("#1E1B2E"));
    p.drawRoundedRect(tile, 14, 14);

    QRadialGradient glow(QPointF(32, 32), 30);
    // The glow is clear up to 0.62 of the radius, 18.6 of 30 units, then grows towards the edge;
    // beyond the radius the last colour continues into the corners.
    glow.setColorAt(0.62, QColor(182, 156, 255, 0));
    glow.setColorAt(1.0, QColor(182, 156, 255, 230));
    p.setBrush(glow);
    p.drawRoundedRect(tile, 14, 14);

    QPainterPath bell;
    bell.moveTo(32, 14);
    bell.cubicTo(25, 14, 20, 19.4, 20, 26.4);
    bell.lineTo(20, 34.6);
    bell.lineTo(16.4, 40.2);
    bell.cubicTo(15.7, 41.3, 16.5, 42.8, 17.8, 42.8);
    bell.lineTo(46.2, 42.8);
    bell.cubicTo(47.5, 42.8, 48.3, 41.3, 47.6, 40.2);
    bell.lineTo(44, 34.6);
    bell.lineTo(44, 26.4);
    bell.cubicTo(44, 19.4, 39, 14, 32, 14);
    bell.addEllipse(QPointF(32, 46), 5, 5);
    p.setBrush(Qt::white);
    // The ellipse starts at 41 and the body ends at 42.8; merging the outlines keeps the default
    // odd-even fill from leaving that overlap hollow.
    p.drawPath(bell.simplified());
    return pixmap;
}

}  // namespace

QIcon app_icon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(draw(size));
    return icon;
}

}  // namespace tirvel::desktop
