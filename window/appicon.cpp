#include "appicon.h"

#include <QApplication>
#include <QHash>
#include <QIconEngine>
#include <QStyle>
#include <QStyleOption>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <array>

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

// Draws each size when it is first asked for: a window never shown (mostly the one that waits
// for the modem) asks for none, and drawing every size up front took a measurable part of
// start-up.
class DrawnIcon : public QIconEngine
{
public:
    static constexpr std::array Sizes {16, 24, 32, 48, 64, 128};

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        // The nearest drawn size at least as large, scaled down to the size asked; never
        // scaled up, as with pixmaps added to an icon.
        const int wanted = qMin(qMin(size.width(), size.height()), Sizes.back());
        const auto found = std::find_if(Sizes.cbegin(), Sizes.cend(),
                                        [wanted](int drawn) { return drawn >= wanted; });
        const int drawn = found == Sizes.cend() ? Sizes.back() : *found;
        QPixmap &pixmap = m_drawn[drawn];
        if (pixmap.isNull())
            pixmap = drawIcon(drawn);
        QPixmap shown = drawn == wanted
                ? pixmap
                : pixmap.scaled(wanted, wanted, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode == QIcon::Disabled) {
            QStyleOption option;
            shown = QApplication::style()->generatedIconPixmap(mode, shown, &option);
        }
        return shown;
    }

    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override
    {
        QList<QSize> sizes;
        for (int size : Sizes)
            sizes << QSize(size, size);
        return sizes;
    }

    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int side = qMin(qMin(size.width(), size.height()), Sizes.back());
        return {side, side};
    }

    QIconEngine *clone() const override { return new DrawnIcon(*this); }
    QString key() const override { return QStringLiteral("varnel-drawn"); }

private:
    QHash<int, QPixmap> m_drawn;
};
} // namespace

QIcon appIcon() { return QIcon(new DrawnIcon); }
