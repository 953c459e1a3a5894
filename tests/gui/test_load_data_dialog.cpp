// The Load Data dialog as File > "Load file" opens it: the profile list read from
// input_loader.json, its keys and buttons, and the boxes for a missing or broken file.
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core/base/files.h"
#include "core/config/file_utils.h"
#include "core/io/loading.h"
#include "gui/load_data_dialog.h"
#include "gui/main_window.h"
#include "support/gui/gui_env.h"
#include "support/gui/main_window_test.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// The smallest profile used here. These tests are about names, so the same body serves for each
// one.
const char* kTxt = R"({"file_type": "txt"})";

// Joins the names into one JSON object in the order given, so {"b", "A"} becomes {"b":
// {"file_type": "txt"}, "A": {"file_type": "txt"}}. Names are inserted without escaping and must
// not contain quotes or backslashes. An empty list gives {}.
std::string profiles_json(std::initializer_list<const char*> names) {
    std::string out = "{";
    bool first = true;
    for (const char* n : names) {
        if (!first) out += ", ";
        first = false;
        out += "\"" + std::string(n) + "\": " + kTxt;
    }
    return out + "}";
}

}  // namespace

// The fixture base supplies the main window, the environment and the scripted dialogs. QObject has
// to stay the first base, as moc requires. Tests that expect the dialog use with_dialog(); those
// that expect an error in its place trigger the menu action directly.
class TestLoadDataDialog : public QObject, public MainWindowFixture {
    Q_OBJECT

    // Opens the dialog through the menu and runs `fn` on it while it is open.
    void with_dialog(std::function<void(LoadDataDialog*)> fn) {
        // Tells whether the dialog was reached at all. If it never opened, `fn` would not run and
        // its checks would pass by default.
        bool seen = false;
        // Registered before the trigger, which blocks while the dialog is open. A failed check
        // inside `fn` returns from `fn` alone, so control still reaches the reject() below.
        when_modal_opens([&seen, fn](QWidget* w) {
            auto* d = qobject_cast<LoadDataDialog*>(w);
            if (!d) return;
            seen = true;
            fn(d);
            // Never leave a dialog open behind a failed check.
            if (d->isVisible()) d->reject();
        });
        win->menu_action("File", "Load file")->trigger();
        QVERIFY(seen);
        QVERIFY(!QApplication::activeModalWidget());
    }

private slots:
    void init() { open_window(QStringLiteral("test")); }
    void cleanup() { close_window(); }

    void layout_and_sorted_names() {
        // The file order b, A, c has to become A, b, c in the list.
        env->write_profiles(profiles_json({"b", "A", "c"}));
        with_dialog([](LoadDataDialog* d) {
            QCOMPARE(d->windowTitle(), QStringLiteral("Load Data"));
            QVERIFY(d->isModal());
            QCOMPARE(d->size(), QSize(180, 120));
            QVERIFY(d->findChild<QLabel*>() && d->findChild<QLabel*>()->text() == "Select import format:");
            QComboBox* c = d->profile_combo();
            QVERIFY(!c->isEditable());
            QCOMPARE(combo_items(c), (QStringList{"A", "b", "c"}));
            QCOMPARE(c->currentText(), QStringLiteral("A"));
            // The list has the focus and its first name is already selected, so Enter can load at
            // once.
            QCOMPARE(d->focusWidget(), c);
            QCOMPARE(d->load_button()->text(), QStringLiteral("Load"));
            QCOMPARE(d->cancel_button()->text(), QStringLiteral("Cancel"));
            // "Cancel" is the rightmost button, 8 pixels after "Load".
            QCOMPARE(d->cancel_button()->geometry().left() - d->load_button()->geometry().right() - 1, 8);
            QVERIFY(d->load_button()->geometry().top() > c->geometry().bottom());
        });
    }

    // `how` names the action to take and `loads` says whether it should go on to loading.
    void keys_and_buttons_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("loads");
        QTest::newRow("Enter") << "enter" << true;
        QTest::newRow("Load button") << "load" << true;
        QTest::newRow("Escape") << "escape" << false;
        QTest::newRow("Cancel button") << "cancel" << false;
        QTest::newRow("window closed") << "close" << false;
    }
    void keys_and_buttons() {
        QFETCH(QString, how);
        QFETCH(bool, loads);
        env->write_profiles(profiles_json({"b", "A"}));
        with_dialog([how](LoadDataDialog* d) {
            // The key goes to the list, as it would for a user, so the list must pass Enter and
            // Escape on to the dialog.
            if (how == "enter") QTest::keyClick(d->profile_combo(), Qt::Key_Return);
            else if (how == "load") d->load_button()->click();
            else if (how == "escape") QTest::keyClick(d->profile_combo(), Qt::Key_Escape);
            else if (how == "cancel") d->cancel_button()->click();
            else d->close();
        });
        // The file chooser is the sign that loading began. No path is queued for it, and the load
        // must then end without a box.
        const auto choosers = dlg().calls(Kind::OpenFile);
        QCOMPARE(choosers.size(), size_t(loads ? 1 : 0));
        // A is written second in the file but sorted first, so it is the one loaded.
        if (loads) QCOMPARE(choosers[0].title, QStringLiteral("Load data (A)"));
        QVERIFY(dlg().boxes().empty());
    }

    void padded_name_is_trimmed_and_then_unknown() {
        env->write_profiles(profiles_json({" padded "}));
        // A readable file is supplied so that the profile name is the one thing that can fail.
        dlg().push_path(env->write_file("a.txt", "1 2\n3 4\n"));
        with_dialog([](LoadDataDialog* d) {
            // The list shows the name exactly as it stands in the file; the spaces go when Load
            // takes it.
            QCOMPARE(d->profile_combo()->currentText(), QStringLiteral(" padded "));
            d->load_button()->click();
        });
        // The chooser opens with the trimmed name before the profile is looked up, so the unknown
        // name is reported after a file was picked.
        QCOMPARE(dlg().calls(Kind::OpenFile).at(0).title, QStringLiteral("Load data (padded)"));
        const auto boxes = dlg().boxes();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].kind, Kind::Error);
        QCOMPARE(boxes[0].title, QStringLiteral("Error"));
        // The name is quoted as trimmed but the available one as stored. That accounts for the two
        // spaces after "Available:", one of them from the name, and for the space at the end.
        QCOMPARE(boxes[0].text,
                 QStringLiteral("Failed to load data (padded): Unknown loader profile 'padded'. Available:  padded "));
        QVERIFY(!win->workspace().display_data);
    }

    void blank_name_warns_and_stays_open() {
        // Three spaces trim to nothing, which counts as no choice.
        env->write_profiles(profiles_json({"   "}));
        bool open_during_warning = false;
        // Runs while the warning is up, the one moment at which it can be seen that the dialog is
        // still open behind it. It must be set before the click that raises the warning.
        dlg().on_next_box([&](const ScriptedDialogs::Call&) {
            open_during_warning = qobject_cast<LoadDataDialog*>(QApplication::activeModalWidget()) != nullptr;
        });
        with_dialog([](LoadDataDialog* d) {
            d->load_button()->click();
            QVERIFY(d->isVisible());
            d->cancel_button()->click();
        });
        QVERIFY(open_during_warning);
        // calls() counts choosers as well as boxes, so one call also means that no file was asked
        // for.
        QCOMPARE(dlg().calls().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::Warning);
        QCOMPARE(dlg().last().title, QStringLiteral("Load Data"));
        QCOMPARE(dlg().last().text, QStringLiteral("Please select a format."));
    }

    void unreadable_profile_files_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("expected");  // the whole text, or a prefix ending in "..."
        const QString prefix = QStringLiteral("Cannot read input_loader.json:\n");
        const QString not_object = prefix + "input_loader.json must contain a non-empty JSON object (dict).";
        // The parser's own wording is not fixed here: the dots ask for the prefix and some further
        // text.
        QTest::newRow("broken JSON") << QByteArray("{\"a\": ") << prefix + "...";
        // Valid JSON is not enough. An empty object gets the same message as an array or a number.
        QTest::newRow("empty object") << QByteArray("{}") << not_object;
        QTest::newRow("array") << QByteArray("[1, 2]") << not_object;
        QTest::newRow("number") << QByteArray("3") << not_object;
    }
    void unreadable_profile_files() {
        QFETCH(QByteArray, content);
        QFETCH(QString, expected);
        env->write_profiles(content.toStdString());
        // Triggered without with_dialog(), which would fail here: the error box comes in place of
        // the dialog.
        win->menu_action("File", "Load file")->trigger();
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(dlg().calls().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(dlg().last().title, QStringLiteral("Load Data"));
        if (expected.endsWith("...")) {
            // Removes the three dots, leaving the prefix to compare.
            QVERIFY(dlg().last().text.startsWith(expected.chopped(3)));
            // The text must be longer than the bare prefix, so that the reason is really given.
            QVERIFY(dlg().last().text.size() > expected.size() - 3);
        } else {
            QCOMPARE(dlg().last().text, expected);
        }
    }

    void the_dialog_reads_the_file_not_the_cache() {
        env->write_profiles(profiles_json({"old"}));
        // Loads the profiles while the file still says "old". The rewrite that follows goes
        // straight to the file, so a dialog working from the earlier result would show the old
        // name.
        Loading::get_loader_profiles(true);
        env->write_profiles(profiles_json({"new"}));
        with_dialog([](LoadDataDialog* d) { QCOMPARE(combo_items(d->profile_combo()), QStringList{"new"}); });
    }

    void missing_file_is_copied_from_the_install_folder() {
        const std::string install_copy = profiles_json({"Installed_B", "installed_a"});
        // The copy is placed in the package folder and the working file removed, so opening the
        // dialog has to bring it back.
        write_bytes(env->package_dir() / "input_loader.json", install_copy);
        std::filesystem::remove(Loading::INPUT_LOADER_CONFIG);
        with_dialog([](LoadDataDialog* d) {
            // Case is ignored in sorting: a plain byte order would put Installed_B first, since
            // capitals come before small letters.
            QCOMPARE(combo_items(d->profile_combo()), (QStringList{"installed_a", "Installed_B"}));
        });
        // The bytes are compared, so the file must be copied as it is, not parsed and written
        // again.
        QCOMPARE(read_bytes(Loading::INPUT_LOADER_CONFIG), install_copy);
        QVERIFY(dlg().boxes().empty());
    }

    void missing_file_without_install_copy() {
        // Here the package folder holds no copy either, so there is nothing to create the file
        // from.
        std::filesystem::remove(Loading::INPUT_LOADER_CONFIG);
        win->menu_action("File", "Load file")->trigger();
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(dlg().calls().size(), size_t(1));
        QCOMPARE(dlg().last().kind, Kind::Error);
        QCOMPARE(dlg().last().title, QStringLiteral("Load Data"));
        QVERIFY(dlg().last().text.startsWith("Cannot create input_loader.json:\n"));
        // The failed attempt must not leave an empty or partial file behind, which the next
        // opening would take for the real one.
        QVERIFY(!std::filesystem::exists(Loading::INPUT_LOADER_CONFIG));
    }
};

QTEST_MAIN(TestLoadDataDialog)
#include "test_load_data_dialog.moc"
