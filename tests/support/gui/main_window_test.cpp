/*
 * Drives a real main window from a test: the fixture builds environment and window, and the two
 * dialog helpers arrange in advance what happens once a modal dialog is up. They must be called
 * before the action that opens the dialog, because that action does not return until the dialog
 * closes.
 */
#include "support/gui/main_window_test.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include "core/base/files.h"
#include "gui/load_data_dialog.h"
#include "gui/profile_chooser.h"

namespace varelix::test {

std::vector<double> xs(const std::optional<Spectrum>& s) { return s ? s->x.values : std::vector<double>{}; }
std::vector<double> ys(const std::optional<Spectrum>& s) { return s ? s->y.values : std::vector<double>{}; }

QString qpath(const std::filesystem::path& p) { return QString::fromStdString(path_to_utf8(p)); }

QStringList combo_items(const QComboBox* c) {
    QStringList out;
    for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
    return out;
}

void press_load_in_dialog(const QString& profile, bool* seen) {
    when_modal_opens([profile, seen](QWidget* w) {
        auto* d = qobject_cast<LoadDataDialog*>(w);
        // The wait is used up by whichever modal widget appears first; if it is another kind,
        // nothing is pressed and `seen` stays false.
        if (!d) return;
        if (seen) *seen = true;
        d->profile_combo()->setCurrentText(profile);
        d->load_button()->click();
    });
}

// `seen` is written without a null check from a later timer call, so it must be valid and outlive
// the wait.
void answer_profile_chooser(const QString& profile, ChooserSeen* seen) {
    when_modal_opens([profile, seen](QWidget* w) {
        auto* c = qobject_cast<ProfileChooser*>(w);
        if (!c) return;
        seen->opened = true;
        seen->title = c->windowTitle();
        seen->names << combo_items(c->profile_combo());
        seen->button = c->continue_button()->text();
        // Everything is noted before a button is clicked, while the chooser is still open.
        seen->size = c->size();
        if (profile.isEmpty()) {
            c->cancel_button()->click();
            return;
        }
        c->profile_combo()->setCurrentText(profile);
        c->continue_button()->click();
    });
}

void MainWindowFixture::open_window(const QString& version) {
    // The environment comes first, so the window finds the temporary configuration and the
    // scripted dialogs when it is constructed.
    env = std::make_unique<GuiEnv>();
    win = std::make_unique<MainWindow>(version);
}

void MainWindowFixture::close_window(bool drain_events) {
    // The reverse of opening: the window must be gone before its dialogs and folders are.
    win.reset();
    if (drain_events) QApplication::processEvents();
    env.reset();
}

void MainWindowFixture::load(const std::string& name, std::string_view text, const QString& profile) {
    // The path is queued before the load starts, so the answer is ready when a file is asked for.
    dlg().push_path(env->write_file(name, text));
    win->load_data_with_profile(profile);
}

}  // namespace varelix::test
