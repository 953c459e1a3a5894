// The loader profile manager offscreen: opening through File > "Manage file types", the form
// and its file-type rules, Save with its checks and backup, Add, Duplicate, Delete, the repair of
// a broken file, a profile from a sample file, and Export and Import of input_loader.json.
#include <QApplication>
#include <QScopeGuard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "core/base/files.h"
#include "core/base/json.h"
#include "core/io/loading.h"
#include "gui/input_loader_manager_window.h"
#include "gui/main_window.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;
namespace fs = std::filesystem;

namespace {

// A function and not a constant, so that the path is read when a test runs instead of at program
// start.
fs::path loader_file() { return Loading::INPUT_LOADER_CONFIG; }
std::string file_text() { return read_bytes(loader_file()); }
std::string compact(const Json& j) { return write_json_compact(j); }
// Reads the value from disk, not from the window's copy, and so shows what was really saved. The
// profile and the key must exist, as both lookups are dereferenced unchecked. The value is
// returned as a copy because the parsed file is a temporary that ends with the statement.
Json member(const std::string& profile, const std::string& key) {
    return *read_json_file(loader_file()).find(profile)->find(key);
}

// Changes the form alone. Nothing is checked or written until a button is clicked.
void set_field(InputLoaderManagerWindow& w, const std::string& key, const QString& text) {
    w.form()->set_text(key, text);
}

}  // namespace

// Three states have to be kept apart here: the fields in the form, the window's own copy of the
// profiles given by loaders(), and input_loader.json on disk. Add and Duplicate change the copy,
// while Save and a confirmed Delete write the whole copy to the file. The tests compare these
// states after each step.
class TestLoaderManager : public QObject, public MainWindowFixture {
    Q_OBJECT

    std::unique_ptr<InputLoaderManagerWindow> manager(int* writes = nullptr) {
        // The callback counts the writes that the window reports. `writes` may be null when a test
        // has no interest in the count; otherwise the counter must outlive the window, which keeps
        // the pointer.
        return std::make_unique<InputLoaderManagerWindow>(win.get(), [writes] {
            if (writes) ++*writes;
        });
    }

private slots:
    void init() { open_window(QStringLiteral("test")); }
    // Waits for a modal window are dropped first, so that one left by a test that ended early
    // cannot act while the main window closes or in the next test.
    void cleanup() {
        cancel_modal_waits();
        close_window();
    }

    void opens_from_the_menu_sorted_and_closes_without_writing() {
        // The names are out of order and differ in case, and "NONE" is a comment setting that
        // stands for no prefix.
        env->write_profiles(R"({"beta": {"file_type": "txt"}, "Alpha": {"file_type": "csv", "comment": "NONE"}})");
        const std::string before = file_text();
        bool seen = false;
        when_modal_opens([&](QWidget* w) {
            auto* m = qobject_cast<InputLoaderManagerWindow*>(w);
            if (!m) return;
            seen = true;
            // Never leave the window open behind a failed check.
            auto close = qScopeGuard([m] { m->button("Close")->click(); });
            QCOMPARE(m->windowTitle(), QStringLiteral("Input Loader Manager"));
            QVERIFY(m->isModal());
            QCOMPARE(m->size(), QSize(630, 420));
            QCOMPARE(combo_items(m->profile_combo()), (QStringList{"Alpha", "beta"}));
            // The first name in sorted order is shown, not the first in the file.
            QCOMPARE(m->current_name().value(), std::string("Alpha"));
            QCOMPARE(m->form()->labels(),
                     (QStringList{"File type", "Separator", "Separator is regex", "Decimal", "Encoding", "Skip rows",
                                  "Header row", "Comment prefix", "X column", "Y column", "Sheet name/index",
                                  "Excel usecols (e.g. A:B)"}));
            // "NONE" from the file appears as an empty entry, not as the word.
            QCOMPARE(qobject_cast<QLineEdit*>(m->form()->field("comment"))->text(), QString());
            QCOMPARE(qobject_cast<QLineEdit*>(m->form()->field("decimal")), nullptr);  // a drop-down
            QCOMPARE(qobject_cast<QComboBox*>(m->form()->field("decimal"))->currentText(), QStringLiteral("."));
        });
        win->menu_action("File", "Manage file types")->trigger();
        QVERIFY(seen);
        // Opening fills in defaults for keys that the file lacks, such as the decimal point seen
        // above. Closing must not write those back.
        QCOMPARE(file_text(), before);
        QVERIFY(dlg().boxes().empty());
    }

    void file_type_rules_switch_the_fields() {
        auto m = manager();
        ProfileForm* f = m->form();
        // The starting profile is a text type, so the separator can be edited and the sheet name
        // cannot.
        QVERIFY(f->field("separator")->isEnabled());
        QVERIFY(!f->field("sheet_name")->isEnabled());
        // Setting the text applies the rules at once: the text-only fields are disabled and the
        // two Excel ones enabled, while rows and columns stay available to both kinds.
        f->set_text("file_type", "excel");
        for (const char* k : {"separator", "sep_is_regex", "encoding", "comment", "decimal"})
            QVERIFY2(!f->field(k)->isEnabled(), k);
        for (const char* k : {"sheet_name", "usecols_excel", "skip_rows", "header", "x_col", "y_col"})
            QVERIFY2(f->field(k)->isEnabled(), k);
        // A hand-written value outside the list shows as one extra entry, gone with the next one.
        f->set_text("file_type", "xlsx");
        QCOMPARE(combo_items(qobject_cast<QComboBox*>(f->field("file_type"))), (QStringList{"txt", "csv", "excel", "xlsx"}));
        f->set_text("file_type", "csv");
        QCOMPARE(combo_items(qobject_cast<QComboBox*>(f->field("file_type"))), (QStringList{"txt", "csv", "excel"}));
        // Back on a text type the fields return to their first state, so the rules work in both
        // directions.
        QVERIFY(f->field("separator")->isEnabled());
        QVERIFY(!f->field("usecols_excel")->isEnabled());
    }

    void save_writes_the_whole_copy_with_backup_and_readers_see_it() {
        // Each profile has a key that the form does not know. A is open in the form and B is not,
        // which is what decides whether the key survives.
        env->write_profiles(R"({"A": {"file_type": "txt", "extra": 1}, "B": {"file_type": "txt", "mine": true}})");
        const std::string before = file_text();
        // Loads the profiles before the save, so that the last check would meet stale values if
        // saving did not refresh what readers get.
        Loading::get_loader_profiles();
        int writes = 0;
        auto m = manager(&writes);
        set_field(*m, "x_col", "1");
        set_field(*m, "y_col", "0");
        // The profile is a text type, so this field is disabled, yet its value must be saved as
        // well.
        set_field(*m, "sheet_name", "Sheet1");
        m->button("Save")->click();
        QCOMPARE(dlg().boxes().size(), size_t(1));
        QCOMPARE(dlg().last().title, QStringLiteral("Saved"));
        QCOMPARE(dlg().last().text, QStringLiteral("Input loader configuration saved."));
        QCOMPARE(writes, 1);
        // The backup holds the exact bytes from before the save, not a newly formatted copy.
        QCOMPARE(read_bytes(loader_file().string() + ".bak"), before);
        // The saved profile has the twelve keys and no more; the other keeps its extra key.
        QCOMPARE(read_json_file(loader_file()).find("A")->size(), size_t(12));
        // B was never in the form, so it is written as it was read, extra key included.
        QCOMPARE(member("B", "mine"), Json(true));
        QCOMPARE(member("A", "sheet_name"), Json("Sheet1"));
        // The text "1" from the form has become the number 1, and get_profile returns it without
        // an explicit reload.
        QCOMPARE(*Loading::get_profile("A").find("x_col"), Json(1));
    }

    // A row makes one field invalid and leaves the others at the values of the starting profile.
    void invalid_settings_write_nothing_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("negative skip") << "skip_rows" << "-1" << "skip_rows must be >= 0";
        QTest::newRow("fractional skip") << "skip_rows" << "2.5" << "skip_rows must be a whole number, not '2.5'";
        // Zero is a valid column by itself. It is refused because x_col is 0 in the starting
        // profile.
        QTest::newRow("same columns") << "y_col" << "0" << "x_col and y_col must be different";
        QTest::newRow("column letter") << "x_col" << "A" << "x_col must be a whole number, not 'A'";
        // The pattern is three characters long, so the missing bracket is noticed at its end,
        // offset 3.
        QTest::newRow("regex") << "separator" << "[0-"
                               << "separator '[0-' is not a valid regular expression: missing terminating ] for "
                                  "character class (at offset 3)";
        QTest::newRow("encoding") << "encoding" << "no-such-code" << "encoding 'no-such-code' is not known";
        // Column letters are needed on both sides of the colon. The field is disabled for a text
        // profile but checked all the same.
        QTest::newRow("letter range") << "usecols_excel" << "A:3"
                                      << "usecols_excel 'A:3' is not a list of column letters and ranges such as A:B "
                                         "or A,C:E";
    }
    void invalid_settings_write_nothing() {
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(QString, message);
        const std::string before = file_text();
        int writes = 0;
        auto m = manager(&writes);
        // Entering a bad value raises no box: the single one counted below comes from Save.
        set_field(*m, key.toStdString(), text);
        m->button("Save")->click();
        QCOMPARE(dlg().boxes().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(dlg().last().title, QStringLiteral("Invalid settings"));
        QCOMPARE(dlg().last().text, message);
        QCOMPARE(file_text(), before);
        QCOMPARE(writes, 0);
        // The checks come before the backup, so a refused save does not create or replace one.
        QVERIFY(!fs::exists(loader_file().string() + ".bak"));

        // Duplicate runs the same checks before it asks for a name, which is why no name is queued
        // here.
        m->button("Duplicate")->click();
        QCOMPARE(dlg().last().text, "Fix current profile before duplicating:\n" + message);
    }

    void add_duplicate_and_delete() {
        env->write_profiles(R"({"Raman": {"file_type": "txt"}, "Other": {"file_type": "csv"}})");
        auto m = manager();
        // The name is trimmed, and "raman" is accepted beside "Raman" because names are compared
        // with regard to case.
        dlg().push_text("  raman ");
        m->button("Add")->click();
        QCOMPARE(m->current_name().value(), std::string("raman"));
        QVERIFY(!read_json_file(loader_file()).contains("raman"));  // not written yet
        // An exact match is refused, and the window stays on "raman", the profile that the next
        // steps edit.
        dlg().push_text("Raman");
        m->button("Add")->click();
        QCOMPARE(dlg().last().title, QStringLiteral("Add profile"));
        QCOMPARE(dlg().last().text, QStringLiteral("A profile with that name already exists."));

        // Typed into the form and not saved. Duplicate has to take it over into "raman" first and
        // then copy it, so both profiles end up with 3.
        set_field(*m, "skip_rows", "3");
        dlg().push_text("copy");
        m->button("Duplicate")->click();
        QCOMPARE(m->current_name().value(), std::string("copy"));
        QCOMPARE(*m->loaders().find("copy")->find("skip_rows"), Json(3));
        QCOMPARE(*m->loaders().find("raman")->find("skip_rows"), Json(3));

        // Delete asks; No keeps everything, Yes writes the whole copy (with the added ones).
        m->_show_profile("Other");
        // An answer is queued per question, before the click that asks it.
        dlg().push_answer(false);
        m->button("Delete")->click();
        QCOMPARE(dlg().last().kind, Kind::YesNo);
        QCOMPARE(dlg().last().text, QStringLiteral("Delete profile 'Other' permanently?"));
        QVERIFY(m->loaders().contains("Other"));
        dlg().push_answer(true);
        m->button("Delete")->click();
        // Confirming the delete writes the window's whole copy, so the two profiles that had
        // existed only in memory reach the file with it.
        const Json saved = read_json_file(loader_file());
        QVERIFY(!saved.contains("Other"));
        QVERIFY(saved.contains("raman") && saved.contains("copy"));
        // Of the names left, "copy" comes first in sorted order.
        QCOMPARE(m->current_name().value(), std::string("copy"));
        // boxes() leaves out the two delete questions, which calls() would include.
        QCOMPARE(dlg().boxes().size(), size_t(1));  // only the Add warning: no success box

        // A new window is needed because the first one keeps the copy it read when it was opened.
        env->write_profiles(R"({"Only": {}})");
        auto single = manager();
        dlg().clear_calls();
        // No answer is queued: the refusal comes in place of the question.
        single->button("Delete")->click();
        QCOMPARE(dlg().last().title, QStringLiteral("Delete profile"));
        QCOMPARE(dlg().last().text, QStringLiteral("You cannot delete the last remaining profile."));
    }

    void broken_file_is_reported_replaced_and_kept_as_backup() {
        env->write_profiles("{ not json");
        int writes = 0;
        // The repair happens while the window is being built, so the box, the new file and the
        // backup are there before any button is clicked.
        auto m = manager(&writes);
        QCOMPARE(dlg().boxes().size(), size_t(1));
        QCOMPARE(dlg().last().title, QStringLiteral("Input Loader Manager"));
        QVERIFY(dlg().last().text.startsWith("Cannot read input_loader.json:\n"));
        // The unreadable content is replaced by one default profile, so the window always has
        // something to show.
        QCOMPARE(combo_items(m->profile_combo()), QStringList{"Generic_TXT"});
        // Compared in compact form, so that the layout of the file plays no part.
        QCOMPARE(compact(read_json_file(loader_file())), compact(m->loaders()));
        // The broken text survives in the backup, where its owner can still recover settings from
        // it.
        QCOMPARE(read_bytes(loader_file().string() + ".bak"), std::string("{ not json"));
        QCOMPARE(writes, 1);
    }

    void profile_from_a_sample_file() {
        const QString sample = qpath(data_file("detect/neegala_pst.txt"));
        // "From file" asks for the sample before it opens its own dialog, so the path is queued
        // first.
        dlg().push_path(sample);
        bool seen = false;
        when_modal_opens([&](QWidget* w) {
            auto* d = qobject_cast<ProfileFromFileDialog*>(w);
            if (!d) return;
            seen = true;
            // Rejects the dialog if a failed check leaves this function early. Otherwise the click
            // below would never return.
            auto cancel = qScopeGuard([d] {
                if (d->isVisible()) d->reject();
            });
            // The suggested name is the file name without its extension.
            QCOMPARE(d->name_edit()->text(), QStringLiteral("neegala_pst"));
            QCOMPARE(d->table()->columnCount(), 7);
            QCOMPARE(d->table()->rowCount(), 10);
            // A header shows the column number before the name, and that number is what x_col and
            // y_col take.
            QCOMPARE(d->table()->horizontalHeaderItem(3)->text(), QStringLiteral("3: Raman_Shift"));
            QCOMPARE(d->check_label()->text(), QStringLiteral("This profile reads 20 points from the file."));
            // Corrections before saving: another Y column, and a name already in use first.
            d->form()->set_text("y_col", "6");
            d->form()->set_text("skip_rows", "0");
            // With no rows skipped the header lines are read as data and the check fails. It is
            // the Preview button that runs the check again after an edit.
            d->preview_button()->click();
            QVERIFY(d->check_label()->text().startsWith("This profile does not read the file yet: "));
            d->form()->set_text("skip_rows", "11");
            d->name_edit()->setText("Generic_TXT");
            // The name is already taken, so the dialog warns and stays open with the settings
            // intact.
            d->save_button()->click();
            QVERIFY(d->isVisible());
            d->name_edit()->setText("Neegala");
            // This second Save closes the dialog and writes the profile, although Preview was not
            // clicked again after the change to 11 rows.
            d->save_button()->click();
        });
        auto m = manager();
        // Blocks until the dialog is closed, so what follows sees the finished result.
        m->button(QStringLiteral("From file\u2026"))->click();
        QVERIFY(seen);
        // Fetched by kind, since the "Saved" box came after the warning and is the last call.
        QCOMPARE(dlg().calls(Kind::Warning).at(0).text, QStringLiteral("A profile with that name already exists."));
        QCOMPARE(dlg().last().title, QStringLiteral("Saved"));
        QCOMPARE(m->current_name().value(), std::string("Neegala"));
        QCOMPARE(member("Neegala", "y_col"), Json(6));
        // Reads the sample through the saved profile, from the file on disk to the data. The first
        // y value must come from column 6, the correction made in the dialog.
        const auto r = Loading::load_by_profile(data_file("detect/neegala_pst.txt"), "Neegala");
        QCOMPARE(r.data.size(), size_t(20));
        QCOMPARE(r.data.y[0], -5.0);
    }

    void export_and_import() {
        // A folder of its own, so that exported and imported files stay apart from the
        // configuration in use.
        TempDir out;
        const std::string before = file_text();
        dlg().push_path(qpath(out / "exported.json"));
        win->menu_action("File", "Export file types")->trigger();
        QCOMPARE(dlg().calls(Kind::SaveFile).at(0).title, QStringLiteral("Export Input Loader Configuration"));
        QCOMPARE(dlg().calls(Kind::SaveFile).at(0).filters, QStringList{"JSON files (*.json)"});
        // Export copies the bytes, so the user's layout and key order are kept.
        QCOMPARE(read_bytes(out / "exported.json"), before);
        QCOMPARE(dlg().last().title, QStringLiteral("Export Successful"));

        // Import: Cancel on the warning does nothing; a bad file is refused and changes nothing.
        dlg().push_answer(false);
        win->menu_action("File", "Import file types")->trigger();
        // No path was queued for this round: Cancel ends the import before a file is asked for.
        QCOMPARE(dlg().last().kind, Kind::OkCancel);
        QVERIFY(dlg().last().text.startsWith(QString::fromUtf8("\u26A0 WARNING \u26A0\n\nYou are about to replace")));
        // Valid JSON with a bad setting, so it passes the parser and has to be caught by the
        // profile checks.
        write_bytes(out / "bad.json", R"({"P": {"x_col": "left"}})");
        dlg().push_answer(true);
        dlg().push_path(qpath(out / "bad.json"));
        win->menu_action("File", "Import file types")->trigger();
        QCOMPARE(dlg().last().title, QStringLiteral("Import Error"));
        // The wording is that of the form's check, with the profile named in front because an
        // imported file can hold many.
        QCOMPARE(dlg().last().text,
                 QStringLiteral("Failed to import configuration:\nProfile 'P': x_col must be a whole number, not 'left'"));
        QCOMPARE(file_text(), before);

        write_bytes(out / "good.json", R"({"P": {"file_type": "txt", "x_col": 1, "y_col": 0}})");
        dlg().push_answer(true);
        dlg().push_path(qpath(out / "good.json"));
        win->menu_action("File", "Import file types")->trigger();
        QCOMPARE(dlg().last().title, QStringLiteral("Import Successful"));
        // The imported file replaces the old one whole and byte for byte; nothing is merged and no
        // defaults are added.
        QCOMPARE(file_text(), read_bytes(out / "good.json"));
        // The backup is of the configuration from before this import, as the refused one wrote
        // nothing.
        QCOMPARE(read_bytes(loader_file().string() + ".bak"), before);
        // Readers get the imported profiles at once, without asking for a reload.
        QCOMPARE(Loading::sorted_profile_names(Loading::get_loader_profiles()), std::vector<std::string>{"P"});
    }
};

QTEST_MAIN(TestLoaderManager)
#include "test_loader_manager.moc"
