// Long work behind a progress window: the labels and values a run shows, Cancel at a step,
// a failing step, and the real window offscreen (Cancel honoured while the pool works).
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "core/base/error.h"
#include "gui/progress_run.h"
#include "gui/progress_window.h"
#include "support/core/test_support.h"
#include "support/gui/scripted_dialogs.h"

using namespace varelix;
using namespace varelix::test;

namespace {

// Drives run_with_progress through two kinds of progress handle. Most tests use ScriptedDialogs,
// which records the labels, values and Cancel state of each window, so a test arms a cancel or
// picks a mode first, runs, and then reads the record back. The last test opens the real QtDialogs
// window and relies on the event loop turning while steps run on the pool.
const QStringList kFiles = {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"};

// k counts from 0 while the text counts from 1: k = 2 gives "Fitting c.txt (3/5)".
QString fitting_label(std::size_t k) {
    return QStringLiteral("Fitting %1 (%2/%3)").arg(kFiles[static_cast<int>(k)]).arg(k + 1).arg(kFiles.size());
}

}  // namespace

class TestProgress : public QObject {
    Q_OBJECT

private slots:
    void every_step_is_shown_in_order() {
        ScriptedDialogs& d = ScriptedDialogs::install();
        std::vector<std::size_t> ran;
        {
            // The inner scope destroys the handle before the record is read, so the record has to
            // outlive its window.
            auto p = d.progress("Batch Fit", fitting_label(0), kFiles.size(), true);
            // push_back takes no lock and the exact order is compared below, so this relies on the
            // scripted handle running steps one after another.
            QVERIFY(run_with_progress(*p, kFiles.size(), [&](std::size_t i, std::size_t) { ran.push_back(i); },
                                      fitting_label));
        }
        QCOMPARE(ran, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
        const auto w = d.progress_windows();
        QCOMPARE(w.size(), std::size_t(1));
        QCOMPARE(w[0].title, QString("Batch Fit"));
        QCOMPARE(w[0].maximum, 5);
        // The opening text equals the first step's label and is recorded once: five steps give
        // five labels, not six.
        QCOMPARE(w[0].labels, (QStringList{"Fitting a.txt (1/5)", "Fitting b.txt (2/5)", "Fitting c.txt (3/5)",
                                           "Fitting d.txt (4/5)", "Fitting e.txt (5/5)"}));
        // Values count finished steps, so they start at 1.
        QCOMPARE(w[0].values, (std::vector<int>{1, 2, 3, 4, 5}));
        QVERIFY(w[0].finished);
        QVERIFY(!w[0].cancel_pressed);
        QCOMPARE(d.last().kind, ScriptedDialogs::Kind::Progress);
    }

    void cancel_stops_after_the_step() {
        struct Case {
            int cancel_at;
            std::vector<std::size_t> ran;
            std::vector<int> values;
            int labels;
        };
        // cancel_at counts finished steps. With 2, steps 0 and 1 run and report values 1 and 2;
        // with 0 nothing runs, but the opening label still counts as one.
        const std::vector<Case> cases = {
            {0, {}, {}, 1},          // before any work
            {2, {0, 1}, {1, 2}, 2},  // the label of the third step is never shown
            {5, {0, 1, 2, 3, 4}, {1, 2, 3, 4, 5}, 5},  // after the last step: the run is complete
        };
        for (const Case& c : cases) {
            ScriptedDialogs& d = ScriptedDialogs::install();
            d.press_cancel_at(c.cancel_at);
            std::vector<std::size_t> ran;
            auto p = d.progress("Batch Fit", fitting_label(0), kFiles.size(), true);
            const bool done =
                run_with_progress(*p, kFiles.size(), [&](std::size_t i, std::size_t) { ran.push_back(i); }, fitting_label);
            // A press after the fifth step has nothing left to stop, so the run returns true
            // although cancel_pressed is set.
            QCOMPARE(done, c.cancel_at == 5);
            QCOMPARE(ran, c.ran);
            const auto w = d.progress_windows();
            QCOMPARE(w[0].values, c.values);
            QCOMPARE(w[0].labels.size(), qsizetype(c.labels));
            QCOMPARE(w[0].cancel_pressed, true);
        }
        // A window without Cancel leaves the press for the next one that has it.
        ScriptedDialogs& d = ScriptedDialogs::install();
        // The press stays armed through all three steps of the plain window, then stops the next
        // run after its first step.
        d.press_cancel_at(1);
        auto plain = d.progress("Load", "Loading", 3, false);
        QVERIFY(run_with_progress(*plain, 3, [](std::size_t, std::size_t) {}));
        auto next = d.progress("Fit", "Fitting", 3, true);
        QVERIFY(!run_with_progress(*next, 3, [](std::size_t, std::size_t) {}));
    }

    void a_failing_step_reaches_the_caller() {
        // The same Error must arrive here in both modes, and unwinding must still leave the window
        // marked finished.
        for (const bool step_by_step : {true, false}) {
            ScriptedDialogs& d = ScriptedDialogs::install();
            d.set_progress_step_by_step(step_by_step);
            QString what;
            try {
                auto p = d.progress("Batch Fit", fitting_label(0), 1000, true);
                run_with_progress(*p, 1000, [](std::size_t i, std::size_t) {
                    if (i == 3) throw Error("Fit failed for c.txt");
                });
            } catch (const Error& e) {
                // The text is copied because e ends with the handler; if nothing was thrown, what
                // stays empty and the comparison fails.
                what = QString::fromUtf8(e.what());
            }
            QCOMPARE(what, QString("Fit failed for c.txt"));
            QVERIFY(d.progress_windows()[0].finished);
        }
    }

    void all_cores_give_the_same_result() {
        ScriptedDialogs& d = ScriptedDialogs::install();
        d.set_progress_step_by_step(false);
        // Sized before the run so that each step writes only its own element, which needs neither
        // a lock nor a fixed order.
        std::vector<double> out(500);
        auto p = d.progress("PCA", "Reading", 500, true);
        QVERIFY(run_with_progress(*p, 500, [&](std::size_t i, std::size_t) { out[i] = 1.0 / static_cast<double>(i + 1); }));
        for (std::size_t i = 0; i < out.size(); ++i) QCOMPARE(out[i], 1.0 / static_cast<double>(i + 1));
        // Only the final value is checked; how often the bar moved in between is left open.
        QCOMPARE(d.progress_windows()[0].values.back(), 500);
    }

    // The real window: drawn with its label, bar and button, and its Cancel reaches a run
    // whose steps are on the pool while this thread only keeps the window alive.
    void the_window_cancels_a_run_on_the_pool() {
        QtDialogs qt;
        auto handle = qt.progress("Batch Fit", "Fitting a.txt (1/4000)", 4000, true);
        // The cast holds only for handles made by QtDialogs. The pointer is used again after
        // finish(), which must therefore hide the window, not delete it.
        auto* window = static_cast<QtProgressHandle*>(handle.get())->window();
        QVERIFY(window->isVisible());
        QVERIFY(window->isModal());
        QCOMPARE(window->windowTitle(), QString("Batch Fit"));
        QCOMPARE(window->label()->text(), QString("Fitting a.txt (1/4000)"));
        QCOMPARE(window->bar()->maximum(), 4000);
        QVERIFY(window->cancel_button());

        std::atomic<int> ran{0};
        // The timer fires only if run_with_progress lets this thread process events while it
        // waits.
        QTimer::singleShot(100, window->cancel_button(), [window] { window->cancel_button()->click(); });
        const bool done = run_with_progress(*handle, 4000, [&](std::size_t, std::size_t) {
            ++ran;
            // 4000 steps of 2 ms are 8 s of sleep, about 500 ms on 16 threads, so the click at 100
            // ms lands mid-run.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        });
        QVERIFY(!done);
        QVERIFY(handle->cancelled());
        QVERIFY(ran.load() < 4000);
        handle->finish();
        QVERIFY(!window->isVisible());

        // Escape is Cancel too; a window without the button ignores it.
        auto cancellable = qt.progress("Fit", "Fitting", 10, true);
        auto* w1 = static_cast<QtProgressHandle*>(cancellable.get())->window();
        // No run is active here: Escape only sets the cancelled flag, and the window stays up.
        QTest::keyClick(w1, Qt::Key_Escape);
        QVERIFY(cancellable->cancelled());
        QVERIFY(w1->isVisible());
        auto plain = qt.progress("Load", "Loading", 10, false);
        auto* w2 = static_cast<QtProgressHandle*>(plain.get())->window();
        QVERIFY(!w2->cancel_button());
        QTest::keyClick(w2, Qt::Key_Escape);
        // close() must be refused too, or work that cannot be cancelled would go on with no
        // window.
        w2->close();
        QVERIFY(!plain->cancelled());
        QVERIFY(w2->isVisible());
    }
};

QTEST_MAIN(TestProgress)
#include "test_progress.moc"
