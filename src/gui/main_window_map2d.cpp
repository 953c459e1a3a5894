// The main window's side of the 2D map windows: opening one and taking the spectra it sends.
#include "core/processing/workspace_transitions.h"
#include "gui/main_window.h"
#include "gui/map_2d.h"

namespace varelix {

void MainWindow::map_2D() {
    auto* w = new Map_2D(
        root(), [this] { return ws_.components; },
        [this](const std::vector<double>& x, const std::vector<double>& y, const QString& label) {
            plot_pixel_spectrum(x, y, label);
        });
    w->show();
}

void MainWindow::plot_pixel_spectrum(const std::vector<double>& x, const std::vector<double>& y, const QString&) {
    Spectrum s;
    s.x.values = x;
    s.y.values = y;
    _run_transition([&] { return transitions::show_spectrum(ws_, s); }, QStringLiteral("Error"), {});
}

}  // namespace varelix
