#pragma once
// The window's pictures, drawn by the program itself so that no image files need to ship.
#include <QIcon>
#include <QImage>

namespace cartsmith {

// The About picture: 227 x 182 pixels, 256 colours.
QImage AboutPicture();
// The small picture under it.
QImage AboutBanner(int width, int height);
// The window icon.
QIcon AppIcon();

}  // namespace cartsmith
