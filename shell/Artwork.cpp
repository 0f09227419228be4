#include "Artwork.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace cartsmith {
namespace {

// A flash cartridge seen from the front: grey shell, label window, contact strip.
void DrawCartridge(QPainter& p, const QRectF& r) {
    const qreal w = r.width();
    const qreal h = r.height();
    QPainterPath shell;
    shell.moveTo(r.left(), r.top() + h * 0.08);
    shell.quadTo(r.left(), r.top(), r.left() + w * 0.08, r.top());
    shell.lineTo(r.right() - w * 0.08, r.top());
    shell.quadTo(r.right(), r.top(), r.right(), r.top() + h * 0.08);
    shell.lineTo(r.right(), r.bottom());
    shell.lineTo(r.left(), r.bottom());
    shell.closeSubpath();
    p.setPen(QPen(QColor(60, 60, 70), qMax<qreal>(1.0, w / 60)));
    p.setBrush(QColor(170, 172, 182));
    p.drawPath(shell);

    const QRectF label(r.left() + w * 0.12, r.top() + h * 0.14, w * 0.76, h * 0.52);
    QLinearGradient sky(label.topLeft(), label.bottomLeft());
    sky.setColorAt(0, QColor(255, 196, 60));
    sky.setColorAt(1, QColor(220, 70, 40));
    p.setPen(Qt::NoPen);
    p.setBrush(sky);
    p.drawRoundedRect(label, w * 0.04, w * 0.04);

    p.setBrush(QColor(200, 160, 60));
    const qreal pinTop = r.bottom() - h * 0.1;
    const int pins = 9;
    const qreal pitch = w * 0.7 / pins;
    for (int i = 0; i < pins; ++i) {
        p.drawRect(QRectF(r.left() + w * 0.15 + i * pitch, pinTop, pitch * 0.6, h * 0.08));
    }
}

}  // namespace

QImage AboutPicture() {
    QImage image(227, 182, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient background(0, 0, 0, 182);
    background.setColorAt(0, QColor(24, 40, 88));
    background.setColorAt(1, QColor(70, 110, 180));
    p.fillRect(image.rect(), background);

    // A few pixel stars: the cart is a game cart.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 255, 220));
    const int stars[][2] = {{18, 20}, {60, 12}, {200, 26}, {180, 60}, {30, 70}, {210, 150}};
    for (const auto& s : stars) p.drawRect(s[0], s[1], 2, 2);

    DrawCartridge(p, QRectF(70, 24, 88, 104));
    p.setPen(QColor(255, 255, 255));
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(22);
    font.setBold(true);
    p.setFont(font);
    p.drawText(QRect(0, 134, 227, 26), Qt::AlignCenter, QStringLiteral("Cartsmith"));
    font.setPixelSize(11);
    font.setBold(false);
    p.setFont(font);
    p.drawText(QRect(0, 160, 227, 16), Qt::AlignCenter, QStringLiteral("GBA + NES cartridge bench"));
    p.end();
    return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither);
}

QImage AboutBanner(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(image.rect(), QColor(236, 236, 228));
    // A row of little cartridges, one per tab of the bench.
    const QColor colours[] = {QColor(220, 70, 40), QColor(60, 140, 70), QColor(50, 90, 180),
                              QColor(200, 160, 40)};
    const int step = width / 5;
    for (int i = 0; i < 4; ++i) {
        const QRectF r(step * (i + 1) - height * 0.3, height * 0.15, height * 0.6, height * 0.7);
        p.setPen(QPen(QColor(60, 60, 70), 1));
        p.setBrush(QColor(170, 172, 182));
        p.drawRoundedRect(r, 3, 3);
        p.setPen(Qt::NoPen);
        p.setBrush(colours[i]);
        p.drawRect(r.adjusted(r.width() * 0.15, r.height() * 0.15, -r.width() * 0.15,
                              -r.height() * 0.4));
    }
    p.end();
    return image;
}

QIcon AppIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48, 64}) {
        QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        DrawCartridge(p, QRectF(size * 0.12, size * 0.06, size * 0.76, size * 0.88));
        p.end();
        icon.addPixmap(QPixmap::fromImage(image));
    }
    return icon;
}

}  // namespace cartsmith
