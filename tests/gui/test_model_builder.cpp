// The model builder window offscreen: its blocks and their indices, Save with its checks and the
// canonical field texts, shape changes, Delete, Clear Model, Clip Params, the guess answer, the
// application-wide wheel scrolling; and the span selection a guess arms on the main plot.
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <qcustomplot.h>

#include "core/config/file_utils.h"
#include "core/model/component.h"
#include "gui/function_block.h"
#include "gui/main_window.h"
#include "gui/model_builder_window.h"
#include "gui/span_selector.h"
#include "plot/figure.h"
#include "support/gui/gui_env.h"

using namespace varelix;
using namespace varelix::test;
using Kind = ScriptedDialogs::Kind;

namespace {

// Stands for an open side of a bound: a record with this value shows an empty field, and saving an
// empty bound field yields it again, negative for the minimum and positive for the maximum.
constexpr double kInf = std::numeric_limits<double>::infinity();

// One call of the builder's save callback.
struct Saved {
    int index;
    // Empty when the block was deleted, set when it was saved.
    std::optional<Component> component;
};

// Leaving out the bounds gives a record that carries none at all, which differs from a list whose
// pairs are open. Parameters are matched to fields by name, so the list may be partial or hold
// names the shape lacks.
BuilderRecord record(std::optional<int> index, const std::string& shape, const std::string& label,
                     std::vector<std::pair<std::string, double>> params,
                     std::optional<std::vector<std::pair<std::string, BoundPair>>> bounds = std::nullopt) {
    BuilderRecord r;
    r.index = index;
    r.model_name = shape;
    r.label = label;
    r.params = std::move(params);
    r.bounds = std::move(bounds);
    return r;
}

// The name must belong to the block's current shape, because the entry is dereferenced unchecked.
// The entry is looked up on each call, so these helpers stay usable after a shape change.
QString val(FunctionBlock* b, const char* p) { return b->entry(QString::fromLatin1(p))->val->text(); }
QString mn(FunctionBlock* b, const char* p) { return b->entry(QString::fromLatin1(p))->min->text(); }
QString mx(FunctionBlock* b, const char* p) { return b->entry(QString::fromLatin1(p))->max->text(); }
void set(QLineEdit* f, const QString& t) { f->setText(t); }

// Keeps the order of the blocks in the window, so one comparison checks both the numbering and the
// order.
QList<int> indices(const ModelBuilderWindow& w) {
    QList<int> out;
    for (const FunctionBlock* b : w.function_blocks()) out << b->index();
    return out;
}

// Delivered synchronously, so the scroll bar can be read right after the call. 120 units are one
// notch, and negative values turn the wheel towards the user.
void send_wheel(QWidget* target, int delta_y, int delta_x = 0, quint64 timestamp = 0) {
    QWheelEvent e(QPointF(5, 5), target->mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(delta_x, delta_y), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    // The constructor has no argument for the timestamp, so it is set afterwards. The wheel test
    // counts it up, so no two of its events share one.
    e.setTimestamp(timestamp);
    QApplication::sendEvent(target, &e);
}

}  // namespace

// Qt Test runs every private slot as a test, with init before and cleanup after it. The window's
// three callbacks only record into the members here, so a test plays the role of the workspace
// itself, for example by handing the guess answer back to the block.
class TestModelBuilder : public QObject {
    Q_OBJECT

    std::unique_ptr<GuiEnv> env;
    // Declared after env, so it would also be destroyed first without cleanup.
    std::unique_ptr<QWidget> master;
    // Save and Delete both arrive here, in the order they happened.
    std::vector<Saved> saved;
    int cleared = 0;
    // The index of the block that asked, one entry for each guess request.
    std::vector<int> span_requests;

    // Usable only between init and cleanup, since env is empty outside of them.
    ScriptedDialogs& dlg() { return env->dlg(); }

    // The callbacks capture this test object. Each test holds the window in a local variable, so
    // it is gone before cleanup destroys master.
    std::unique_ptr<ModelBuilderWindow> make(const std::vector<BuilderRecord>& existing = {},
                                             const std::optional<BuilderRecord>& prefill = std::nullopt,
                                             bool with_clear = true) {
        auto w = std::make_unique<ModelBuilderWindow>(
            master.get(), [this](FunctionBlock*, int index, const QString&) { span_requests.push_back(index); },
            [this](int index, const std::optional<Component>& c) { saved.push_back({index, c}); },
            with_clear ? ClearCallback([this] { ++cleared; }) : ClearCallback(), existing, prefill);
        // The test owns it: closing must not delete it behind the unique_ptr.
        w->setAttribute(Qt::WA_DeleteOnClose, false);
        return w;
    }
    // A block with a chosen shape, a label and value texts in parameter order.
    FunctionBlock* filled(ModelBuilderWindow& w, const QString& shape, const QString& label, const QStringList& values) {
        // There must be no more values than the shape has parameters, as the entries are indexed
        // unchecked.
        FunctionBlock* b = w.add_function();
        // The shape comes first: a new block has no entries until one is chosen, and choosing one
        // empties the value fields.
        b->set_model_name(shape);
        b->label_field()->setText(label);
        for (int i = 0; i < values.size(); ++i) set(b->entries()[i].val, values[i]);
        return b;
    }

private slots:
    void init() {
        // A new environment for each test lets the dialog counts be compared with absolute
        // numbers.
        env = std::make_unique<GuiEnv>();
        master = std::make_unique<QWidget>();
        saved.clear();
        cleared = 0;
        span_requests.clear();
    }
    void cleanup() {
        // Pending events are delivered while master and env still exist.
        QApplication::processEvents();
        master.reset();
        env.reset();
    }

    void window_layout_and_blocks_from_records() {
        // One pair for each case: a single open side given as infinity, two finite sides, and two
        // sides with no value.
        const std::vector<std::pair<std::string, BoundPair>> bounds = {
            {"intensity", {0.0, kInf}}, {"center", {300.0, 400.0}}, {"fwhm", {std::nullopt, std::nullopt}}};
        // Indices 1 and 5 come from the records. The third record has none and gets 5 + 1 = 6,
        // then the prefill gets 6 + 1 = 7. The gap from 2 to 4 is not filled.
        auto w = make({record(1, "Lorentzian", "Peak A", {{"intensity", 520.5}, {"center", 349.87654}, {"fwhm", 40}},
                              bounds),
                       record(5, "Gauss", "bad", {}), record(std::nullopt, "Linear", "bg", {{"slope", 1.5}, {"nope", 3}})},
                      record(std::nullopt, "Sigmoid", "pre", {}));
        QCOMPARE(w->windowTitle(), QStringLiteral("Model Builder"));
        QCOMPARE(w->size(), QSize(460, 620));
        QVERIFY(w->isWindow());
        QVERIFY(!w->isModal());
        for (const char* c : {"Add Function", "Clear Model", "Clip Params"}) QVERIFY(w->button(QString::fromLatin1(c)));

        // The record's index, or one above the largest shown; the prefill comes last.
        QCOMPARE(indices(*w), (QList<int>{1, 5, 6, 7}));
        FunctionBlock* a = w->function_blocks()[0];
        QCOMPARE(a->title(), QStringLiteral("Function 1"));
        QCOMPARE(a->model_name(), QStringLiteral("Lorentzian"));
        QCOMPARE(a->label_field()->text(), QStringLiteral("Peak A"));
        QCOMPARE(val(a, "intensity"), QStringLiteral("520.5"));
        // 349.87654 is rounded to three decimals, and the 40 below shows that trailing zeros are
        // dropped.
        QCOMPARE(val(a, "center"), QStringLiteral("349.877"));
        QCOMPARE(val(a, "fwhm"), QStringLiteral("40"));
        QCOMPARE(mn(a, "intensity"), QStringLiteral("0"));
        QCOMPARE(mx(a, "intensity"), QString());  // open side: empty
        QCOMPARE(mn(a, "center"), QStringLiteral("300"));
        QCOMPARE(mx(a, "center"), QStringLiteral("400"));
        // A side with no value looks the same as an infinite one.
        QCOMPARE(mn(a, "fwhm"), QString());
        QVERIFY(a->save_button()->isEnabled());

        // An unknown shape name: an empty block with the record's index, buttons off.
        FunctionBlock* bad = w->function_blocks()[1];
        // "Gauss" is not a registered name, while "Gaussian" is; there is no matching by prefix.
        QCOMPARE(bad->title(), QStringLiteral("Function 5"));
        QCOMPARE(bad->model_name(), QString());
        QVERIFY(bad->entries().empty());
        QVERIFY(!bad->guess_button()->isEnabled() && !bad->save_button()->isEnabled() &&
                !bad->delete_button()->isEnabled());

        // Names the shape does not have are ignored; missing ones stay empty.
        FunctionBlock* lin = w->function_blocks()[2];
        QCOMPARE(val(lin, "slope"), QStringLiteral("1.5"));
        QCOMPARE(val(lin, "intercept"), QString());
        QCOMPARE(w->function_blocks()[3]->model_name(), QStringLiteral("Sigmoid"));

        // A fresh block: an empty drop-down offering the registry in order.
        FunctionBlock* fresh = w->add_function();
        // -1 is Qt's index for no selection, so a user has to pick even the first shape.
        QCOMPARE(fresh->shape_box()->currentIndex(), -1);
        QStringList shapes;
        for (int i = 0; i < fresh->shape_box()->count(); ++i) shapes << fresh->shape_box()->itemText(i);
        QCOMPARE(shapes, (QStringList{"Gaussian", "Lorentzian", "Voigt", "Asym_Lorentzian", "Fano", "Linear", "Sigmoid"}));
        QVERIFY(!fresh->guess_button()->isEnabled());
    }

    void large_values_show_their_whole_text_when_the_window_opens() {
        const std::vector<std::pair<std::string, BoundPair>> bounds = {
            {"intensity", {-16069212.328, 123456789.5}}, {"center", {-1234567.125, std::nullopt}}, {"fwhm", {0.0, kInf}}};
        auto w = make({record(1, "Gaussian", "a band with a rather long label",
                              {{"intensity", 16069212.328}, {"center", -1234567.125}, {"fwhm", 12.5}}, bounds),
                       record(2, "Linear", "bg", {{"slope", 1.5}, {"intercept", 2}})});
        w->show();
        // Geometry is only meaningful once the window is laid out and on screen.
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        // Eleven digits are written out in full, with no switch to exponent notation.
        QCOMPARE(val(w->function_blocks()[0], "intensity"), QStringLiteral("16069212.328"));
        for (QLineEdit* f : w->findChildren<QLineEdit*>()) {
            f->grab();  // draws it, which scrolls its text as the user sees it
            const int y = f->height() / 2;
            // Both ends of the text are in view.
            QCOMPARE(f->cursorPositionAt(QPoint(f->contentsRect().left() + 4, y)), 0);
            // A point near the right edge must map to the position after the last character. Text
            // too wide for its field would give a smaller position here, or one above 0 at the
            // left edge. Short and empty texts pass too, since a point beyond the end maps to the
            // end.
            QCOMPARE(f->cursorPositionAt(QPoint(f->contentsRect().right() - 4, y)), int(f->text().size()));
        }
    }

    void delete_frees_the_index_only_at_the_top() {
        {
            auto w = make();
            for (int i = 0; i < 3; ++i) w->add_function();
            // Delete is disabled on a block without a shape, and click() does nothing on a
            // disabled button.
            w->block(2)->set_model_name("Gaussian");
            w->block(2)->delete_button()->click();
            QCOMPARE(saved.size(), size_t(1));
            QCOMPARE(saved[0].index, 2);
            QVERIFY(!saved[0].component);
            // Blocks 1 and 3 remain, so the next index is 3 + 1 = 4 and the freed 2 stays unused.
            w->button("Add Function")->click();
            QCOMPARE(indices(*w), (QList<int>{1, 3, 4}));
        }
        auto w = make();
        for (int i = 0; i < 3; ++i) w->add_function();
        // Called directly because these blocks have no shape and their Delete buttons are off.
        // With 1 and 2 left, the next block is 3 again.
        w->remove_block(w->block(3));
        w->add_function();
        QCOMPARE(indices(*w), (QList<int>{1, 2, 3}));
    }

    void save_checks_the_fields_and_rewrites_them() {
        auto w = make();
        // No shape, empty label, empty value, a value that is not a number: refused, nothing sent.
        FunctionBlock* none = w->add_function();
        // The Save button is off without a shape, so the slot is called directly to reach its own
        // check.
        none->on_save();
        // A label of blanks counts as empty, because it is trimmed before the check.
        FunctionBlock* b = filled(*w, "Gaussian", "  ", {"1", "2", "3"});
        b->on_save();
        b->label_field()->setText("g");
        set(b->entries()[1].val, "");
        b->on_save();
        set(b->entries()[1].val, "abc");
        b->on_save();
        QCOMPARE(saved.size(), size_t(0));
        // One error for each refused save: no shape, blank label, empty center, and "abc" as
        // center.
        QCOMPARE(dlg().count(Kind::Error), size_t(4));
        for (const auto& c : dlg().calls(Kind::Error)) {
            QCOMPARE(c.title, QStringLiteral("Error"));
            QCOMPARE(c.text, QStringLiteral("Error: fill label and all values before save"));
        }
        QCOMPARE(val(b, "center"), QStringLiteral("abc"));  // fields untouched by a refusal

        // Saved as typed; then shown in canonical form: trimmed label, 3 decimals, bounds that
        // are not numbers gone. Value 5 with bounds 10..1 is accepted as typed.
        b->label_field()->setText("  Peak  ");
        set(b->entries()[0].val, " 1.23456 ");
        set(b->entries()[0].min, "zero");
        set(b->entries()[0].max, "1e3");
        set(b->entries()[1].val, "5");
        set(b->entries()[1].min, "10");
        set(b->entries()[1].max, "1");
        set(b->entries()[2].val, "3");
        b->save_button()->click();
        QCOMPARE(saved.size(), size_t(1));
        QCOMPARE(saved[0].index, b->index());
        // "zero" is not a number and becomes an open minimum, "1e3" is read as 1000, and the empty
        // fwhm fields give two open sides. The reversed pair 10 and 1 is neither swapped nor
        // dropped.
        const std::vector<BoundPair> bounds = {{-kInf, 1000.0}, {10.0, 1.0}, {-kInf, kInf}};
        const std::vector<double> values = {1.23456, 5, 3};
        // The component gets the full 1.23456; rounding affects only the text put back into the
        // field.
        QVERIFY(*saved[0].component == Component::make("Gaussian", "Peak", values, bounds));
        QCOMPARE(b->label_field()->text(), QStringLiteral("Peak"));
        QCOMPARE(val(b, "intensity"), QStringLiteral("1.235"));
        QCOMPARE(mn(b, "intensity"), QString());
        QCOMPARE(mx(b, "intensity"), QStringLiteral("1000"));
        QCOMPARE(mx(b, "fwhm"), QString());

        // Saving again without editing stores the displayed value.
        b->on_save();
        QCOMPARE(saved.size(), size_t(2));
        // The field now reads 1.235 and is parsed afresh, so a second save replaces the more
        // precise value with the rounded one.
        QCOMPARE(*saved[1].component->find_param("intensity"), 1.235);
    }

    void picking_a_shape_again_empties_the_fields_but_keeps_the_label() {
        auto w = make();
        FunctionBlock* b = filled(*w, "Gaussian", "keep me", {"1", "2", "3"});
        // Gaussian is already current, so this changes nothing and emits no change signal.
        b->shape_box()->setCurrentIndex(b->shape_box()->findText("Gaussian"));
        // Qt emits activated only when a user picks an item, even the same one again, so the test
        // emits it by hand. The reset has to hang on this signal.
        emit b->shape_box()->activated(b->shape_box()->currentIndex());
        QCOMPARE(val(b, "intensity"), QString());
        QCOMPARE(b->label_field()->text(), QStringLiteral("keep me"));
        b->set_model_name("Voigt");
        QCOMPARE(b->entries().size(), size_t(4));
        QCOMPARE(b->entries()[3].name, QStringLiteral("gamma"));
        QCOMPARE(b->label_field()->text(), QStringLiteral("keep me"));
        QCOMPARE(saved.size(), size_t(0));  // the workspace is not touched until Save
    }

    void clip_params_and_clear_model() {
        auto w = make();
        // Surrounding blanks are trimmed from a value, and an empty one still takes its place in
        // the clip text.
        filled(*w, "Linear", "l", {" 1.5 ", ""});
        w->add_function();  // no shape: no items
        w->button("Clip Params")->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("1.5\t"));
        filled(*w, "Gaussian", "g", {"1", "2", "3"});
        // The items are 1.5, an empty one, 1, 2 and 3, joined by tabs. The block without a shape
        // between them adds no item and no extra tab.
        QCOMPARE(w->clip_text(), QStringLiteral("1.5\t\t1\t2\t3"));

        w->button("Clear Model")->click();
        QVERIFY(w->function_blocks().empty());
        QCOMPARE(cleared, 1);
        // With no blocks left, numbering starts again at 1.
        QCOMPARE(w->add_function()->index(), 1);
        // Without a clear callback the blocks still go.
        auto w2 = make({}, std::nullopt, false);
        w2->add_function();
        w2->clear_model();
        QVERIFY(w2->function_blocks().empty());
    }

    void guess_hides_the_window_and_the_answer_fills_the_fields() {
        auto w = make();
        w->show();
        FunctionBlock* none = w->add_function();
        // Called directly, because the Guess button is disabled until a shape is chosen.
        none->on_guess();  // no shape: nothing happens
        QVERIFY(span_requests.empty());
        QVERIFY(w->isVisible());

        FunctionBlock* b = filled(*w, "Gaussian", "g", {"", "", ""});
        set(b->entries()[2].max, "99");
        // The callback only records the request, so the window stays hidden until the test
        // delivers an answer.
        b->guess_button()->click();
        QCOMPARE(span_requests, (std::vector<int>{b->index()}));
        QVERIFY(!w->isVisible());

        // No points: the window comes back with a warning and no field changes.
        b->receive_span_selection(1.0, 2.0, {}, {}, {});
        QVERIFY(w->isVisible());
        QCOMPARE(dlg().count(Kind::Warning), size_t(1));
        QCOMPARE(dlg().last().title, QStringLiteral("Selection Error"));
        QCOMPARE(dlg().last().text, QStringLiteral("No data points in range."));
        QCOMPARE(val(b, "intensity"), QString());

        // With unit spacing the area under these points is 0.5 + 2 + 2 + 0.5 = 5, which is the
        // intensity expected below, not the height 3. The highest point lies at x = 2, the
        // expected center.
        const std::vector<double> x = {0, 1, 2, 3, 4}, y = {0, 1, 3, 1, 0};
        // Hidden again, since the empty answer above has already brought the window back.
        w->hide();
        b->receive_span_selection(-0.25, 4.0001, x, y, y);
        QVERIFY(w->isVisible());
        QCOMPARE(val(b, "intensity"), QStringLiteral("5"));
        QCOMPARE(val(b, "center"), QStringLiteral("2"));
        QCOMPARE(val(b, "fwhm"), QStringLiteral("1"));
        QCOMPARE(mn(b, "intensity"), QStringLiteral("0"));
        QCOMPARE(mn(b, "center"), QStringLiteral("-0.25"));
        // The center bounds are the ends of the span, not of the data: -0.25 lies outside the
        // points, and 4.0001 rounds to 4 at three decimals.
        QCOMPARE(mx(b, "center"), QStringLiteral("4"));
        QCOMPARE(mn(b, "fwhm"), QStringLiteral("0"));
        QCOMPARE(mx(b, "fwhm"), QStringLiteral("99"));  // other bound fields stay
        QVERIFY(saved.empty());                          // nothing is saved by a guess
    }

    void the_wheel_anywhere_scrolls_the_block_list() {
        auto w = make();
        // Twelve blocks of four parameters make the list much taller than the window.
        for (int i = 0; i < 12; ++i) filled(*w, "Voigt", "v", {"1", "2", "3", "4"});
        w->show();
        QApplication::processEvents();
        QScrollBar* bar = w->scroll_area()->verticalScrollBar();
        // The test moves at most four steps down, so this range keeps the end of the bar from
        // clamping a position and hiding a wrong step count.
        QVERIFY(bar->maximum() > 5 * bar->singleStep());
        const int step = bar->singleStep();
        // A separate top-level window, so events sent to it reach the builder only through the
        // application-wide handling.
        QWidget elsewhere;
        elsewhere.show();

        // -240 / 120 gives two notches, and each notch is one singleStep of the bar.
        send_wheel(&elsewhere, -240, 0, 1);  // towards the user: two steps down
        QCOMPARE(bar->value(), 2 * step);
        send_wheel(&elsewhere, 120, 0, 2);
        QCOMPARE(bar->value(), step);
        send_wheel(&elsewhere, -100, 0, 3);  // less than a notch: truncated to no step
        QCOMPARE(bar->value(), step);
        // From one step, three notches down lead to four.
        send_wheel(&elsewhere, -360, 0, 4);
        QCOMPARE(bar->value(), 4 * step);
        send_wheel(&elsewhere, 0, 0, 5);  // no delta: one step up
        QCOMPARE(bar->value(), 3 * step);

        // Over a drop-down inside the builder: the list scrolls, the shape stays.
        FunctionBlock* first = w->function_blocks()[0];
        // A combo box normally changes its item on the wheel, so the event must be taken before it
        // gets there.
        send_wheel(first->shape_box(), -120, 0, 6);
        QCOMPARE(bar->value(), 4 * step);
        QCOMPARE(first->model_name(), QStringLiteral("Voigt"));

        // Hidden or gone: nothing.
        w->hide();
        send_wheel(&elsewhere, -120, 0, 7);
        QCOMPARE(bar->value(), 4 * step);
        // The bar dies with the window and must not be read any more. The last event only has to
        // pass without touching the destroyed builder.
        w.reset();
        send_wheel(&elsewhere, -120, 0, 8);
    }

    void span_selector_reports_a_mouse_drag_in_data_coordinates() {
        MainWindow win(QString::fromLatin1(VERSION));
        win.show();
        Figure* fig = win.fig();
        fig->resize(600, 400);
        QCPAxisRect* rect = fig->main_axis_rect();
        QVERIFY(rect);
        rect->axis(QCPAxis::atBottom)->setRange(0, 100);
        // Lays the plot out at the new size and range, so that the axis rectangle and coordToPixel
        // below agree with what the mouse events hit.
        fig->replot();
        std::vector<std::pair<double, double>> got;
        // The callback stores into got by reference; got is declared first and so outlives the
        // selector.
        SpanSelector s(fig, [&](double a, double b) { got.emplace_back(a, b); });
        QCPAxis* xa = rect->axis(QCPAxis::atBottom);
        const int y = rect->rect().center().y();
        // Cutting to whole pixels shifts each end by less than one pixel. The tolerance of 0.5 in
        // the check below allows for that, as 100 units spread over a plot a little under 600
        // pixels wide.
        const QPoint from(int(xa->coordToPixel(70)), y), to(int(xa->coordToPixel(20)), y);

        QTest::mousePress(fig, Qt::LeftButton, Qt::NoModifier, from);
        QVERIFY(s.dragging());
        // Built by hand to state that the left button is held during the move: the button argument
        // is NoButton, as for any move, and the held buttons are passed separately.
        QMouseEvent move(QEvent::MouseMove, QPointF(to), fig->mapToGlobal(QPointF(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(fig, &move);
        // The band is drawn while dragging.
        QCPItemRect* band = fig->findChild<QCPItemRect*>("span_selector_band");
        QVERIFY(band);
        QTest::mouseRelease(fig, Qt::LeftButton, Qt::NoModifier, to);
        QCOMPARE(got.size(), size_t(1));
        // Dragged right to left: still xmin <= xmax, within a pixel of the ends.
        QVERIFY(std::abs(got[0].first - 20) < 0.5 && std::abs(got[0].second - 70) < 0.5);
        // The band exists only during the drag and is removed on release.
        QCOMPARE(fig->findChild<QCPItemRect*>("span_selector_band"), nullptr);

        // Outside the plot area, another button, or inactive: nothing.
        QTest::mouseClick(fig, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
        QTest::mouseClick(fig, Qt::MiddleButton, Qt::NoModifier, from);
        s.set_active(false);
        QTest::mousePress(fig, Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseRelease(fig, Qt::LeftButton, Qt::NoModifier, to);
        // An inactive selector also ignores a selection made from code, so the count stays at the
        // one real drag.
        s.select(1, 2);
        QCOMPARE(got.size(), size_t(1));
    }
};

// Generates main with a QApplication. The moc include after it is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestModelBuilder)
#include "test_model_builder.moc"
