// The main window's workspace transitions: which slot a load fills, the zoom range, the
// subtractions and normalisation, the spectrum handed over by a map window, and the active
// filter re-applied after each of them with the warning each command words.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/processing/baseline.h"
#include "core/processing/despike.h"
#include "core/processing/filtering.h"
#include "core/processing/processing.h"
#include "core/processing/workspace_transitions.h"
#include "support/core/test_support.h"

using namespace varelix;
using varelix::test::error_of;
using Vec = std::vector<double>;

namespace {

// The helpers build small spectra with hand-checkable numbers and run them through the transitions
// functions, which take a Workspace and return a WorkspaceUpdate holding a new workspace,
// warnings, or both. Success paths go through taken(), which insists on no warnings and hands the
// new workspace to the next call, so commands can be chained. loaded_workspace() is the common
// start: main first, then compare, then the filter, an order that gives both spectra a filtered
// copy. Expected values are either written out or computed with the same Filtering, Processing,
// Baseline and Despike functions the commands are meant to match.
Spectrum spectrum(Vec x, Vec y) { return Spectrum{Column{std::move(x)}, Column{std::move(y)}}; }

// X = 0 ... 10, Y = X^2 + 3.
Spectrum main_spectrum() {
    Spectrum s;
    // Eleven points, Y running from 3 at X = 0 to 103 at X = 10. The offset of 3 keeps the minimum
    // above zero, so subtracting the minimum visibly changes the values.
    for (int i = 0; i <= 10; ++i) {
        s.x.values.push_back(i);
        s.y.values.push_back(i * i + 3.0);
    }
    return s;
}

// X = 0 ... 10 by 2, falling Y.
Spectrum compare_spectrum() { return spectrum({0, 2, 4, 6, 8, 10}, {60, 50, 45, 30, 20, 10}); }

ActiveFilter moving_average(int w) {
    Json p = Json::object();
    // The filter is kept as a name and a parameter object, the two things apply_filter_by_name()
    // needs to run it again on another spectrum.
    p.set("window_size", w);
    return ActiveFilter{"moving_average", p};
}

// Fails on every spectrum.
ActiveFilter broken_filter() {
    Json p = Json::object();
    // The tests get the failure text by running this filter or by calling median_filter() with the
    // same -3, so the value here and the one in the refusal cases must stay equal.
    p.set("window_size", -3);
    return ActiveFilter{"median_filter", p};
}

// An absent spectrum and one without points both give an empty vector here. Tests that must tell
// them apart check the optional itself.
Vec xs(const std::optional<Spectrum>& s) { return s ? s->x.values : Vec{}; }
Vec ys(const std::optional<Spectrum>& s) { return s ? s->y.values : Vec{}; }

// The expected filtered copy, computed directly from a displayed spectrum. The optional is
// dereferenced unchecked, so the spectrum must be present.
Vec filtered_ys(const ActiveFilter& f, const std::optional<Spectrum>& s) {
    return Filtering::apply_filter_by_name(f.function_name, f.params, *s).y.values;
}

// Unwraps an update that is expected to succeed without warnings. The checks are EXPECT and not
// ASSERT because an ASSERT needs a function returning void; a failed command therefore yields an
// empty workspace and the test goes on.
Workspace taken(const WorkspaceUpdate& u) {
    // The streamed text is evaluated only when the check fails, so front() is never called on an
    // empty list.
    EXPECT_TRUE(u.warnings.empty()) << u.warnings.front().text;
    EXPECT_TRUE(u.workspace);
    return u.workspace ? *u.workspace : Workspace{};
}

// A main and a compare spectrum loaded through the load path, smoothed by a moving average,
// with one Component in the model.
Workspace loaded_workspace() {
    // No trigger is set in a new workspace, so this load goes to the main slot.
    Workspace ws = taken(transitions::load(Workspace{}, LoadResult{main_spectrum(), "main.txt"}));
    // Sends the next load to the compare slot. The load clears it again, so workspaces made here
    // start with no trigger set.
    ws.compare_trigger = true;
    ws = taken(transitions::load(ws, LoadResult{compare_spectrum(), "cmp.txt"}));
    // Set after both loads, so that the main and the compare spectrum both get a filtered copy.
    ws = taken(transitions::set_filter(ws, moving_average(3)));
    // One component is enough to see whether a command leaves the model alone; the tests only
    // count it.
    Component c;
    c.model_name = "Gaussian";
    ws.components.push_back(c);
    return ws;
}

}  // namespace

// Runs the same file through four trigger settings, each on its own copy of the workspace, so that
// no case sees the result of another.
TEST(WorkspaceTransitions, LoadFillsTheSlotTheTriggersChooseCutToTheZoomRange) {
    Workspace ws = loaded_workspace();
    // Set directly and not through zoom(), so the spectra already displayed still span 0 to 10.
    // Any cut seen afterwards therefore comes from the load.
    ws.batch_xlim = XRange{2.0, 8.0};
    const LoadResult file{main_spectrum(), "new.txt"};
    struct Case {
        const char* name;
        bool compare, subtract;
        LoadSlot slot;
    };
    // With both triggers set the compare slot wins and the subtraction has to wait for the next
    // load.
    for (const Case& c : {Case{"main", false, false, LoadSlot::Main}, Case{"compare", true, false, LoadSlot::Compare},
                          Case{"subtract", false, true, LoadSlot::Subtract},
                          Case{"compare served first", true, true, LoadSlot::Compare}}) {
        SCOPED_TRACE(c.name);
        Workspace in = ws;
        in.compare_trigger = c.compare;
        in.substract_trigger = c.subtract;
        // The switch below picks its checks by this slot, so a wrong slot ends the test here.
        ASSERT_EQ(transitions::load_slot(in), c.slot);
        const Workspace out = taken(transitions::load(in, file));

        // Only the slot's own trigger is cleared.
        EXPECT_FALSE(out.compare_trigger);
        // With both triggers set this expects true: the load served the compare slot, and the
        // subtraction stays armed. With subtract alone it expects false.
        EXPECT_EQ(out.substract_trigger, c.subtract && c.slot != LoadSlot::Subtract);
        // The zoom range cuts what was loaded, both ends kept; the spectrum as read stays whole.
        const Vec cut{2, 3, 4, 5, 6, 7, 8};
        // The range 2 to 8 keeps 7 of the 11 points. Each slot has a cut copy for display and a
        // raw copy with all 11, which is what makes a later reset possible.
        switch (c.slot) {
            case LoadSlot::Main:
                EXPECT_EQ(xs(out.display_data), cut);
                EXPECT_EQ(xs(out.raw_data).size(), 11u);
                // The x_data column follows the spectrum as read, not the cut one.
                EXPECT_EQ(out.x_data->values, main_spectrum().x.values);
                EXPECT_EQ(out.filename, "new.txt");
                // A new main spectrum leaves the compare spectrum as it was, not even cut to the
                // range.
                EXPECT_EQ(xs(out.compare_data), xs(ws.compare_data));
                break;
            case LoadSlot::Compare:
                EXPECT_EQ(xs(out.compare_data), cut);
                EXPECT_EQ(xs(out.compare_data_raw).size(), 11u);
                EXPECT_EQ(out.compare_filename, "new.txt");
                // Y is compared as well as the name, since a load into the wrong slot would change
                // the main values first.
                EXPECT_EQ(ys(out.display_data), ys(ws.display_data));
                EXPECT_EQ(out.filename, "main.txt");
                break;
            case LoadSlot::Subtract:
                EXPECT_EQ(xs(out.substract_data), cut);
                EXPECT_EQ(xs(out.substract_data_raw).size(), 11u);
                EXPECT_EQ(out.substract_filename, "new.txt");
                // The displayed spectrum minus itself where they overlap (the first side gives
                // the grid on a tie), the compare minus the reference interpolated at its X.
                EXPECT_EQ(xs(out.display_data), cut);
                EXPECT_EQ(ys(out.display_data), Vec(7, 0.0));
                // The compare has points at 0 and 10 too, but the cut reference ends at 2 and 8,
                // and only the overlap is kept.
                EXPECT_EQ(xs(out.compare_data), (Vec{2, 4, 6, 8}));
                // The reference is X^2 + 3, so 7, 19, 39 and 67 at these X. Results may go
                // negative, as 30 - 39 = -9 does; nothing is clipped at zero.
                EXPECT_EQ(ys(out.compare_data), (Vec{50 - 7.0, 45 - 19.0, 30 - 39.0, 20 - 67.0}));
                // The reference's name goes to substract_filename, so the displayed spectrum keeps
                // its own.
                EXPECT_EQ(out.filename, "main.txt");
                break;
        }
        // The model, the filter and the zoom range stay.
        EXPECT_EQ(out.components.size(), 1u);
        EXPECT_EQ(out.active_filter->function_name, "moving_average");
        EXPECT_TRUE(out.batch_xlim == (XRange{2.0, 8.0}));
    }
}

// Runs each command twice from the same start: with a working filter, to see which filtered copies
// are computed anew, and with a failing one, to see that the command still succeeds and what it
// warns.
TEST(WorkspaceTransitions, TheActiveFilterIsReappliedAfterEveryReplacement) {
    struct Case {
        const char* name;
        // The workspace is passed by value, so a case can set triggers or ranges on its copy
        // without touching the start shared by both runs.
        std::function<WorkspaceUpdate(Workspace)> run;
        bool main, compare;                 // whose filtered copy is computed again
        std::vector<std::string> warnings;  // with a broken filter; {reason} stands for its failure
    };
    const std::string loaded = "Could not reapply filter to loaded data:\n{reason}\nShowing unfiltered data instead.";
    const std::string region =
        "Could not reapply filter 'median_filter' on zoomed region:\n{reason}\nShowing unfiltered data instead.";
    // Its X values are odd while the compare's are even, so the subtraction case works on grids
    // that do not coincide and has to interpolate.
    const LoadResult file{spectrum({1, 3, 5, 7, 9}, {2, 4, 8, 16, 32}), "new.txt"};
    // The list fixes how often each command warns: a subtraction reference gives the same text
    // twice, while zoom, reset and normalisation give one warning for both spectra. The zoom case
    // passes its ends as 8, 2, so a span given from high to low must be accepted.
    const std::vector<Case> cases = {
        {"load main", [&](Workspace ws) { return transitions::load(ws, file); }, true, false, {loaded}},
        {"load compare",
         [&](Workspace ws) {
             ws.compare_trigger = true;
             return transitions::load(ws, file);
         },
         false, true, {loaded}},
        {"subtraction reference",
         [&](Workspace ws) {
             ws.substract_trigger = true;
             return transitions::load(ws, file);
         },
         true, true, {loaded, loaded}},
        {"zoom", [](Workspace ws) { return transitions::zoom(ws, 8, 2); }, true, true, {region}},
        {"reset zoom",
         [](Workspace ws) {
             // Cut by hand so that the reset has something to undo. Calling zoom() here would
             // apply the filter once more and, with the broken one, bring a warning of its own.
             ws.display_data = cut_to_range(*ws.display_data, 2, 8);
             ws.batch_xlim = XRange{2, 8};
             return transitions::reset_zoom(ws);
         },
         true, true, {region}},
        {"normalisation", [](Workspace ws) { return transitions::normalize(ws, 2, 8); }, true, true, {region}},
        {"map spectrum",
         [&](Workspace ws) { return transitions::show_spectrum(ws, file.data); },
         true, false,
         {"Could not reapply filter to loaded Horiba data:\n{reason}\nShowing unfiltered data instead."}},
    };
    const ActiveFilter good = moving_average(3), bad = broken_filter();
    // The failure text is taken from the filter itself and expected in every case, so it must not
    // depend on the spectrum being filtered.
    const std::string reason =
        error_of([&] { Filtering::apply_filter_by_name(bad.function_name, bad.params, main_spectrum()); });
    ASSERT_FALSE(reason.empty());

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Workspace before = loaded_workspace();
        {
            const Workspace out = taken(c.run(before));
            // Filtered anew from the new displayed spectra, not carried over.
            EXPECT_EQ(ys(out.filtered_data), c.main ? filtered_ys(good, out.display_data) : ys(before.filtered_data));
            // When a case does not touch the compare spectrum, its old filtered copy must come
            // through unchanged. The same holds for the main copy above.
            EXPECT_EQ(ys(out.filtered_compare_data),
                      c.compare ? filtered_ys(good, out.compare_data) : ys(before.filtered_compare_data));
        }
        // A filter that fails: the command still goes through, without the copies it would
        // have computed, and warns in its own words.
        Workspace broken = before;
        // Only the filter is exchanged. The copies made by the moving average are still there when
        // the command runs, so their absence afterwards shows that the command dropped them.
        broken.active_filter = bad;
        const WorkspaceUpdate u = c.run(broken);
        ASSERT_TRUE(u.workspace);
        std::vector<std::string> texts;
        for (const WorkspaceWarning& w : u.warnings) {
            EXPECT_EQ(w.title, "Filter Warning");
            texts.push_back(w.text);
        }
        std::vector<std::string> expected = c.warnings;
        // 8 is the length of "{reason}". Every expected text must contain the placeholder, because
        // replace() throws when find() returns npos.
        for (std::string& e : expected) e.replace(e.find("{reason}"), 8, reason);
        EXPECT_EQ(texts, expected);
        // A copy the command would have recomputed is gone, since the old one no longer matches
        // the displayed spectrum. A copy of an untouched spectrum stays, even though an earlier
        // filter made it.
        EXPECT_EQ(u.workspace->filtered_data.has_value(), !c.main);
        EXPECT_EQ(u.workspace->filtered_compare_data.has_value(), !c.compare);
        // The displayed X must be the same as with the working filter, so the failure costs the
        // filtered copies and nothing of the command's own result.
        EXPECT_EQ(xs(u.workspace->display_data), xs(c.run(before).workspace->display_data));
    }
}

// Commands decline in two ways: an exception carrying the failure text, or a normal return with
// one warning and no workspace. Each case names the one it expects.
TEST(WorkspaceTransitions, RefusalsAndFailuresChangeNothing) {
    const Workspace empty;
    const Workspace ws = loaded_workspace();
    // With the trigger armed, the load in the case below becomes a subtraction reference. Its X of
    // 40 to 50 lies outside the 0 to 10 of the loaded spectra.
    Workspace far_reference = ws;
    far_reference.substract_trigger = true;
    Workspace empty_compare = ws;
    // Present but without points, which differs from no compare at all. The main spectrum could be
    // corrected, yet the whole command has to fail.
    empty_compare.compare_data = Spectrum{};
    struct Case {
        const char* name;
        std::function<WorkspaceUpdate()> run;
        // A non-empty text selects the exception check and the refusal is then ignored.
        std::string thrown;             // the failure's text, or
        WorkspaceWarning refusal;       // the warning of a refused command
    };
    const std::string no_spectrum = "No spectrum to substract from";
    // The spans are chosen around the samples. 3.2 to 3.8 lies between X = 3 and X = 4, so zoom
    // finds no main point; 2.5 to 3.5 holds the main point 3 but no compare point, which
    // normalisation refuses. Setting a failing filter throws, whereas reapplying one after another
    // command only warns.
    const std::vector<Case> cases = {
        {"minimum, nothing loaded", [&] { return transitions::subtract_minimum(empty); }, "",
         {"Substract minimum", no_spectrum}},
        {"linear, nothing loaded", [&] { return transitions::subtract_linear(empty); }, "",
         {"Linear correction", no_spectrum}},
        {"linear, empty compare", [&] { return transitions::subtract_linear(empty_compare); },
         error_of([] { Processing::substract_linear(Spectrum{}); }), {}},
        {"arm subtraction, nothing loaded", [&] { return transitions::arm_subtraction(empty); }, "",
         {"Substract spectrum", no_spectrum}},
        {"arm compare, nothing loaded", [&] { return transitions::arm_compare(empty); }, "",
         {"Compare spectrum", "Load the spectrum to compare with first"}},
        {"reference without overlap",
         [&] { return transitions::load(far_reference, LoadResult{spectrum({40, 50}, {1, 2}), "far.txt"}); },
         "No overlap between the two spectra.", {}},
        {"zoom, nothing loaded", [&] { return transitions::zoom(empty, 1, 2); }, "",
         {"Zoom", "No spectrum is loaded, so there is nothing to zoom."}},
        {"zoom between two samples", [&] { return transitions::zoom(ws, 3.2, 3.8); }, "",
         {"Zoom", "The selected region holds no point of the spectrum; nothing was changed."}},
        {"reset zoom, nothing loaded", [&] { return transitions::reset_zoom(empty); }, "No data to show", {}},
        {"normalise, nothing loaded", [&] { return transitions::normalize(empty, 1, 2); }, "",
         {"Spectrum normalization", "No spectrum is loaded, so there is nothing to normalize."}},
        {"normalise, no compare point", [&] { return transitions::normalize(ws, 2.5, 3.5); }, "",
         {"Spectrum normalization",
          "The selected region holds no point of the compare spectrum; nothing was changed."}},
        {"filter that fails", [&] { return transitions::set_filter(ws, broken_filter()); },
         error_of([] { Filtering::median_filter(Vec{1}, Vec{1}, -3); }), {}},
        {"filter, nothing loaded", [&] { return transitions::set_filter(empty, moving_average(3)); },
         "No spectrum is loaded.", {}},
        {"map spectrum of unequal columns",
         [&] { return transitions::show_spectrum(ws, spectrum({1, 2}, {1})); },
         "The spectrum's X and Y columns differ in length.", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.thrown.empty()) {
            EXPECT_EQ(error_of([&] { c.run(); }), c.thrown);
            continue;
        }
        const WorkspaceUpdate u = c.run();
        // Without a workspace in the update the caller has nothing to put in place of its own, so
        // its state stays as it is.
        EXPECT_FALSE(u.workspace);
        ASSERT_EQ(u.warnings.size(), 1u);
        EXPECT_EQ(u.warnings[0].title, c.refusal.title);
        EXPECT_EQ(u.warnings[0].text, c.refusal.text);
    }
}

// Chains the commands so that each works on the arrays left by the one before, then checks that a
// reset returns to the spectrum as read.
TEST(WorkspaceTransitions, ZoomSubtractionsAndResetWorkOnTheDisplayedArrays) {
    const Workspace ws = loaded_workspace();
    // Zooming twice narrows twice; the range becomes the second span in full.
    Workspace z = taken(transitions::zoom(taken(transitions::zoom(ws, 2, 6)), 1, 8));
    // The second span, 1 to 8, is wider than what is left, but points cut away by the first zoom
    // do not come back. Only a reset restores them.
    EXPECT_EQ(xs(z.display_data), (Vec{2, 3, 4, 5, 6}));
    EXPECT_EQ(xs(z.compare_data), (Vec{2, 4, 6}));
    EXPECT_TRUE(z.batch_xlim == (XRange{1.0, 8.0}));

    // Each array by its own minimum; the filtered copy is shifted, not filtered again.
    const Workspace m = taken(transitions::subtract_minimum(z));
    // At X = 2 to 6 the values are 7, 12, 19, 28, 39. The minimum is the 7 of the zoomed part, not
    // the 3 at X = 0.
    EXPECT_EQ(ys(m.display_data), (Vec{0, 5, 12, 21, 32}));
    // The compare has 50, 45, 30 at 2, 4, 6 and loses its own 30.
    EXPECT_EQ(ys(m.compare_data), (Vec{20, 15, 0}));
    // The filtered copy loses its own minimum, which need not equal that of the displayed
    // spectrum.
    EXPECT_EQ(ys(m.filtered_data), Processing::substract_minimum(*z.filtered_data).y.values);
    // Corrections leave the raw copy alone; the reset below depends on that.
    EXPECT_EQ(ys(m.raw_data), main_spectrum().y.values);
    const Workspace l = taken(transitions::subtract_linear(m));
    EXPECT_EQ(ys(l.display_data).front(), 0.0);
    EXPECT_EQ(ys(l.display_data).back(), 0.0);

    // Reset Zoom drops the processing and the range; a deleted compare stays deleted.
    const Workspace r = taken(transitions::reset_zoom(transitions::delete_compare(l)));
    EXPECT_EQ(ys(r.display_data), main_spectrum().y.values);
    // The raw copy and the name must go too, since a raw copy left behind would give a reset
    // something to bring the compare back from.
    EXPECT_FALSE(r.compare_data || r.compare_data_raw || r.compare_filename);
    EXPECT_FALSE(r.batch_xlim);

    // A span that holds main points but no compare point: the compare is cut to nothing, which
    // the filter cannot smooth, so neither copy is kept.
    const WorkspaceUpdate u = transitions::zoom(ws, 2.5, 3.5);
    ASSERT_TRUE(u.workspace);
    EXPECT_EQ(xs(u.workspace->display_data), Vec{3});
    // The optional keeps a value: the compare is still loaded, only without points in this range.
    EXPECT_TRUE(u.workspace->compare_data->empty());
    EXPECT_EQ(u.warnings.size(), 1u);
    // The main spectrum alone might have been filtered, but one failure drops both copies, so a
    // filtered main is never shown beside an unfiltered compare.
    EXPECT_FALSE(u.workspace->filtered_data || u.workspace->filtered_compare_data);
}

TEST(WorkspaceTransitions, MapSpectrumReplacesTheMainSpectrumUncut) {
    Workspace ws = loaded_workspace();
    // None of the pixel's X values 0, 5, 10 lies in this range, so applying it would leave nothing
    // to display.
    ws.batch_xlim = XRange{2.0, 4.0};
    const Spectrum pixel = spectrum({0, 5, 10}, {1, 2, 3});
    const Workspace out = taken(transitions::show_spectrum(ws, pixel));
    EXPECT_EQ(xs(out.display_data), (Vec{0, 5, 10}));
    EXPECT_EQ(xs(out.raw_data), (Vec{0, 5, 10}));
    EXPECT_EQ(out.y_data->values, (Vec{1, 2, 3}));
    EXPECT_EQ(out.filename, "Extracted spectrum");
    EXPECT_EQ(xs(out.compare_data), xs(ws.compare_data));
    // The range is kept although the new spectrum was not cut to it.
    EXPECT_TRUE(out.batch_xlim == (XRange{2.0, 4.0}));
    EXPECT_EQ(out.components.size(), 1u);
}

TEST(WorkspaceTransitions, BaselineAndSpikeRemovalCorrectBothSpectraAndRefilter) {
    const Workspace ws = loaded_workspace();
    // The same values go to the command and to the direct call, so both sides fit the same
    // baseline.
    const CorrectionValues poly = {{"degree", 1}, {"iterations", 1}};
    const Workspace out = taken(transitions::subtract_baseline(ws, "polynomial", poly));
    // Each spectrum loses its own baseline; the filtered copies follow the new spectra.
    EXPECT_EQ(ys(out.display_data), Baseline::subtract("polynomial", poly, *ws.display_data).y.values);
    EXPECT_EQ(ys(out.compare_data), Baseline::subtract("polynomial", poly, *ws.compare_data).y.values);
    // Here the filter runs again on the corrected spectrum. subtract_minimum() only shifts the
    // existing copy.
    EXPECT_EQ(ys(out.filtered_data), filtered_ys(moving_average(3), out.display_data));
    EXPECT_EQ(ys(out.filtered_compare_data), filtered_ys(moving_average(3), out.compare_data));
    EXPECT_EQ(ys(out.raw_data), ys(ws.raw_data));

    // An empty value map is passed on both sides, so the command must treat it exactly as
    // Despike::apply() does.
    const Workspace despiked = taken(transitions::remove_spikes(ws, {}));
    EXPECT_EQ(ys(despiked.display_data), Despike::apply({}, *ws.display_data).y.values);

    // A bad parameter throws and changes nothing; no spectrum is refused with a warning.
    EXPECT_EQ(error_of([&] { transitions::subtract_baseline(ws, "als", {{"p", 2}}); }),
              "p must lie strictly between 0 and 1, got 2.0.");
    const WorkspaceUpdate none = transitions::subtract_baseline(Workspace{}, "als", {});
    EXPECT_FALSE(none.workspace);
    ASSERT_EQ(none.warnings.size(), 1u);
    EXPECT_EQ(none.warnings[0].title, "Baseline");
    EXPECT_EQ(transitions::remove_spikes(Workspace{}, {}).warnings.at(0).title, "Remove spikes");

    // A filter that fails afterwards leaves the correction in place without filtered copies.
    Workspace broken = ws;
    broken.active_filter = broken_filter();
    const WorkspaceUpdate warned = transitions::remove_spikes(broken, {});
    ASSERT_TRUE(warned.workspace);
    ASSERT_EQ(warned.warnings.size(), 1u);
    // rfind() with position 0 can only match at the start, so this tests the prefix. The filter's
    // own reason follows it and is left open.
    EXPECT_EQ(warned.warnings[0].text.rfind("Could not reapply filter 'median_filter' to the corrected spectrum:\n", 0), 0u);
    EXPECT_FALSE(warned.workspace->filtered_data || warned.workspace->filtered_compare_data);
}

// Follows the list of applied corrections through a chain of commands, then checks which commands
// keep it and which empty it.
TEST(WorkspaceTransitions, CorrectionsNameWhatWasDoneSinceTheSpectrumWasRead) {
    using Steps = std::vector<std::string>;
    const Workspace ws = loaded_workspace();
    // Each correction adds its words in order; a zoom cut is none of them.
    Workspace w = taken(transitions::zoom(ws, 1, 9));
    w = taken(transitions::subtract_linear(taken(transitions::subtract_minimum(w))));
    // The step text shows the range with an en dash and the shortest number form: 2 and 4.5, not
    // 2.0.
    w = taken(transitions::normalize(w, 2, 4.5));
    w = taken(transitions::subtract_baseline(w, "polynomial", {{"degree", 1}, {"iterations", 1}}));
    w = taken(transitions::remove_spikes(w, {}));
    // The reference is named in the list by its file name, so this step reads "ref.txt
    // subtracted". The load clears the trigger, which lets the later load of new.txt reach the
    // main slot.
    w.substract_trigger = true;
    w = taken(transitions::load(w, LoadResult{main_spectrum(), "ref.txt"}));
    EXPECT_EQ(w.corrections, (Steps{"minimum subtracted", "linear background subtracted", "normalised to 2\u20134.5",
                                    "baseline subtracted (polynomial)", "spikes removed", "ref.txt subtracted"}));
    // A compare load and a filter leave them; the spectrum as read again clears them.
    Workspace to_compare = w;
    to_compare.compare_trigger = true;
    EXPECT_EQ(taken(transitions::load(to_compare, LoadResult{compare_spectrum(), "c.txt"})).corrections.size(), 6u);
    EXPECT_EQ(taken(transitions::set_filter(w, moving_average(5))).corrections.size(), 6u);
    // A reset, a new main file and a map spectrum each replace the displayed spectrum with values
    // as read, so no correction applies to them any more.
    EXPECT_TRUE(taken(transitions::reset_zoom(w)).corrections.empty());
    EXPECT_TRUE(taken(transitions::load(w, LoadResult{main_spectrum(), "new.txt"})).corrections.empty());
    EXPECT_TRUE(taken(transitions::show_spectrum(w, main_spectrum())).corrections.empty());
}
