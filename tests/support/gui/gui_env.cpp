/*
 * Builds the surroundings of a main window in a fixed order: APPDATA is already redirected by the
 * config_ member when the body runs, so the paths computed here and the default files written
 * after them land in the temporary folder.
 */
#include "support/gui/gui_env.h"

#include "core/base/files.h"
#include "core/config/file_utils.h"
#include "core/io/loading.h"
#include "plot/plotting.h"

namespace fs = std::filesystem;

namespace varelix::test {

GuiEnv::GuiEnv() {
    fs::create_directories(package_dir());
    File_utils::set_executable_dir(install_.path());
    Loading::set_config_paths();
    Plotting::set_config_paths();
    ensure_user_config();
    // Not owned here: install() gives the object to set_dialogs and returns a reference.
    dialogs_ = &ScriptedDialogs::install();
}

GuiEnv::~GuiEnv() {
    // Stops waits a test left pending, so their callbacks cannot act on a later test's window.
    cancel_modal_waits();
    set_dialogs(nullptr);
    File_utils::set_executable_dir({});
}

QString GuiEnv::write_file(const std::string& name, std::string_view text) const {
    const fs::path p = files_.path() / name;
    write_bytes(p, text);
    return QString::fromStdString(path_to_utf8(p));
}

void GuiEnv::write_profiles(std::string_view json) const { write_bytes(Loading::INPUT_LOADER_CONFIG, json); }

}  // namespace varelix::test
