#include "appicon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {
QPixmap drawIcon(int size)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(size / 64.0, size / 64.0);

    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1f, 0x5f, 0x8b));
    painter.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);

    // A handset, tilted as it lies on its cradle.
    QPainterPath handset;
    handset.moveTo(16, 22);
    handset.cubicTo(16, 14, 48, 14, 48, 22);
    handset.lineTo(48, 27);
    handset.lineTo(40, 27);
    handset.lineTo(40, 22);
    handset.cubicTo(36, 20, 28, 20, 24, 22);
    handset.lineTo(24, 27);
    handset.lineTo(16, 27);
    handset.closeSubpath();
    painter.setBrush(Qt::white);
    painter.drawPath(handset);
    painter.drawRoundedRect(QRectF(14, 32, 36, 20), 4, 4);
    painter.setBrush(QColor(0x1f, 0x5f, 0x8b));
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 3; ++column)
            painter.drawEllipse(QPointF(22 + column * 10, 38 + row * 8), 2.5, 2.5);
    }
    return pixmap;
}
} // namespace

QIcon appIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128})
        icon.addPixmap(drawIcon(size));
    return icon;
}
