// The desktop application: prepares the configuration folder, opens the main window and runs
// the event loop until it is closed. It takes no command-line arguments.
#include <exception>
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QScreen>
#include <QMessageBox>

#include "core/config/file_utils.h"
#include "core/io/loading.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "plot/plotting.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    varelix::File_utils::set_executable_dir(
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()));
    varelix::set_dialogs(std::make_unique<varelix::QtDialogs>());

    try {
        varelix::Loading::set_config_paths();
        varelix::Plotting::set_config_paths();
        varelix::ensure_user_config();
    } catch (const std::exception& e) {
        varelix::dialogs().error(QStringLiteral("Varelix"), QString::fromStdString(e.what()));
        return 1;
    }

    varelix::MainWindow window(QString::fromLatin1(varelix::VERSION));
    // Without a window manager (a bare X server) maximising does nothing: fill the screen ourselves.
    if (QScreen* screen = QGuiApplication::primaryScreen()) window.resize(screen->availableGeometry().size());
    window.showMaximized();
    app.exec();
    return 0;
}
