// The PCA window as Advanced > "PCA" opens it: its fields and defaults, the profile list, the
// folder choosers, Run PCA and Reconstruct with their boxes.
#include <algorithm>
#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include "core/analysis/pca.h"
#include "core/io/loading.h"
#include "gui/main_window.h"
#include "gui/pca_setup.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

namespace fs = std::filesystem;
using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

// The PCA window deletes itself when closed, so pca must be cleared or set again after each close.
// LAST_PCA_MODEL outlives the window, which is why it is reset on both sides of each test.
class TestPcaSetup : public QObject, public MainWindowFixture {
    Q_OBJECT

    PCA_Setup* pca = nullptr;
    // Held by the fixture so that the folder outlives spectra_folder(), whose callers go on using
    // its path.
    std::unique_ptr<TempDir> spectra;

    // A fresh window through the menu entry.
    PCA_Setup* open_from_menu() {
        win->menu_action("Advanced", "PCA")->trigger();
        // The window is application-modal, so it normally is the active modal widget. The search
        // through the visible top-level widgets covers the case where it is not; null is returned
        // when neither finds it, and init() checks for that.
        auto* w = qobject_cast<PCA_Setup*>(QApplication::activeModalWidget());
        if (!w) {
            for (QWidget* top : QApplication::topLevelWidgets())
                if (auto* p = qobject_cast<PCA_Setup*>(top); p && p->isVisible()) w = p;
        }
        return w;
    }

    // The six reference spectra copied into a folder of their own, so results can go beside them.
    QString spectra_folder() {
        spectra = std::make_unique<TempDir>();
        for (const auto& e : fs::directory_iterator(data_file("pca/spectra"))) fs::copy(e.path(), spectra->path());
        return qpath(spectra->path());
    }

    // Covers message boxes only and not folder choosers, so it stays on the result even after a
    // chooser was opened. At least one box must have been shown.
    ScriptedDialogs::Call last_box() { return dlg().boxes().back(); }

private slots:
    void init() {
        LAST_PCA_MODEL.reset();
        open_window(QStringLiteral("test"));
        pca = open_from_menu();
        QVERIFY(pca);
    }
    void cleanup() {
        // Closed before the main window, which is its parent. The check for null covers an init()
        // that found no window.
        if (pca) pca->close();
        pca = nullptr;
        close_window(true);
        LAST_PCA_MODEL.reset();
    }

    void window_and_defaults() {
        QCOMPARE(pca->windowTitle(), QStringLiteral("PCA \u2013 Analysis & Reconstruction"));
        QCOMPARE(pca->windowModality(), Qt::ApplicationModal);
        QVERIFY(pca->testAttribute(Qt::WA_DeleteOnClose));
        QCOMPARE(pca->parentWidget(), win.get());
        QCOMPARE(pca->layout()->sizeConstraint(), QLayout::SetFixedSize);
        QCOMPARE(pca->components_spin()->value(), 10);
        QCOMPARE(pca->components_spin()->minimum(), 1);
        QCOMPARE(pca->components_spin()->maximum(), 500);
        QVERIFY(!pca->scaling_check()->isChecked());
        QVERIFY(pca->add_mean_check()->isChecked());
        QCOMPARE(pca->pcs_edit()->text(), QStringLiteral("1,2,3"));
        QVERIFY(pca->input_edit()->text().isEmpty() && pca->output_edit()->text().isEmpty());
        QCOMPARE(pca->run_button()->text(), QStringLiteral("Run PCA"));
        QCOMPARE(pca->reconstruct_button()->text(), QStringLiteral("Reconstruct"));
        QCOMPARE(pca->input_browse()->text(), QStringLiteral("Browse\u2026"));
        // The default profiles hold no "Horiba": the first name in case-insensitive order.
        QCOMPARE(combo_items(pca->profile_combo()), PCA_Setup::profile_names());
        QCOMPARE(pca->profile_combo()->currentIndex(), 0);
        QVERIFY(!pca->profile_combo()->isEditable());
    }

    void profile_list_prefers_horiba_and_falls_back_to_the_fixed_names() {
        // The profile list is filled when the window opens, so the window has to be closed before
        // the profiles change and opened again after.
        pca->close();
        env->write_profiles(R"({"b": {"file_type": "txt"}, "Horiba": {"file_type": "txt"}, "A": {"file_type": "txt"}})");
        pca = open_pca_window(win.get());
        // Sorted without regard to case: by character code "Horiba" would come before "b". It is
        // also selected although it stands last.
        QCOMPARE(combo_items(pca->profile_combo()), (QStringList{"A", "b", "Horiba"}));
        QCOMPARE(pca->profile_combo()->currentText(), QStringLiteral("Horiba"));
        pca->close();

        // The cache goes together with the file, or the profiles read earlier could still be
        // served. The names then come from a fixed list, in its own order and not sorted.
        Loading::clear_cache();
        fs::remove(Loading::INPUT_LOADER_CONFIG);
        pca = open_pca_window(win.get());
        QCOMPARE(combo_items(pca->profile_combo()), (QStringList{"Horiba", "Witec", "Default", "User"}));
        QCOMPARE(pca->profile_combo()->currentText(), QStringLiteral("Horiba"));
        // A run then fails with the loader's own message.
        pca->input_edit()->setText(spectra_folder());
        pca->run_button()->click();
        QCOMPARE(last_box().kind, Kind::Error);
        QCOMPARE(last_box().title, QStringLiteral("PCA error"));
        // Only the beginning is compared, since the path that follows differs from run to run.
        QVERIFY2(last_box().text.startsWith("No input loader config found at:"), qPrintable(dlg().transcript()));
    }

    void browse_buttons_fill_their_fields() {
        // One path for two choosers: the first takes it and the second finds none. The folder need
        // not exist, because browsing only fills the field.
        dlg().push_path(QStringLiteral("/data/in"));
        pca->input_browse()->click();
        pca->output_browse()->click();  // cancelled
        QCOMPARE(pca->input_edit()->text(), QStringLiteral("/data/in"));
        QVERIFY(pca->output_edit()->text().isEmpty());
        const auto folders = dlg().calls(Kind::Folder);
        QCOMPARE(folders.size(), std::size_t(2));
        QCOMPARE(folders[0].title, QStringLiteral("Select input folder"));
        QCOMPARE(folders[1].title, QStringLiteral("Select output folder"));
    }

    void run_checks_its_inputs_first() {
        // The folder is checked before the profile. The second click has a valid folder but index
        // -1, which means that nothing is selected.
        pca->input_edit()->setText(QStringLiteral("/no/such/folder"));
        pca->run_button()->click();
        pca->input_edit()->setText(spectra_folder());
        pca->profile_combo()->setCurrentIndex(-1);
        pca->run_button()->click();
        const auto boxes = dlg().boxes();
        QCOMPARE(boxes.size(), std::size_t(2));
        QCOMPARE(boxes[0].title + "|" + boxes[0].text, QStringLiteral("Error|Invalid input folder."));
        QCOMPARE(boxes[1].title + "|" + boxes[1].text, QStringLiteral("Error|No loader profile selected."));
        QVERIFY(!LAST_PCA_MODEL.get());
    }

    void run_into_the_input_folder_then_reconstruct_from_memory() {
        const QString in = spectra_folder();
        pca->profile_combo()->setCurrentText(kGenericProfile);
        // The blanks around the path must be trimmed, as the message below names the bare folder.
        // The output field is empty, so the results go into the input folder.
        pca->input_edit()->setText("  " + in + " ");
        pca->components_spin()->setValue(3);
        pca->run_button()->click();
        QCOMPARE(last_box().kind, Kind::Info);
        QCOMPARE(last_box().title, QStringLiteral("Done"));
        QCOMPARE(last_box().text, "PCA completed.\nResults saved in:\n" + in);
        QVERIFY(fs::exists(spectra->path() / "pca_model.npz"));
        QVERIFY(fs::exists(spectra->path() / "scores" / "scores_PC2_PC3.png"));
        QVERIFY(fs::exists(spectra->path() / "scores" / "scores.xlsx"));
        QVERIFY(fs::exists(spectra->path() / "loadings" / "PC3_loading.txt"));
        QCOMPARE(LAST_PCA_MODEL.get()->components(), std::size_t(3));

        // The model in memory is used, whatever the (empty) output field says.
        TempDir recon;
        // Three components were computed, so 99 matches none of them and is passed over. The
        // message repeats the list as typed, without its outer blanks, and adds that 2 were used.
        pca->pcs_edit()->setText(QStringLiteral(" 1,2,99 "));
        dlg().push_path(qpath(recon.path()));
        pca->reconstruct_button()->click();
        QCOMPARE(dlg().calls(Kind::Folder).back().title, QStringLiteral("Select folder for reconstructed spectra"));
        QCOMPARE(last_box().title, QStringLiteral("Reconstruction"));
        QCOMPARE(last_box().text,
                 "Reconstruction done using PCs: 1,2,99\nSaved to:\n" + qpath(recon.path()) + " and 2 actually used");
        // One file for each of the six spectra.
        QCOMPARE(entries(recon.path()), std::size_t(6));
    }

    void run_shows_progress_and_can_be_cancelled() {
        const QString in = spectra_folder();
        pca->profile_combo()->setCurrentText(kGenericProfile);
        pca->input_edit()->setText(in);
        pca->components_spin()->setValue(3);
        pca->run_button()->click();
        auto windows = dlg().progress_windows();
        QCOMPARE(windows.size(), std::size_t(1));
        QCOMPARE(windows[0].title, QStringLiteral("PCA"));
        QVERIFY(windows[0].cancellable && windows[0].finished);
        QVERIFY2(windows[0].labels.contains("Reading spectra (6/6)"), qPrintable(windows[0].labels.join(" | ")));
        QVERIFY(windows[0].labels.contains("Decomposing"));
        QVERIFY(windows[0].labels.contains("Writing plots (7/7)"));  // scree, 3 pairs, 3 loadings
        // The bar may stand still but must not run backwards across the reading, decomposing and
        // plotting stages; it ends at 1000.
        QVERIFY(std::is_sorted(windows[0].values.begin(), windows[0].values.end()));
        QCOMPARE(windows[0].values.back(), 1000);
        QCOMPARE(last_box().title, QStringLiteral("Done"));

        // Cancel while the spectra are read: the run fails as cancelled and keeps the old model.
        const auto before = LAST_PCA_MODEL.get();
        dlg().press_cancel_at(100);
        pca->run_button()->click();
        // The record still holds the first run, so the cancelled one is the last entry.
        windows = dlg().progress_windows();
        QVERIFY(windows.back().cancel_pressed && windows.back().finished);
        QCOMPARE(last_box().title + "|" + last_box().text, QStringLiteral("PCA error|PCA cancelled."));
        // The same object as before, so a run replaces the stored model only once it has
        // succeeded.
        QCOMPARE(LAST_PCA_MODEL.get(), before);
    }

    void run_failures_show_the_message() {
        spectra_folder();
        // Two points at x = 1 and 3 do not fit the axis of the six copied spectra, and the error
        // has to name the file at fault.
        write_bytes(spectra->path() / "s7.txt", "1 2\n3 4\n");
        pca->profile_combo()->setCurrentText(kGenericProfile);
        pca->input_edit()->setText(qpath(spectra->path()));
        pca->run_button()->click();
        QCOMPARE(last_box().title + "|" + last_box().text, QStringLiteral("PCA error|X mismatch in s7.txt"));
        QVERIFY(!LAST_PCA_MODEL.get());
    }

    void reconstruct_without_a_model_or_a_folder() {
        pca->reconstruct_button()->click();  // folder chooser cancelled: nothing happens
        QVERIFY(dlg().boxes().empty());
        TempDir recon;
        dlg().push_path(qpath(recon.path()));
        pca->reconstruct_button()->click();
        QCOMPARE(last_box().kind, Kind::Error);
        // The output field is empty as well, so there is neither a model in memory nor a folder to
        // read one from.
        QCOMPARE(last_box().title + "|" + last_box().text,
                 QStringLiteral("Reconstruction error|No PCA model available (cache empty and no model_path)."));
        // With the output field naming a folder of results from an earlier session.
        spectra_folder();
        run_pca_calculation(pca_profile_loader(kGenericProfile.toStdString()), spectra->path(), spectra->path(), 2);
        // With the memory emptied, only the files just written can supply the model, as after a
        // restart.
        LAST_PCA_MODEL.reset();
        pca->output_edit()->setText(qpath(spectra->path()));
        pca->pcs_edit()->setText(QStringLiteral("7"));
        dlg().push_path(qpath(recon.path()));
        pca->reconstruct_button()->click();
        // The model has two components, so 7 leaves nothing to use. That is an error, whereas a
        // list with at least one valid number goes ahead.
        QCOMPARE(last_box().title + "|" + last_box().text, QStringLiteral("Reconstruction error|No valid PCs selected."));
        pca->pcs_edit()->setText(QStringLiteral("2"));
        // Queued again because each Reconstruct click uses up one path.
        dlg().push_path(qpath(recon.path()));
        pca->reconstruct_button()->click();
        QCOMPARE(last_box().title, QStringLiteral("Reconstruction"));
        QVERIFY(fs::exists(recon.path() / "s1_recon.txt"));
    }
};

QTEST_MAIN(TestPcaSetup)
#include "test_pca_setup.moc"
