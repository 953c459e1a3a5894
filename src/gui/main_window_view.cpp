// The main window's view of its workspace beyond the figure: the view navigation's hooks, the
// status bar (pointer coordinates, the loaded file and the processing applied) and the title.
#include <QKeyEvent>
#include <QLabel>
#include <QStatusBar>

#include "core/base/json.h"
#include "core/base/numbers.h"
#include "gui/main_window.h"
#include "gui/plot_navigator.h"
#include "plot/figure.h"

namespace varelix {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

QString number(double v) { return qstr(num::general(v, 6)); }

// The loaded file and what was done to it, in the order it was done: "run1.txt | zoom 100–900 |
// minimum subtracted | filter: median_filter (kernel_size=5)".
QString state_text(const Workspace& ws) {
    if (!ws.display_data) return QStringLiteral("No spectrum loaded");
    QStringList parts;
    parts << qstr(ws.filename.value_or(std::string()));
    if (ws.compare_data && ws.compare_filename) parts << QStringLiteral("compare: ") + qstr(*ws.compare_filename);
    if (ws.batch_xlim)
        parts << QStringLiteral("zoom ") + number(ws.batch_xlim->first) + QChar(0x2013) + number(ws.batch_xlim->second);
    for (const std::string& step : ws.corrections) parts << qstr(step);
    if (ws.active_filter) {
        QStringList values;
        if (ws.active_filter->params.is_object())
            for (const auto& [name, value] : ws.active_filter->params.as_object())
                values << qstr(name) + QLatin1Char('=') + qstr(write_json_compact(value));
        QString filter = QStringLiteral("filter: ") + qstr(ws.active_filter->function_name);
        if (!values.isEmpty()) filter += QStringLiteral(" (") + values.join(QStringLiteral(", ")) + QLatin1Char(')');
        parts << filter;
    }
    return parts.join(QStringLiteral(" | "));
}

}  // namespace

void MainWindow::_create_status_bar() {
    // Permanent fields: the commands' own messages keep the rest of the bar, and the pointer
    // moving over the plot does not wipe them.
    pointer_label_ = new QLabel(this);
    pointer_label_->setObjectName(QStringLiteral("pointer_position"));
    // Room for common values, so the file and processing do not jump as the pointer moves.
    pointer_label_->setMinimumWidth(
        pointer_label_->fontMetrics().horizontalAdvance(QStringLiteral("x = -1234.56   y = -1.23456e+06")));
    state_label_ = new QLabel(this);
    state_label_->setObjectName(QStringLiteral("workspace_state"));
    statusBar()->addPermanentWidget(pointer_label_);
    statusBar()->addPermanentWidget(state_label_);

    connect(navigator_, &PlotNavigator::pointer_moved, pointer_label_, [this](double x, double y) {
        pointer_label_->setText(QStringLiteral("x = ") + number(x) + QStringLiteral("   y = ") + number(y));
    });
    connect(navigator_, &PlotNavigator::pointer_left, pointer_label_, [this] { pointer_label_->clear(); });
}

void MainWindow::_show_state(const Workspace& ws) {
    const QString text = state_text(ws);
    state_label_->setText(text);
    state_label_->setToolTip(text);
    setWindowTitle(ws.display_data && ws.filename ? QStringLiteral("Varelix - ") + qstr(*ws.filename)
                                                  : QStringLiteral("Varelix"));
}

void MainWindow::_after_drawing(const Workspace& ws) {
    // A view the user chose is about the spectrum on screen: a new or cut spectrum drops it,
    // a corrected one (same X, new Y) keeps its x range, a model change keeps both.
    const bool shown = ws.display_data.has_value();
    const bool same_x = shown && drawn_ && ws.display_data->x.values == drawn_x_;
    const bool same_y = same_x && ws.display_data->y.values == drawn_y_;
    navigator_->figure_redrawn(same_x, same_y);
    drawn_ = shown;
    if (!shown) {
        drawn_x_.clear();
        drawn_y_.clear();
    } else if (!same_y) {
        drawn_x_ = ws.display_data->x.values;
        drawn_y_ = ws.display_data->y.values;
    }
    _show_state(ws);
}

void MainWindow::reset_view() { navigator_->reset_view(); }

void MainWindow::keyPressEvent(QKeyEvent* event) {
    // Reached only when the widget with the focus has no use for the key (fields and tables
    // keep their own Home).
    if (event->key() == Qt::Key_Home && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        reset_view();
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

}  // namespace varelix
