#pragma once
// A rectangle selection on one plot area of a figure: a left-button drag inside the area draws
// a translucent rectangle while the mouse moves and, on release, reports both corners in data
// coordinates (as dragged, not sorted). Other buttons pass through. It stays armed after a report
// until it is deactivated or destroyed; deleting it removes its rectangle from the figure.
#include <functional>

#include <QObject>
#include <QPointer>

#include "plot/figure.h"

class QMouseEvent;

namespace varelix {

class RectangleSelector : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(double x0, double y0, double x1, double y1)>;

    // Armed at once on `rect`. `on_select` runs after the rectangle is removed; it may delete the
    // selector.
    RectangleSelector(Figure* fig, QCPAxisRect* rect, Callback on_select, QObject* parent = nullptr);
    ~RectangleSelector() override;

    bool active() const { return active_; }
    void set_active(bool active);
    QCPAxisRect* axis_rect() const { return rect_.data(); }

    // Runs a completed drag from (x0, y0) to (x1, y1) in data coordinates as if the mouse had done
    // it; does nothing while inactive.
    void select(double x0, double y0, double x1, double y1);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointF _data(QPointF pixel) const;
    void _update_box(QPointF a, QPointF b);
    void _remove_box();

    QPointer<Figure> fig_;
    const QObject* figure_object_;  // compared with, never used: it may be a figure being destroyed
    QPointer<QCPAxisRect> rect_;
    Callback on_select_;
    bool active_ = true;
    bool dragging_ = false;
    QPointF start_;
    QPointer<QCPItemRect> box_;
};

}  // namespace varelix
