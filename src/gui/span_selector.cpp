#include "gui/span_selector.h"

#include <algorithm>
#include <cmath>

#include <QMouseEvent>

namespace varelix {

SpanSelector::SpanSelector(Figure* fig, Callback on_select, QObject* parent)
    : QObject(parent), fig_(fig), on_select_(std::move(on_select)) {
    if (fig_) fig_->installEventFilter(this);
    active_ = true;
}

SpanSelector::~SpanSelector() {
    _remove_band();
    if (fig_) fig_->removeEventFilter(this);
}

void SpanSelector::set_active(bool active) {
    if (active_ == active) return;
    active_ = active;
    if (!active_) {
        dragging_ = false;
        _remove_band();
    }
}

void SpanSelector::select(double x0, double x1) {
    if (!active_) return;
    dragging_ = false;
    _remove_band();
    // A copy: the callback may delete this selector, and with it on_select_.
    Callback cb = on_select_;
    if (cb) cb(std::min(x0, x1), std::max(x0, x1));
}

double SpanSelector::_data_x(double pixel_x) const {
    if (!rect_) return std::nan("");
    QCPAxis* x_axis = rect_->axis(QCPAxis::atBottom);
    return x_axis ? x_axis->pixelToCoord(pixel_x) : std::nan("");
}

bool SpanSelector::eventFilter(QObject* watched, QEvent* event) {
    if (watched != fig_.data() || !active_) return QObject::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            return _press(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove:
            // Passed on: the pointer's position is still shown while a span is dragged.
            if (dragging_) _move(static_cast<QMouseEvent*>(event));
            return false;
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (!dragging_ || e->button() != Qt::LeftButton) return false;
            _release(e);  // may delete this selector: nothing of it is touched afterwards
            return true;
        }
        default:
            return false;
    }
}

bool SpanSelector::_press(QMouseEvent* e) {
    // Shift with the left button drags the view (PlotNavigator), also while a span is armed.
    if (e->button() != Qt::LeftButton || (e->modifiers() & Qt::ShiftModifier)) return false;
    QCPAxisRect* rect = fig_->main_axis_rect();
    if (!rect || !rect->rect().contains(e->position().toPoint())) return false;
    rect_ = rect;
    start_x_ = _data_x(e->position().x());
    if (!std::isfinite(start_x_)) return false;
    dragging_ = true;
    _update_band(start_x_, start_x_);
    return true;
}

void SpanSelector::_move(QMouseEvent* e) {
    if (!rect_) {
        // The plot area went away during the drag (a redraw): start over with the next press.
        dragging_ = false;
        _remove_band();
        return;
    }
    // The band stops at the plot area's edges.
    const QRect r = rect_->rect();
    const double px = std::clamp(e->position().x(), double(r.left()), double(r.right()));
    _update_band(start_x_, _data_x(px));
}

void SpanSelector::_release(QMouseEvent* e) {
    dragging_ = false;
    if (!rect_) {
        _remove_band();
        return;
    }
    const QRect r = rect_->rect();
    const double px = std::clamp(e->position().x(), double(r.left()), double(r.right()));
    select(start_x_, _data_x(px));
}

void SpanSelector::_update_band(double x0, double x1) {
    if (!fig_ || !rect_) return;
    if (band_ && band_->clipAxisRect() != rect_.data()) _remove_band();
    if (!band_) {
        band_ = new QCPItemRect(fig_);
        band_->setObjectName(QStringLiteral("span_selector_band"));
        band_->setClipAxisRect(rect_);
        band_->setClipToAxisRect(true);
        band_->setSelectable(false);
        band_->setPen(QPen(QColor(255, 0, 0, 160)));
        band_->setBrush(QBrush(QColor(255, 0, 0, 50)));
        for (QCPItemPosition* pos : {band_->topLeft, band_->bottomRight}) {
            pos->setAxes(rect_->axis(QCPAxis::atBottom), rect_->axis(QCPAxis::atLeft));
            pos->setAxisRect(rect_);
            // x follows the data, y covers the whole height of the plot area.
            pos->setTypeX(QCPItemPosition::ptPlotCoords);
            pos->setTypeY(QCPItemPosition::ptAxisRectRatio);
        }
    }
    band_->topLeft->setCoords(x0, 0.0);
    band_->bottomRight->setCoords(x1, 1.0);
    fig_->replot(QCustomPlot::rpQueuedReplot);
}

void SpanSelector::_remove_band() {
    if (!band_) return;
    QCPItemRect* band = band_.data();
    band_ = nullptr;
    if (fig_ && fig_->hasItem(band)) {
        fig_->removeItem(band);
        fig_->replot(QCustomPlot::rpQueuedReplot);
    }
}

}  // namespace varelix
