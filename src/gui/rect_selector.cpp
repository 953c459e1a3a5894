/*
 * Turns a left-button drag on one plot area into a callback with two corners in data coordinates,
 * by filtering the figure's mouse events. A press stores the start corner and creates the box,
 * moves stretch it, and the release goes through select(), which removes the box before the
 * callback runs. Pixels are converted as they arrive, so the start corner stays at its data point
 * even if the axis ranges change during the drag.
 */
#include "gui/rect_selector.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>

namespace varelix {

RectangleSelector::RectangleSelector(Figure* fig, QCPAxisRect* rect, Callback on_select, QObject* parent)
    : QObject(parent), fig_(fig), figure_object_(fig), rect_(rect), on_select_(std::move(on_select)) {
    if (fig_) fig_->installEventFilter(this);
}

RectangleSelector::~RectangleSelector() {
    _remove_box();
    if (fig_) fig_->removeEventFilter(this);
}

void RectangleSelector::set_active(bool active) {
    active_ = active;
    if (!active_) {
        // An unfinished drag is dropped without a report, and its later release passes through
        // unhandled.
        dragging_ = false;
        _remove_box();
    }
}

void RectangleSelector::select(double x0, double y0, double x1, double y1) {
    if (!active_) return;
    dragging_ = false;
    _remove_box();
    Callback cb = on_select_;  // the callback may delete this selector
    if (cb) cb(x0, y0, x1, y1);
}

// Clamps to the plot area before converting, so a drag that leaves it ends on the edge: with an
// area from x = 50 to 450, a pointer at 600 counts as 450. It dereferences rect_ unchecked, so
// callers test that first.
QPointF RectangleSelector::_data(QPointF pixel) const {
    const QRect r = rect_->rect();
    const double px = std::clamp(pixel.x(), double(r.left()), double(r.right()));
    const double py = std::clamp(pixel.y(), double(r.top()), double(r.bottom()));
    return {rect_->axis(QCPAxis::atBottom)->pixelToCoord(px), rect_->axis(QCPAxis::atLeft)->pixelToCoord(py)};
}

bool RectangleSelector::eventFilter(QObject* watched, QEvent* event) {
    // Only mouse events are looked at; the others (also those of a figure being destroyed) pass
    // before the figure pointer is touched.
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return QObject::eventFilter(watched, event);
    if (watched != figure_object_ || !fig_ || !active_ || !rect_) return QObject::eventFilter(watched, event);
    switch (type) {
        case QEvent::MouseButtonPress: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Only the press has to lie inside the area; later moves and the release may be
            // anywhere, as _data() pulls them back to the edge.
            if (e->button() != Qt::LeftButton || !rect_->rect().contains(e->position().toPoint())) return false;
            start_ = _data(e->position());
            dragging_ = true;
            _update_box(start_, start_);
            return true;
        }
        case QEvent::MouseMove:
            if (!dragging_) return false;
            _update_box(start_, _data(static_cast<QMouseEvent*>(event)->position()));
            return true;
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            // A click without movement still counts as a drag and reports two equal corners, so
            // the callback has to cope with an empty rectangle.
            if (!dragging_ || e->button() != Qt::LeftButton) return false;
            const QPointF end = _data(e->position());
            select(start_.x(), start_.y(), end.x(), end.y());  // may delete this selector
            return true;
        }
        default:
            return false;
    }
}

void RectangleSelector::_update_box(QPointF a, QPointF b) {
    if (!fig_ || !rect_) return;
    if (!box_) {
        box_ = new QCPItemRect(fig_);
        box_->setObjectName(QStringLiteral("rectangle_selector_box"));
        box_->setClipAxisRect(rect_);
        box_->setClipToAxisRect(true);
        box_->setSelectable(false);
        box_->setPen(QPen(QColor(255, 0, 0, 200)));
        box_->setBrush(QBrush(QColor(255, 0, 0, 40)));
        // Both corners are tied to this plot area's own axes, so the data coordinates set below
        // are read on the same scales that _data() used.
        for (QCPItemPosition* pos : {box_->topLeft, box_->bottomRight}) {
            pos->setAxes(rect_->axis(QCPAxis::atBottom), rect_->axis(QCPAxis::atLeft));
            pos->setAxisRect(rect_);
        }
    }
    box_->topLeft->setCoords(a);
    box_->bottomRight->setCoords(b);
    // Queued, so that several quick moves can share one replot instead of each drawing the figure
    // at once.
    fig_->replot(QCustomPlot::rpQueuedReplot);
}

void RectangleSelector::_remove_box() {
    if (!box_) return;
    QCPItemRect* box = box_.data();
    box_ = nullptr;
    // The figure owns its items and removeItem() deletes the box, so it is called only while the
    // figure still lists it.
    if (fig_ && fig_->hasItem(box)) {
        fig_->removeItem(box);
        fig_->replot(QCustomPlot::rpQueuedReplot);
    }
}

}  // namespace varelix
