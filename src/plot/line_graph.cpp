#include "plot/line_graph.h"

#include <algorithm>
#include <cmath>

namespace varelix {

namespace {

bool finite_point(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// `end` moved outward by `by` along the direction from `inner` to `end` (a square cap).
QPointF extended(const QPointF& inner, const QPointF& end, double by) {
    const QPointF d = end - inner;
    const double length = std::hypot(d.x(), d.y());
    return length > 0 ? end + d * (by / length) : end;
}

}  // namespace

void LineGraph::drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const {
    const QPen pen = painter->pen();
    if (pen.style() == Qt::NoPen || pen.color().alpha() == 0) return;
    applyDefaultAntialiasingHint(painter);
    if (painter->modes().testFlag(QCPPainter::pmVectorized) || lines.size() <= kPiece + 1) {
        drawPolyline(painter, lines);
        return;
    }
    if (pen.color().alpha() == 255) {
        draw_pieces(painter, lines, pen);
        return;
    }
    // A translucent line is stroked opaque into a layer that is then laid on with the line's
    // opacity, so that pieces crossing each other do not darken where a whole line would not.
    // The layer matches the device pixel for pixel only for an image without a device pixel
    // ratio (the renders of Figure); on screen the line is stroked whole, as before.
    QPaintDevice* target = painter->device();
    if (!target || target->devType() != QInternal::Image || target->devicePixelRatioF() != 1.0) {
        drawPolyline(painter, lines);
        return;
    }
    QImage layer(QSize(target->width(), target->height()), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QCPPainter p(&layer);
        p.setRenderHints(painter->renderHints());
        p.setTransform(painter->deviceTransform());
        if (painter->hasClipping()) p.setClipRegion(painter->clipRegion());
        p.setModes(painter->modes());
        QPen opaque = pen;
        QColor c = pen.color();
        c.setAlpha(255);
        opaque.setColor(c);
        draw_pieces(&p, lines, opaque);
    }
    painter->save();
    painter->resetTransform();
    painter->setClipping(false);
    painter->setOpacity(painter->opacity() * pen.color().alphaF());
    painter->drawImage(0, 0, layer);
    painter->restore();
}

void LineGraph::draw_pieces(QCPPainter* painter, const QVector<QPointF>& lines, const QPen& pen) const {
    QVector<QPointF> points = lines;
    // The line's own square caps, at its first and last points only; the pieces end flat.
    if (pen.capStyle() == Qt::SquareCap && pen.widthF() > 0) {
        const double half = pen.widthF() / 2;
        const int n = int(points.size());
        if (finite_point(points[0]) && finite_point(points[1])) points[0] = extended(points[1], points[0], half);
        if (finite_point(points[n - 1]) && finite_point(points[n - 2]))
            points[n - 1] = extended(points[n - 2], points[n - 1], half);
    }
    QPen piece_pen = pen;
    piece_pen.setCapStyle(Qt::FlatCap);
    const bool dashed = pen.style() != Qt::SolidLine;
    // Dash offsets count in pen widths (a cosmetic pen counts as one).
    const double unit = pen.widthF() > 0 ? pen.widthF() : 1.0;
    double offset = pen.dashOffset();

    QVector<QPointF> piece;
    for (int start = 0; start + 1 < points.size(); start += kPiece) {
        const int end = std::min<int>(start + kPiece, int(points.size()) - 1);
        piece = points.mid(start, end - start + 1);
        if (dashed) piece_pen.setDashOffset(offset);
        painter->setPen(piece_pen);
        drawPolyline(painter, piece);
        if (dashed) {
            for (int i = start; i < end; ++i) {
                if (finite_point(points[i]) && finite_point(points[i + 1]))
                    offset += std::hypot(points[i + 1].x() - points[i].x(), points[i + 1].y() - points[i].y()) / unit;
            }
        }
    }
    painter->setPen(pen);
}

}  // namespace varelix
