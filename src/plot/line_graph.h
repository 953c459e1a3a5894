#pragma once
// The line graph every drawing uses: a QCPGraph that strokes long lines piece by piece.
//
// Qt's raster engine fills the outline of a wide antialiased line (wider than one pixel, as
// every line of a figure is once it is rendered at 150 or 300 dpi) in a time that grows with
// the square of the line's length in a pixel row: a noisy spectrum of 1,340 points took 20 ms
// where 16-point pieces take 4. Pieces join without a visible seam: they are stroked with flat
// caps (the line's own square caps are drawn at its two ends only), a dashed line carries its
// dash pattern on from piece to piece, and a translucent line is stroked opaque and laid on
// with its opacity, so that pieces overlapping each other do not darken (in rendered images;
// on screen a translucent line is stroked whole). Vector output (PDF, SVG) gets the whole line.
#include <qcustomplot.h>

namespace varelix {

class LineGraph : public QCPGraph {
public:
    // Points per piece.
    static constexpr int kPiece = 16;

    LineGraph(QCPAxis* key, QCPAxis* value) : QCPGraph(key, value) {}

protected:
    void drawLinePlot(QCPPainter* painter, const QVector<QPointF>& lines) const override;

private:
    void draw_pieces(QCPPainter* painter, const QVector<QPointF>& lines, const QPen& pen) const;
};

}  // namespace varelix
