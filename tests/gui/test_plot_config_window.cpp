// The "Plot Config" window: its fields generated from plot_config.json in file order, Apply
// writing the exact file and calling the opener's redraw, and the boxes for files it cannot
// open or write.
#include <filesystem>
#include <memory>

#include <QApplication>
#include <QPointer>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "core/base/files.h"
#include "gui/plot_config_window.h"
#include "support/gui/gui_env.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;
namespace fs = std::filesystem;

// Opens a PlotConfigWindow on JSON files in a temporary environment and checks what reaches the
// file, the screen and the opener. The set-up before a test builds a new GuiEnv, a parent widget
// and a zeroed redraw counter; the test then opens the window through open_on, edits fields by
// their JSON key, and applies, saves or closes. Message boxes are recorded by the environment's
// ScriptedDialogs, so their kind, title and text can be compared afterwards. The parent must be
// deleted before the environment, so that a window left open goes while its surroundings still
// exist.
class TestPlotConfigWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiEnv> env;
    // Created in init and deleted in cleanup. It is the parent of the windows under test, so
    // deleting it deletes them.
    QWidget* opener = nullptr;
    // Counts calls of the redraw callback passed in open_on; init sets it back to 0, so a test
    // compares it with its own calls alone.
    int redraws = 0;

    ScriptedDialogs& dlg() { return env->dlg(); }
    fs::path config_file() const { return env->config().file("plot_config.json"); }

    // Returns null when the file cannot be opened, so callers check the result before using it.
    // The callback captures this, which is sound because cleanup destroys the windows while the
    // test object is still alive.
    PlotConfigWindow* open_on(const fs::path& path) {
        return PlotConfigWindow::open_window(opener, path, [this] { ++redraws; });
    }

private slots:
    void init() {
        env = std::make_unique<GuiEnv>();
        opener = new QWidget;
        redraws = 0;
    }
    // Qt Test runs this after a failed test too, so a window left behind by an early return from
    // QVERIFY does not reach the next test.
    void cleanup() {
        delete opener;  // takes any window still open with it
        opener = nullptr;
        env.reset();
    }

    void fields_follow_the_default_file() {
        PlotConfigWindow* w = open_on(config_file());
        QVERIFY(w);
        QCOMPARE(w->windowTitle(), QStringLiteral("Plot Config"));
        QVERIFY(w->isVisible());
        QVERIFY(!w->isModal());
        // The window has the opener as its parent and would be embedded in it without a window
        // flag, so being top-level needs its own check.
        QVERIFY(w->isWindow());
        // The list comparison depends on order, which is what shows that rows follow the file. The
        // extra parentheses stop the macro from splitting the braced list at its commas.
        QCOMPARE(w->keys(), (QStringList{"X axis label", "Y axis label", "Raw spectrum label", "Raw spectrum color",
                                         "Compare spectrum offset", "Compare spectrum label", "Compare spectrum color",
                                         "Plot title", "Composite model color", "Residual plot visibility",
                                         "Axis label size", "Tick label size", "Grid visibility"}));
        QCOMPARE(w->field("X axis label")->text(), QString());
        QCOMPARE(w->field("Raw spectrum color")->text(), QStringLiteral("blue"));
        QCOMPARE(w->field("Compare spectrum offset")->text(), QStringLiteral("0"));
        QCOMPARE(w->field("Residual plot visibility")->text(), QStringLiteral("True"));
        QCOMPARE(w->field("Axis label size")->text(), QStringLiteral("14"));
        QCOMPARE(w->apply_button()->text(), QStringLiteral("Apply"));
        // Each field sits to the right of its label, rows in file order, Apply below them all.
        QVERIFY(w->field("Y axis label")->geometry().top() > w->field("X axis label")->geometry().bottom());
        QVERIFY(w->apply_button()->geometry().top() > w->field("Grid visibility")->geometry().bottom());
        QVERIFY(dlg().boxes().empty());
        QCOMPARE(redraws, 0);
    }

    void apply_writes_the_exact_file_then_redraws_and_closes() {
        // The values cover one conversion apiece: a padded None, a boolean, a non-ASCII letter, a
        // list and a fraction. The two escaped bytes are the UTF-8 form of one letter; they end
        // the word because a hex escape would absorb a hex digit that followed.
        write_bytes(config_file(),
                    "{\"Plot title\": \" None \", \"X axis label\": \"x\", \"Grid visibility\": true, "
                    "\"Label\": \"caf\xc3\xa9\", \"List\": [1, 2.5], \"Offset\": 0.5}");
        PlotConfigWindow* w = open_on(config_file());
        QVERIFY(w);
        // A QPointer turns null when its object is destroyed, so it can be tested after Apply,
        // when w itself may dangle.
        QPointer<PlotConfigWindow> alive(w);
        QCOMPARE(w->field("Plot title")->text(), QString());
        QCOMPARE(w->field("Label")->text(), QString::fromUtf8("caf\xc3\xa9"));
        QCOMPARE(w->field("List")->text(), QStringLiteral("[1, 2.5]"));
        QCOMPARE(w->field("Offset")->text(), QStringLiteral("0.5"));

        w->field("X axis label")->setText(QStringLiteral("Raman shift (cm$^{-1}$)"));
        // The spaces are deliberate: the file below must hold the bare number 42, not a quoted
        // string.
        w->field("Offset")->setText(QStringLiteral(" 42 "));
        // The counter never takes the value -1, so the comparison with 1 also fails if no box
        // appears.
        int redraws_at_box = -1;
        // The hook runs while click() is still in progress and notes the counter at the moment the
        // box comes up.
        dlg().on_next_box([&](const ScriptedDialogs::Call&) { redraws_at_box = redraws; });
        w->apply_button()->click();

        // Compares every byte: four-space indent, original key order, escaped non-ASCII and no
        // final newline. Fields left alone are written from their text as well, which is why the
        // boolean true comes back as the string "True".
        QCOMPARE(read_bytes(config_file()), std::string("{\n"
                                                        "    \"Plot title\": null,\n"
                                                        "    \"X axis label\": \"Raman shift (cm$^{-1}$)\",\n"
                                                        "    \"Grid visibility\": \"True\",\n"
                                                        "    \"Label\": \"caf\\u00e9\",\n"
                                                        "    \"List\": [\n"
                                                        "        1,\n"
                                                        "        2.5\n"
                                                        "    ],\n"
                                                        "    \"Offset\": 42\n"
                                                        "}"));
        QCOMPARE(redraws, 1);
        QCOMPARE(redraws_at_box, 1);  // the redraw comes before the box
        const auto boxes = dlg().boxes();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].kind, Kind::Info);
        QCOMPARE(boxes[0].title, QStringLiteral("Success"));
        QCOMPARE(boxes[0].text, QStringLiteral("Configuration updated!"));
        // A deferred delete waits for an event loop, and none runs here, so the posted deletions
        // are sent by hand before the pointer is checked.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!alive);  // closed and gone
    }

    void closing_discards_the_edits() {
        // Read before the window opens, so a change made by opening alone would show up too.
        const std::string before = read_bytes(config_file());
        PlotConfigWindow* w = open_on(config_file());
        QVERIFY(w);
        w->field("Plot title")->setText(QStringLiteral("changed"));
        w->close();
        QCOMPARE(read_bytes(config_file()), before);
        QCOMPARE(redraws, 0);
        QVERIFY(dlg().boxes().empty());
    }

    void files_that_cannot_be_opened_show_an_error_data() {
        QTest::addColumn<QString>("content");  // empty: no file at all
        QTest::addColumn<QString>("reason");
        QTest::newRow("missing") << QString() << QString();
        QTest::newRow("array") << "[1, 2]" << "does not hold a JSON object.";
        QTest::newRow("text") << "\"plot\"" << "does not hold a JSON object.";
        // The text stops after the colon, so parsing itself fails. The two rows above are valid
        // JSON, but an array and a string instead of an object.
        QTest::newRow("broken") << "{\"a\": " << "invalid JSON";
    }
    void files_that_cannot_be_opened_show_an_error() {
        QFETCH(QString, content);
        QFETCH(QString, reason);
        // Nothing else creates a file of this name, so in the "missing" row the path really is
        // absent.
        const fs::path path = env->config().config_dir() / "other.json";
        if (!content.isEmpty()) write_bytes(path, content.toStdString());
        QVERIFY(!open_on(path));
        const auto boxes = dlg().boxes();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].kind, Kind::Error);
        QCOMPARE(boxes[0].title, QStringLiteral("Plot Config"));
        QVERIFY2(boxes[0].text.startsWith("Cannot open the plot configuration file:\n"), qPrintable(boxes[0].text));
        QVERIFY2(boxes[0].text.contains(reason), qPrintable(boxes[0].text));
        // The file is left as it was (or absent).
        if (content.isEmpty()) QVERIFY(!fs::exists(path));
        else QCOMPARE(QString::fromStdString(read_bytes(path)), content);
        // A refused open must also leave no half-built window behind as a child of the opener.
        QVERIFY(opener->findChildren<PlotConfigWindow*>().isEmpty());
    }

    void a_failed_write_keeps_the_window_and_the_file() {
        const fs::path folder = env->config().config_dir() / "sub";
        fs::create_directories(folder);
        const fs::path path = folder / "plot_config.json";
        write_bytes(path, "{\"Plot title\": \"old\"}");
        PlotConfigWindow* w = open_on(path);
        QVERIFY(w);
        // The target becomes a folder, which no file can replace.
        fs::remove(path);
        fs::create_directory(path);
        w->field("Plot title")->setText(QStringLiteral("new"));
        // Called directly instead of through the button, because the return value reports the
        // failure.
        QVERIFY(!w->save_config());
        // The folder is empty, so a save that cleared its target first could have removed it; it
        // must still be there.
        QVERIFY(fs::is_directory(path));
        QCOMPARE(redraws, 0);
        const auto boxes = dlg().boxes();
        QCOMPARE(boxes.size(), size_t(1));
        QCOMPARE(boxes[0].kind, Kind::Error);
        QCOMPARE(boxes[0].title, QStringLiteral("Plot Config"));
        QVERIFY2(boxes[0].text.startsWith("Could not save the configuration:\n"), qPrintable(boxes[0].text));
        QVERIFY(w->isVisible());
        // The typed text survives the failure, which lets the user try again without entering it
        // anew.
        QCOMPARE(w->field("Plot title")->text(), QStringLiteral("new"));

        // Once the way is clear, Apply succeeds from the same window.
        fs::remove(path);
        QVERIFY(w->save_config());
        QCOMPARE(read_bytes(path), std::string("{\n    \"Plot title\": \"new\"\n}"));
        QCOMPARE(redraws, 1);
    }
};

// Supplies main() with a QApplication. The .moc include after it is needed because a class with
// Q_OBJECT is defined in a .cpp file.
QTEST_MAIN(TestPlotConfigWindow)
#include "test_plot_config_window.moc"
