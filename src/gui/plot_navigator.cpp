/*
 * Adds wheel zoom, drag panning, double-click reset and pointer tracking to a figure by filtering
 * its events. The full view, a list of axes with their ranges, is captured first, and zooming and
 * dragging are then judged against it. After either, the main area's changed ranges are remembered
 * so that figure_redrawn can put them back once the owner has drawn new content. Horizontal
 * changes apply to the bottom axes of all the plot areas together, vertical ones only to the area
 * under the pointer.
 */
#include "gui/plot_navigator.h"

#include <cmath>

#include <QMouseEvent>
#include <QWheelEvent>

namespace varelix {

namespace {

// Range shown after one wheel notch away from the user, relative to the range before.
constexpr double kNotchFactor = 0.85;

// `view` of an axis whose full view is `from`, carried over to an axis whose full view is
// `to` so that both show the same part of their full views.
QCPRange carried(const QCPRange& view, const QCPRange& from, const QCPRange& to) {
    // A full view of zero width has no parts to compare, so the whole target is shown. Otherwise a
    // view of 20 to 40 within 0 to 100, carried to a full view of 0 to 10, has scale 0.1 and
    // becomes 2 to 4.
    if (from.size() == 0) return to;
    const double scale = to.size() / from.size();
    return QCPRange(to.lower + (view.lower - from.lower) * scale, to.lower + (view.upper - from.lower) * scale);
}

}  // namespace

PlotNavigator::PlotNavigator(Figure* fig, QObject* parent) : QObject(parent), fig_(fig), watched_(fig) {
    if (!fig_) return;
    fig_->installEventFilter(this);
    // Without tracking, Qt sends mouse moves only while a button is held, and the pointer position
    // could not be followed.
    fig_->setMouseTracking(true);
}

PlotNavigator::~PlotNavigator() {
    if (fig_) fig_->removeEventFilter(this);
}

// ---- Where the pointer is ------------------------------------------------------------------

QCPAxisRect* PlotNavigator::target_at(QPointF at, Axes* axes) const {
    // Returns the first visible area hit. Inside the plot both directions count, the strip below
    // it means x, and the strips left and right mean y. The space above and the corners hit
    // nothing, and then `*axes` is left untouched.
    if (!fig_) return nullptr;
    for (QCPAxisRect* rect : fig_->axisRects()) {
        if (!rect->visible()) continue;
        const QRectF inner(rect->rect());
        const QRectF outer(rect->outerRect());
        const bool in_columns = at.x() >= inner.left() && at.x() <= inner.right();
        const bool in_rows = at.y() >= inner.top() && at.y() <= inner.bottom();
        Axes found;
        if (in_columns && in_rows) found = Axes::Both;
        else if (in_columns && at.y() > inner.bottom() && at.y() <= outer.bottom()) found = Axes::X;
        else if (in_rows && at.x() >= outer.left() && at.x() <= outer.right()) found = Axes::Y;
        else continue;
        if (axes) *axes = found;
        return rect;
    }
    return nullptr;
}

// Collects one bottom axis per plot area, hidden areas included, so stacked plots keep their x
// ranges in step.
std::vector<QCPAxis*> PlotNavigator::_x_axes() const {
    std::vector<QCPAxis*> out;
    if (!fig_) return out;
    for (QCPAxisRect* rect : fig_->axisRects())
        if (QCPAxis* a = rect->axis(QCPAxis::atBottom)) out.push_back(a);
    return out;
}

std::vector<QCPAxis*> PlotNavigator::_y_axes(QCPAxisRect* rect) {
    std::vector<QCPAxis*> out;
    for (QCPAxis::AxisType t : {QCPAxis::atLeft, QCPAxis::atRight})
        if (QCPAxis* a = rect->axis(t)) out.push_back(a);
    return out;
}

// ---- The full view ---------------------------------------------------------------------------

void PlotNavigator::_capture_home() {
    home_.clear();
    if (!fig_) return;
    for (QCPAxisRect* rect : fig_->axisRects())
        for (QCPAxis* a : rect->axes()) home_.push_back({a, a->range()});
}

void PlotNavigator::_ensure_home() {
    if (!fig_) return;
    // Recaptures the full view only if the set or order of axes has changed. Ranges are
    // deliberately not compared, since a zoomed range must not become the full view.
    std::size_t count = 0;
    bool same = true;
    for (QCPAxisRect* rect : fig_->axisRects()) {
        for (QCPAxis* a : rect->axes()) {
            same = same && count < home_.size() && home_[count].axis.data() == a;
            ++count;
        }
    }
    // The count catches removed axes: with four stored and only the first two left, `same` stays
    // true but 2 differs from 4.
    if (!same || count != home_.size()) _capture_home();
}

std::optional<QCPRange> PlotNavigator::_home_of(const QCPAxis* axis) const {
    for (const Home& h : home_)
        if (h.axis.data() == axis) return h.range;
    return std::nullopt;
}

void PlotNavigator::_note_view() {
    // Remembers a range only where the main area differs from its full view. An axis back at
    // exactly its full range is forgotten, so the next redraw shows the new full view there.
    view_x_.reset();
    view_y_.reset();
    QCPAxisRect* main = fig_ ? fig_->main_axis_rect() : nullptr;
    if (!main) return;
    auto moved = [this](const QCPAxis* a) -> std::optional<QCPRange> {
        const std::optional<QCPRange> home = _home_of(a);
        // The null test comes first, so range() is not called on a missing axis. An axis with no
        // stored full range counts as moved.
        if (!a || (home && *home == a->range())) return std::nullopt;
        return a->range();
    };
    view_x_ = moved(main->axis(QCPAxis::atBottom));
    view_y_ = moved(main->axis(QCPAxis::atLeft));
}

void PlotNavigator::_changed() {
    // A queued replot lets several changes within one pass of the event loop share a single
    // repaint.
    if (fig_) fig_->replot(QCustomPlot::rpQueuedReplot);
    emit view_changed();
}

void PlotNavigator::reset_view() {
    // Ending the drag first keeps the next mouse move from shifting the axes away from the
    // restored view.
    dragging_ = false;
    _ensure_home();
    for (const Home& h : home_)
        if (h.axis) h.axis->setRange(h.range);
    view_x_.reset();
    view_y_.reset();
    _changed();
}

void PlotNavigator::figure_redrawn(bool keep_x, bool keep_y) {
    dragging_ = false;
    // The ranges at this moment become the new full view, so the owner must set them before
    // calling. The remembered view is applied only afterwards. The main axis gets its old limits
    // back unchanged: a view of 20 to 40 stays 20 to 40 even if the full view grew from 100 to
    // 200.
    _capture_home();
    if (!keep_x) view_x_.reset();
    if (!keep_y) view_y_.reset();
    QCPAxisRect* main = fig_ ? fig_->main_axis_rect() : nullptr;
    if (!main || (!view_x_ && !view_y_)) return;
    // Every other axis shows the same part of its full view as the main area's axis.
    auto apply = [this](const QCPRange& view, const QCPAxis* reference, const std::vector<QCPAxis*>& axes) {
        const std::optional<QCPRange> from = _home_of(reference);
        if (!from) return;
        for (QCPAxis* a : axes)
            if (const std::optional<QCPRange> to = _home_of(a)) a->setRange(carried(view, *from, *to));
    };
    if (view_x_) apply(*view_x_, main->axis(QCPAxis::atBottom), _x_axes());
    if (view_y_) apply(*view_y_, main->axis(QCPAxis::atLeft), _y_axes(main));
    if (fig_) fig_->replot(QCustomPlot::rpQueuedReplot);
}

// ---- Zoom and drag -----------------------------------------------------------------------------

void PlotNavigator::zoom_at(QPointF at, double factor) {
    Axes axes = Axes::Both;
    QCPAxisRect* rect = target_at(at, &axes);
    // Written as a negated comparison so that NaN is refused along with zero and negative factors.
    if (!rect || !(factor > 0) || !std::isfinite(factor)) return;
    _ensure_home();
    // Scaling is centred on the coordinate under the pointer, which therefore stays in place. On a
    // linear axis from 0 to 10 with the pointer at 4, a factor of 0.85 gives 0.6 to 9.1.
    if (axes != Axes::Y)
        for (QCPAxis* a : _x_axes()) a->scaleRange(factor, a->pixelToCoord(at.x()));
    if (axes != Axes::X)
        for (QCPAxis* a : _y_axes(rect)) a->scaleRange(factor, a->pixelToCoord(at.y()));
    _note_view();
    _changed();
}

bool PlotNavigator::_wheel(QWheelEvent* e) {
    const int delta = e->angleDelta().y();
    if (delta == 0 || !target_at(e->position(), nullptr)) return false;
    // One notch is 120 units. The power makes steps multiply: 240 gives 0.7225, and -120 gives
    // about 1.176, which exactly undoes one notch inward. Fine-grained wheels with smaller deltas
    // zoom proportionally less.
    zoom_at(e->position(), std::pow(kNotchFactor, delta / 120.0));
    return true;
}

bool PlotNavigator::_press(QMouseEvent* e) {
    const bool pan = e->button() == Qt::MiddleButton ||
                     (e->button() == Qt::LeftButton && (e->modifiers() & Qt::ShiftModifier));
    Axes axes = Axes::Both;
    QCPAxisRect* rect = target_at(e->position(), &axes);
    if (!rect || axes != Axes::Both) return false;
    if (!pan) {
        // Qt delivers the second press of a double click as its own event type. Only a plain left
        // one resets the view, while with Shift it counts as a press that starts a pan.
        if (e->type() != QEvent::MouseButtonDblClick || e->button() != Qt::LeftButton) return false;
        reset_view();
        return true;
    }
    // The full view must be stored before the first move, because _note_view compares the dragged
    // ranges with it.
    _ensure_home();
    dragging_ = true;
    drag_button_ = e->button();
    drag_from_ = e->position();
    drag_start_.clear();
    for (QCPAxis* a : _x_axes()) drag_start_.push_back({a, a->range()});
    for (QCPAxis* a : _y_axes(rect)) drag_start_.push_back({a, a->range()});
    return true;
}

void PlotNavigator::_drag_to(QPointF at) {
    for (const Home& start : drag_start_) {
        QCPAxis* a = start.axis.data();
        // An axis may have been deleted since the press, so its entry is skipped.
        if (!a) continue;
        // Measured on the ranges at the press, so the point under the pointer stays under it.
        a->setRange(start.range);
        const bool horizontal = a->orientation() == Qt::Horizontal;
        // The shift is the coordinate at the press minus the one at the pointer. If 200 pixels
        // show 0 to 100, dragging 20 pixels to the right gives -10 and the axis shows -10 to 90.
        const double shift = a->pixelToCoord(horizontal ? drag_from_.x() : drag_from_.y()) -
                             a->pixelToCoord(horizontal ? at.x() : at.y());
        a->setRange(start.range.lower + shift, start.range.upper + shift);
    }
    _note_view();
    _changed();
}

void PlotNavigator::_pointer_at(QPointF at) {
    Axes axes = Axes::Both;
    QCPAxisRect* rect = target_at(at, &axes);
    if (rect && axes == Axes::Both) {
        // The flag records that the pointer was last seen inside, so pointer_left is emitted once
        // on the way out and not on each move outside.
        pointer_inside_ = true;
        emit pointer_moved(rect->axis(QCPAxis::atBottom)->pixelToCoord(at.x()),
                           rect->axis(QCPAxis::atLeft)->pixelToCoord(at.y()));
    } else if (pointer_inside_) {
        pointer_inside_ = false;
        emit pointer_left();
    }
}

bool PlotNavigator::eventFilter(QObject* watched, QEvent* event) {
    // Compared by address alone: a figure being destroyed still sends events, and is no
    // Figure any more.
    if (watched != watched_) return QObject::eventFilter(watched, event);
    // Returning true consumes the event, and false lets the figure handle it as usual.
    switch (event->type()) {
        case QEvent::Wheel:
            return _wheel(static_cast<QWheelEvent*>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (dragging_) return true;  // a second button during a drag
            return _press(static_cast<QMouseEvent*>(event));
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            _pointer_at(e->position());
            if (!dragging_) return false;
            _drag_to(e->position());
            return true;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            // Only the button that began the drag ends it. Other releases pass through to the
            // figure.
            if (!dragging_ || e->button() != drag_button_) return false;
            dragging_ = false;
            drag_start_.clear();
            return true;
        }
        case QEvent::Leave:
            // A fast pointer can leave the widget without a last move outside the plot area, so
            // leaving is reported here too, unless _pointer_at already did so.
            if (pointer_inside_) {
                pointer_inside_ = false;
                emit pointer_left();
            }
            return false;
        default:
            return false;
    }
}

}  // namespace varelix
