#pragma once
// What the tests of the main window share: a base with the environment and the window built
// per test function, loading a spectrum file through a profile, answering the Load Data dialog,
// and short readers for spectra, paths and combo boxes.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QSize>
#include <QString>
#include <QStringList>

#include "core/data/spectrum.h"
#include "gui/main_window.h"
#include "support/gui/gui_env.h"

class QComboBox;

namespace varelix::test {

inline const QString kGenericProfile = QStringLiteral("Generic_TXT");

// X or Y values of a spectrum slot, empty when the slot holds none.
std::vector<double> xs(const std::optional<Spectrum>& s);
std::vector<double> ys(const std::optional<Spectrum>& s);

QString qpath(const std::filesystem::path& p);

// Item texts of a combo box, in order.
QStringList combo_items(const QComboBox* c);

// Picks `profile` in the next Load Data dialog and presses Load; `seen`, when given, tells that
// it ran.
void press_load_in_dialog(const QString& profile, bool* seen = nullptr);

// What the next profile chooser of a batch command showed.
struct ChooserSeen {
    bool opened = false;
    QString title;
    QStringList names;
    QString button;  // the confirming button's caption
    QSize size;
};

// Confirms `profile` in the next profile chooser (or cancels it when `profile` is empty),
// noting in `seen` what it showed.
void answer_profile_chooser(const QString& profile, ChooserSeen* seen);

// Second base (after QObject) of a test class that drives a main window. The test class calls
// open_window() from its init() slot and close_window() from its cleanup() slot. Not a QObject
// itself, so it needs no moc run of its own.
class MainWindowFixture {
protected:
    std::unique_ptr<GuiEnv> env;
    std::unique_ptr<MainWindow> win;

    ScriptedDialogs& dlg() { return env->dlg(); }
    Workspace& ws() { return win->workspace(); }

    void open_window(const QString& version);
    // `drain_events` runs the event loop once between closing the window and dropping the
    // environment, so widgets the window deletes later still find the scripted dialogs.
    void close_window(bool drain_events = false);

    // Writes `text` to a file in the spectra folder and loads it with `profile`.
    void load(const std::string& name, std::string_view text, const QString& profile = kGenericProfile);
};

}  // namespace varelix::test
