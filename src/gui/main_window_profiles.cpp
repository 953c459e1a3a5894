// The File menu's loader-profile commands: the manager, export and import of input_loader.json.
#include <exception>

#include "core/base/files.h"
#include "core/io/loading.h"
#include "core/io/profile_store.h"
#include "gui/dialogs.h"
#include "gui/input_loader_manager_window.h"
#include "gui/main_window.h"

namespace varelix {

namespace {

// These commands manage the loader configuration on disk: one opens the profile manager, and the
// other two copy the configuration out to a chosen file or in from one. Both copies go through the
// profile store inside a try block, so a failure shows an error box and skips the success message.
// Only the import asks for confirmation, because it replaces the configuration in use.
QString qstr(const std::string& s) { return QString::fromStdString(s); }

const QString kJsonFilter = QStringLiteral("JSON files (*.json)");

}  // namespace

void MainWindow::open_loader_manager() {
    // The manager reports changes through the callback while its dialog is still open, so the main
    // window need not wait for exec to return.
    InputLoaderManagerWindow manager(this, [this] { _on_loaders_updated(); });
    manager.exec();
}

void MainWindow::export_input_loader_config() {
    const QString path = dialogs().save_file(QStringLiteral("Export Input Loader Configuration"), {kJsonFilter},
                                             QStringLiteral("json"), QStringLiteral("input_loader.json"));
    if (path.isEmpty()) return;
    try {
        // The source comes first and the destination second; the import below passes the same two
        // paths the other way round.
        export_loader_file(Loading::INPUT_LOADER_CONFIG, utf8_to_path(path.toStdString()));
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Export Error"), QStringLiteral("Failed to export configuration:\n") + qstr(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Export Successful"), QStringLiteral("Configuration exported to:\n") + path);
}

void MainWindow::import_input_loader_config() {
    // The confirmation comes before the file dialog, so declining it ends the command with nothing
    // chosen or changed.
    if (!dialogs().ask_ok_cancel(
            QStringLiteral("Import Configuration"),
            QStringLiteral("\u26A0 WARNING \u26A0\n\nYou are about to replace the current input loader configuration.\n\n"
                           "Upload only a valid Varelix input_loader.json file.\n"
                           "If you upload an incorrect file, loading spectra may stop working.\n\nProceed?")))
        return;
    const QString path = dialogs().open_file(QStringLiteral("Select input_loader.json file"), {kJsonFilter});
    if (path.isEmpty()) return;
    try {
        import_loader_file(utf8_to_path(path.toStdString()), Loading::INPUT_LOADER_CONFIG);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Import Error"), QStringLiteral("Failed to import configuration:\n") + qstr(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Import Successful"),
                   QStringLiteral("Configuration imported successfully.\n\nNew loader profiles are now active."));
}

}  // namespace varelix
