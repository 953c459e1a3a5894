#pragma once
// Everything a main-window test needs around it: a temporary configuration folder with the
// default files, a temporary install folder (with an empty Varelix/ package folder), a folder
// for spectrum files, and scripted dialogs installed as the process-wide Dialogs.
#include <filesystem>
#include <string>
#include <string_view>

#include <QString>

#include "support/core/test_support.h"
#include "support/gui/scripted_dialogs.h"

namespace varelix::test {

class GuiEnv {
public:
    GuiEnv();
    ~GuiEnv();
    GuiEnv(const GuiEnv&) = delete;
    GuiEnv& operator=(const GuiEnv&) = delete;

    ScriptedDialogs& dlg() { return *dialogs_; }
    const TempConfig& config() const { return config_; }
    // The package folder Varelix/ of the install folder.
    std::filesystem::path package_dir() const { return install_.path() / "Varelix"; }

    // Writes `text` to a file in the spectra folder and returns its path.
    QString write_file(const std::string& name, std::string_view text) const;
    // Replaces the user's input_loader.json.
    void write_profiles(std::string_view json) const;

private:
    TempConfig config_;
    TempDir install_;
    TempDir files_;
    ScriptedDialogs* dialogs_ = nullptr;
};

}  // namespace varelix::test
