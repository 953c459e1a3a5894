#pragma once
// A horizontal span selection on a figure's main plot area: a left-button drag (in either
// direction) inside the plot area draws a translucent band over the dragged x range while the
// mouse moves and, when the button is released, reports the span (xmin, xmax) in data
// coordinates with xmin <= xmax. The guess of the model builder and the zoom command use it.
//
// The selector looks up the figure's main plot area at each press, so a redraw that replaces the
// plot areas while it is armed does not disarm it. While active it takes the figure's left-button
// button presses and releases; right clicks (the pop-up menu) and mouse moves pass through. It stays armed after a report until
// it is deactivated or destroyed; deleting it removes its band from the figure. A press with
// Shift held is not a selection: it is left to the view's navigation.
#include <functional>

#include <QObject>
#include <QPointer>

#include "plot/figure.h"

class QMouseEvent;

namespace varelix {

class SpanSelector : public QObject {
    Q_OBJECT
public:
    using Callback = std::function<void(double xmin, double xmax)>;

    // Armed at once. `on_select` runs after the band is removed; it may delete the selector.
    SpanSelector(Figure* fig, Callback on_select, QObject* parent = nullptr);
    ~SpanSelector() override;

    void set_active(bool active);
    bool active() const { return active_; }
    // True between a press in the plot area and its release.
    bool dragging() const { return dragging_; }
    Figure* figure() const { return fig_.data(); }

    // Runs a completed drag from data x `x0` to `x1` as if the mouse had done it (tests and
    // keyboard-free use); does nothing while inactive.
    void select(double x0, double x1);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool _press(QMouseEvent* e);
    void _move(QMouseEvent* e);
    void _release(QMouseEvent* e);
    void _update_band(double x0, double x1);
    void _remove_band();
    double _data_x(double pixel_x) const;

    QPointer<Figure> fig_;
    Callback on_select_;
    bool active_ = false;
    bool dragging_ = false;
    double start_x_ = 0.0;  // data x of the press
    QPointer<QCPItemRect> band_;
    QPointer<QCPAxisRect> rect_;  // the plot area the drag started in
};

}  // namespace varelix
