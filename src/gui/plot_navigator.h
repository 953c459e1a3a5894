#pragma once
// View-only navigation of a figure: only axis ranges change, never what is drawn.
//   - Mouse wheel: zooms about the pointer, inside a plot area both ways, below it x alone, left
//     or right of it y alone. One notch away from the user shows 0.85 of the range.
//   - Middle button, or Shift with the left button: drags the view.
//   - Left double-click in a plot area, or reset_view(): back to the full view, the ranges the
//     drawing itself set.
// The left button without Shift is left alone, for span selections (an armed selector sees the
// figure's events before the navigator and keeps its double-clicks too).
//
// x changes go to every plot area of the figure (the drawings stack their areas in one column
// over the same x values, so they stay lined up); y changes go to the plot area under the
// pointer, its right axis with its left one, so curves drawn on a twin axis keep their place
// against the others.
//
// The view of the main plot area (Figure::main_axis_rect) is remembered across redraws: the
// owner calls figure_redrawn() after each drawing, saying whether the x and the y view still
// fit what is drawn now; a view that does not is dropped.
#include <optional>
#include <vector>

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <qcustomplot.h>

#include "plot/figure.h"

class QMouseEvent;
class QWheelEvent;

namespace varelix {

class PlotNavigator : public QObject {
    Q_OBJECT
public:
    // Watches `fig` at once and turns its mouse tracking on (for pointer_moved).
    explicit PlotNavigator(Figure* fig, QObject* parent = nullptr);
    ~PlotNavigator() override;

    // What the wheel and the drag act on.
    enum class Axes { X, Y, Both };

    // The full view again, in every plot area; emits view_changed.
    void reset_view();
    // Zooms by `factor` (new range = factor x old; < 1 zooms in) about the figure pixel `at`,
    // in the plot area under it; nothing happens when `at` is on no plot area or axis. What a
    // wheel turn does, for callers without a wheel.
    void zoom_at(QPointF at, double factor);

    // The user's view of the main plot area, or nullopt where it shows the full view.
    std::optional<QCPRange> view_x() const { return view_x_; }
    std::optional<QCPRange> view_y() const { return view_y_; }
    // The owner's hook after every drawing: the new axes' ranges become the full view, then
    // the remembered x (y) view is put back when `keep_x` (`keep_y`) holds, else forgotten.
    void figure_redrawn(bool keep_x, bool keep_y);

    // Which plot area and axes a figure pixel addresses: the area itself (Both), the margin
    // below it (X), left or right of it (Y); nullptr when none.
    QCPAxisRect* target_at(QPointF at, Axes* axes) const;

signals:
    // The pointer is over a plot area, at data (x, y) of its bottom and left axes.
    void pointer_moved(double x, double y);
    // The pointer is over no plot area any more (or left the figure).
    void pointer_left();
    // The view moved: a zoom, each step of a drag, a reset.
    void view_changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Home {
        QPointer<QCPAxis> axis;
        QCPRange range;
    };

    bool _wheel(QWheelEvent* e);
    bool _press(QMouseEvent* e);
    void _drag_to(QPointF at);
    void _pointer_at(QPointF at);
    // The axes the drawing owns now, with their ranges, when the remembered ones went with an
    // older drawing.
    void _ensure_home();
    void _capture_home();
    std::optional<QCPRange> _home_of(const QCPAxis* axis) const;
    // x axes of every plot area; y axes (left, right) of one.
    std::vector<QCPAxis*> _x_axes() const;
    static std::vector<QCPAxis*> _y_axes(QCPAxisRect* rect);
    // Copies the main plot area's ranges into view_x_ / view_y_ (nullopt where they are home).
    void _note_view();
    void _changed();

    QPointer<Figure> fig_;
    const QObject* watched_;  // the figure's address, never used to reach it
    std::vector<Home> home_;
    std::optional<QCPRange> view_x_, view_y_;

    // A drag in progress: where it started and the ranges then.
    bool dragging_ = false;
    Qt::MouseButton drag_button_ = Qt::NoButton;
    QPointF drag_from_;
    std::vector<Home> drag_start_;
    bool pointer_inside_ = false;
};

}  // namespace varelix
