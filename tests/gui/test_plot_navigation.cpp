// The main window's view of the spectrum offscreen, driven by synthetic wheel, mouse and key
// events on the figure: wheel zoom by where the pointer is, middle-button and Shift drags,
// double-click and Home back to the full view, the view kept across redraws of the same
// spectrum, and the status bar (pointer coordinates, file and processing) with the title.
// Navigation never touches the workspace.
#include <cmath>

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QWheelEvent>
#include <qcustomplot.h>

#include "core/base/json.h"
#include "core/config/file_utils.h"
#include "gui/function_block.h"
#include "gui/main_window.h"
#include "gui/model_builder_window.h"
#include "gui/plot_navigator.h"
#include "gui/span_selector.h"
#include "plot/figure.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;

namespace {

// X = 100 ... 110, Y = (X - 100)^2 + 3.
const char* kMain = "100 3\n101 4\n102 7\n103 12\n104 19\n105 28\n106 39\n107 52\n108 67\n109 84\n110 103\n";
const char* kCompare = "100 60\n102 50\n104 45\n106 30\n108 20\n110 10\n";
const char* kReference = "100 1\n102 1\n104 1\n106 1\n108 1\n110 1\n";

void send_wheel(Figure* fig, QPointF at, int delta) {
    QWheelEvent e(at, fig->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(fig, &e);
}

void send_mouse(Figure* fig, QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::KeyboardModifiers mods = {}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonRelease || type == QEvent::MouseMove ? Qt::MouseButtons()
                                                                                                  : Qt::MouseButtons(button);
    QMouseEvent e(type, at, fig->mapToGlobal(at), type == QEvent::MouseMove ? Qt::NoButton : button,
                  type == QEvent::MouseMove ? Qt::MouseButtons(button) : held, mods);
    QApplication::sendEvent(fig, &e);
}

void drag(Figure* fig, QPointF from, QPointF to, Qt::MouseButton button, Qt::KeyboardModifiers mods = {}) {
    send_mouse(fig, QEvent::MouseButtonPress, from, button, mods);
    send_mouse(fig, QEvent::MouseMove, (from + to) / 2, button, mods);
    send_mouse(fig, QEvent::MouseMove, to, button, mods);
    send_mouse(fig, QEvent::MouseButtonRelease, to, button, mods);
}

QCPRange range(QCPAxisRect* r, QCPAxis::AxisType t) { return r->axis(t)->range(); }

bool near(double a, double b, double tol) { return std::abs(a - b) <= tol; }
bool same_range(const QCPRange& a, const QCPRange& b, double tol = 1e-9) {
    return near(a.lower, b.lower, tol * std::max(1.0, b.size())) && near(a.upper, b.upper, tol * std::max(1.0, b.size()));
}

}  // namespace

class TestPlotNavigation : public QObject, public MainWindowFixture {
    Q_OBJECT

    Figure* fig() { return win->fig(); }
    QCPAxisRect* main() { return fig()->main_axis_rect(); }
    // Pixel geometry for the drawing now in the figure, as a shown window has it.
    void lay_out() {
        fig()->resize(fig()->pixel_size());
        fig()->layout_at_figure_size();
    }
    void load_main() {
        load("main.txt", kMain);
        QVERIFY(ws().display_data);
        lay_out();
    }
    // The workspace's data are what navigation must leave alone.
    struct Data {
        std::vector<double> x, y;
        bool zoomed;
        bool operator==(const Data&) const = default;
    };
    Data data() { return {xs(ws().display_data), ys(ws().display_data), ws().batch_xlim.has_value()}; }
    // The pointer field's numbers; fails the test when it shows none.
    std::pair<double, double> pointer_xy() {
        const QString text = win->pointer_label()->text();
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^x = (\\S+)   y = (\\S+)$")).match(text);
        if (!m.hasMatch()) qWarning() << "pointer field:" << text;
        return m.hasMatch() ? std::pair(m.captured(1).toDouble(), m.captured(2).toDouble()) : std::pair(std::nan(""), std::nan(""));
    }
    void save_gaussian() {
        win->open_model_builder();
        FunctionBlock* g = win->builder_window()->add_function();
        g->set_model_name("Gaussian");
        g->label_field()->setText("peak");
        g->entry("intensity")->val->setText("200");
        g->entry("center")->val->setText("105");
        g->entry("fwhm")->val->setText("2");
        g->on_save();
        lay_out();
    }

private slots:
    void init() { open_window(QString::fromLatin1(VERSION)); }
    void cleanup() { close_window(/*drain_events=*/true); }

    void wheel_zooms_by_where_the_pointer_is_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("delta");
        QTest::addColumn<double>("x_factor");
        QTest::addColumn<double>("y_factor");
        QTest::newRow("inside, away from the user") << "inside" << 120 << 0.85 << 0.85;
        QTest::newRow("inside, two notches towards") << "inside" << -240 << 1 / (0.85 * 0.85) << 1 / (0.85 * 0.85);
        QTest::newRow("below the plot: x alone") << "below" << 120 << 0.85 << 1.0;
        QTest::newRow("left of the plot: y alone") << "left" << 120 << 1.0 << 0.85;
        QTest::newRow("right of the plot: y alone") << "right" << 120 << 1.0 << 0.85;
        QTest::newRow("above the plot: nothing") << "above" << 120 << 1.0 << 1.0;
    }
    void wheel_zooms_by_where_the_pointer_is() {
        QFETCH(QString, where);
        QFETCH(int, delta);
        QFETCH(double, x_factor);
        QFETCH(double, y_factor);
        load_main();
        const Data before = data();
        const QRect inner = main()->rect(), outer = main()->outerRect();
        QVERIFY(outer.right() > inner.right() && outer.left() < inner.left());
        // A point off the centre, so a zoom about the centre would not pass for one about it.
        const QPointF p(inner.left() + inner.width() * 0.3, inner.top() + inner.height() * 0.7);
        const QPointF at = where == "inside" ? p
                           : where == "below" ? QPointF(p.x(), inner.bottom() + 10)
                           : where == "left"  ? QPointF(inner.left() - 10, p.y())
                           : where == "right" ? QPointF((inner.right() + outer.right()) / 2.0, p.y())
                                              : QPointF(p.x(), inner.top() - 2);
        QCPAxis* xa = main()->axis(QCPAxis::atBottom);
        QCPAxis* ya = main()->axis(QCPAxis::atLeft);
        const QCPRange x0 = xa->range(), y0 = ya->range();
        const double under_x = xa->pixelToCoord(p.x()), under_y = ya->pixelToCoord(p.y());

        send_wheel(fig(), at, delta);
        QVERIFY(near(xa->range().size(), x0.size() * x_factor, 1e-9 * x0.size()));
        QVERIFY(near(ya->range().size(), y0.size() * y_factor, 1e-9 * y0.size()));
        // About the pointer: what was under it stays under it.
        QVERIFY(near(xa->pixelToCoord(p.x()), under_x, 1e-9 * x0.size()));
        QVERIFY(near(ya->pixelToCoord(p.y()), under_y, 1e-9 * y0.size()));
        QCOMPARE(win->navigator()->view_x().has_value(), x_factor != 1.0);
        QCOMPARE(win->navigator()->view_y().has_value(), y_factor != 1.0);
        QVERIFY(data() == before);
    }

    void drags_pan_the_view_and_the_left_button_stays_with_the_span() {
        load_main();
        const Data before = data();
        QCPAxis* xa = main()->axis(QCPAxis::atBottom);
        QCPAxis* ya = main()->axis(QCPAxis::atLeft);
        const QPointF from = QRectF(main()->rect()).center();
        const QPointF to = from + QPointF(40, -25);
        const double size_x = xa->range().size(), size_y = ya->range().size();

        // Middle button: the point under the press follows the pointer, nothing is cut.
        const double grabbed_x = xa->pixelToCoord(from.x()), grabbed_y = ya->pixelToCoord(from.y());
        drag(fig(), from, to, Qt::MiddleButton);
        QVERIFY(near(xa->pixelToCoord(to.x()), grabbed_x, 1e-9 * size_x));
        QVERIFY(near(ya->pixelToCoord(to.y()), grabbed_y, 1e-9 * size_y));
        QVERIFY(near(xa->range().size(), size_x, 1e-9 * size_x));
        QVERIFY(data() == before);

        // Shift + left while the zoom is armed: a pan as well, and the zoom stays armed.
        win->toggle_zoom();
        const double grabbed_again = xa->pixelToCoord(to.x());
        drag(fig(), to, from, Qt::LeftButton, Qt::ShiftModifier);
        QVERIFY(near(xa->pixelToCoord(from.x()), grabbed_again, 1e-9 * size_x));
        QVERIFY(ws().zoom_enabled && win->span_selector());
        QVERIFY(data() == before);

        // The left button alone is the span, read in the coordinates of the view on screen.
        win->navigator()->zoom_at(from, 0.5);
        const QPointF a(main()->rect().left() + 5, from.y()), b(main()->rect().right() - 5, from.y());
        const double xmin = xa->pixelToCoord(a.x()), xmax = xa->pixelToCoord(b.x());
        drag(fig(), a, b, Qt::LeftButton);
        // The pointer field followed the drag.
        QVERIFY(near(pointer_xy().first, xmax, 0.02));
        QVERIFY(!ws().zoom_enabled);
        QVERIFY(ws().batch_xlim);
        QVERIFY(near(ws().batch_xlim->first, xmin, 0.02) && near(ws().batch_xlim->second, xmax, 0.02));
        // The cut spectrum is a new one: its full view is shown.
        QVERIFY(!win->navigator()->view_x() && !win->navigator()->view_y());
    }

    void double_click_and_home_bring_the_full_view_back() {
        load_main();
        const Data before = data();
        const QCPRange x0 = range(main(), QCPAxis::atBottom), y0 = range(main(), QCPAxis::atLeft);
        const QPointF c = QRectF(main()->rect()).center();

        send_wheel(fig(), c, 360);
        QVERIFY(!same_range(range(main(), QCPAxis::atBottom), x0));
        send_mouse(fig(), QEvent::MouseButtonDblClick, c, Qt::LeftButton);
        QVERIFY(same_range(range(main(), QCPAxis::atBottom), x0) && same_range(range(main(), QCPAxis::atLeft), y0));

        drag(fig(), c, c + QPointF(30, 30), Qt::MiddleButton);
        QVERIFY(!same_range(range(main(), QCPAxis::atLeft), y0));
        // The key reaches the window from the figure, which has no use for it.
        QTest::keyClick(fig(), Qt::Key_Home);
        QVERIFY(same_range(range(main(), QCPAxis::atBottom), x0) && same_range(range(main(), QCPAxis::atLeft), y0));
        QVERIFY(!win->navigator()->view_x() && !win->navigator()->view_y());
        QVERIFY(data() == before);
    }

    void the_view_stays_while_the_spectrum_does() {
        load_main();
        send_wheel(fig(), QRectF(main()->rect()).center(), 240);
        const QCPRange vx = range(main(), QCPAxis::atBottom), vy = range(main(), QCPAxis::atLeft);

        // A model saved: a new layout with a residual panel and a twin axis, the same view.
        save_gaussian();
        QCPAxisRect* m = main();
        QCOMPARE(fig()->axisRectCount(), 2);
        QVERIFY(same_range(range(m, QCPAxis::atBottom), vx) && same_range(range(m, QCPAxis::atLeft), vy));
        QCPAxisRect* residual = fig()->axisRect(0) == m ? fig()->axisRect(1) : fig()->axisRect(0);
        QVERIFY(same_range(range(residual, QCPAxis::atBottom), vx));
        // The twin axis shows the same part of its full range as the left axis, so the
        // components stay where they sit against the spectrum.
        const QCPRange left = range(m, QCPAxis::atLeft), right = range(m, QCPAxis::atRight);
        win->reset_view();
        const QCPRange left_full = range(m, QCPAxis::atLeft), right_full = range(m, QCPAxis::atRight);
        auto part = [](const QCPRange& r, const QCPRange& full) {
            return std::pair((r.lower - full.lower) / full.size(), (r.upper - full.lower) / full.size());
        };
        QVERIFY(near(part(left, left_full).first, part(right, right_full).first, 1e-9));
        QVERIFY(near(part(left, left_full).second, part(right, right_full).second, 1e-9));

        // A correction changes Y: the x range stays, y shows the full range again.
        send_wheel(fig(), QRectF(main()->rect()).center(), 240);
        const QCPRange vx2 = range(main(), QCPAxis::atBottom);
        win->sub_minimum();
        lay_out();
        QVERIFY(same_range(range(main(), QCPAxis::atBottom), vx2));
        QVERIFY(win->navigator()->view_x() && !win->navigator()->view_y());

        // A new spectrum: the full view.
        load("other.txt", kCompare);
        QVERIFY(!win->navigator()->view_x() && !win->navigator()->view_y());
    }

    void status_bar_and_title_follow_the_pointer_and_the_workspace() {
        QCOMPARE(win->state_label()->text(), QStringLiteral("No spectrum loaded"));
        load_main();
        QCOMPARE(win->windowTitle(), QStringLiteral("Varelix - main.txt"));
        QCOMPARE(win->state_label()->text(), QStringLiteral("main.txt"));

        // The pointer over the plot, in data units; the commands' own messages stay.
        win->statusBar()->showMessage(QStringLiteral("Spikes removed: 2 points"));
        QCPAxis* xa = main()->axis(QCPAxis::atBottom);
        QCPAxis* ya = main()->axis(QCPAxis::atLeft);
        const QPointF at(xa->coordToPixel(104.0), ya->coordToPixel(50.0));
        send_mouse(fig(), QEvent::MouseMove, at, Qt::NoButton);
        const auto [px, py] = pointer_xy();
        QVERIFY(near(px, 104.0, 0.05) && near(py, 50.0, 0.5));
        QCOMPARE(win->statusBar()->currentMessage(), QStringLiteral("Spikes removed: 2 points"));
        send_mouse(fig(), QEvent::MouseMove, QPointF(1, 1), Qt::NoButton);
        QCOMPARE(win->pointer_label()->text(), QString());

        // The processing, in the order it was applied.
        ws().compare_trigger = true;
        load("cmp.txt", kCompare);
        win->toggle_zoom();
        win->span_selector()->select(108.0, 102.0);
        win->sub_minimum();
        win->norm_spectrum();
        win->span_selector()->select(104.0, 106.0);
        Json params = Json::object();
        params.set("window_size", 3);
        win->apply_filter("moving_average", params);
        ws().substract_trigger = true;
        load("ref.txt", kReference);
        const QString dash(QChar(0x2013));
        QCOMPARE(win->state_label()->text(),
                 "main.txt | compare: cmp.txt | zoom 102" + dash + "108 | minimum subtracted | normalised to 104" + dash +
                     "106 | ref.txt subtracted | filter: moving_average (window_size=3)");

        // Reset Zoom drops the zoom range with the corrections; a new file starts afresh too.
        win->reset_zoom();
        QCOMPARE(win->state_label()->text(),
                 QStringLiteral("main.txt | compare: cmp.txt | filter: moving_average (window_size=3)"));
        win->sub_linear();
        load("second.txt", kMain);
        QCOMPARE(win->state_label()->text(),
                 QStringLiteral("second.txt | compare: cmp.txt | filter: moving_average (window_size=3)"));
        QCOMPARE(win->windowTitle(), QStringLiteral("Varelix - second.txt"));
    }
};

QTEST_MAIN(TestPlotNavigation)
#include "test_plot_navigation.moc"
