// The main window's side of the map windows: opening them and taking the spectra they send.
#include "core/processing/workspace_transitions.h"
#include "gui/main_window.h"
#include "gui/map_1d.h"

namespace varelix {

void MainWindow::map_1D()
{
    new Map_1D(
        root(), [this] { return ws_.components; }, [this](const Spectrum& data) { plot_index_spectrum(data); });
}

void MainWindow::plot_index_spectrum(const Spectrum& data)
{
    _run_transition([&] { return transitions::show_spectrum(ws_, data); }, QStringLiteral("Error"), QString());
}

}  // namespace varelix
