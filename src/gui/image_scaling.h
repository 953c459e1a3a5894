#pragma once
// Image resizing with a Lanczos-3 kernel (Qt's own smooth scaling is bilinear).
#include <QImage>

namespace varelix {

// `src` resized to w x h pixels (aspect ratio not kept) with a Lanczos kernel of radius 3,
// widened when shrinking so that every source pixel contributes. Works on premultiplied
// ARGB, so transparent edges do not darken. A null image or a size <= 0 gives a null image.
QImage lanczos_resize(const QImage& src, int w, int h);

}  // namespace varelix
