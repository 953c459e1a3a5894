/*
 * Builds the next workspace state for loading, zooming, correcting and filtering spectra.
 * Transitions read the caller's workspace through a const reference and edit a copy, so a throw
 * halfway leaves the caller's state as it was; reapply_filter is the exception and edits in place.
 * State links the commands: the arm functions set triggers that steer the next load, zoom stores
 * the range that later loads are cut to, and the raw copies kept by a load are what reset_zoom
 * goes back to. Displayed spectra must be replaced before re-filtering, because the filtered
 * copies are computed from them.
 */
#include "core/processing/workspace_transitions.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "core/base/error.h"
#include "core/base/numbers.h"
#include "core/processing/despike.h"
#include "core/processing/filtering.h"
#include "core/processing/processing.h"

namespace varelix::transitions {

namespace {

constexpr const char* kLoadedHead = "Could not reapply filter to loaded data:\n";
constexpr const char* kMapSpectrumHead = "Could not reapply filter to loaded Horiba data:\n";

WorkspaceUpdate accepted(Workspace next, std::vector<WorkspaceWarning> warnings = {}) {
    WorkspaceUpdate u;
    u.workspace = std::move(next);
    u.warnings = std::move(warnings);
    return u;
}

// Leaves `workspace` unset, which is how the caller tells a refusal from an accepted update that
// merely carries warnings.
WorkspaceUpdate refused(std::string title, std::string text) {
    WorkspaceUpdate u;
    u.warnings.push_back({std::move(title), std::move(text)});
    return u;
}

// The displayed copy of a spectrum as read: cut to the zoom range when one is set.
Spectrum displayed_slice(const Spectrum& raw, const std::optional<XRange>& xlim) {
    if (!xlim) return raw;
    return cut_to_range(raw, xlim->first, xlim->second);
}

// reapply_filter, with a failure turned into the warning that starts with `head`.
void refilter(Workspace& ws, FilterTargets targets, const std::string& head, std::vector<WorkspaceWarning>& warnings) {
    // The text can promise unfiltered data because reapply_filter clears the targeted copies
    // before it tries the filter, so no copy from the earlier spectrum is left after a failure.
    if (const auto error = reapply_filter(ws, targets))
        warnings.push_back({"Filter Warning", head + *error + "\nShowing unfiltered data instead."});
}

// After a zoom, Reset Zoom or normalisation: both copies, in one warning naming the filter.
void refilter_region(Workspace& ws, std::vector<WorkspaceWarning>& warnings) {
    // The name is empty without an active filter, but it is never shown then: reapply_filter
    // returns no error in that case and no warning is built.
    const std::string name = ws.active_filter ? ws.active_filter->function_name : std::string();
    refilter(ws, FilterTargets::MainAndCompare, "Could not reapply filter '" + name + "' on zoomed region:\n", warnings);
}

// `s` minus the reference, with fresh row numbering.
Spectrum minus_reference(const Spectrum& s, const Spectrum& ref) {
    // X comes from the result as well as Y, so callers must replace the whole spectrum and not
    // only its Y values.
    auto [x, y] = Processing::substract_spectrum(s.x, s.y, ref.x, ref.y);
    return Spectrum{std::move(x), std::move(y)};
}

// True when some row of `s` with xmin <= X <= xmax has a Y to take the maximum of.
bool has_point_in(const Spectrum& s, double xmin, double xmax) {
    // Stops at the shorter column so that neither index runs past its end. A NaN in X or in a
    // bound fails the comparisons, so such rows do not count as points.
    const std::size_t n = std::min(s.x.size(), s.y.size());
    for (std::size_t i = 0; i < n; ++i)
        if (s.x[i] >= xmin && s.x[i] <= xmax && !std::isnan(s.y[i])) return true;
    return false;
}

// Replaces each displayed array that is set by `op` of itself, noting `step` among the
// corrections; throws what `op` throws.
template <class Op>
WorkspaceUpdate replace_displayed(const Workspace& ws, Op op, std::string step) {
    Workspace next = ws;
    // The list holds pointers into `next`, so the assignment below changes the workspace copy
    // itself. Filtered copies get `op` applied directly rather than being filtered again: with
    // minimum subtraction, a displayed minimum of 10 and a filtered minimum of 12 are each removed
    // from their own curve.
    for (std::optional<Spectrum>* s : {&next.display_data, &next.filtered_data, &next.compare_data, &next.filtered_compare_data})
        if (*s) **s = op(**s);
    next.corrections.push_back(std::move(step));
    return accepted(std::move(next));
}

std::string range_words(double xmin, double xmax) { return num::general(xmin, 6) + "\u2013" + num::general(xmax, 6); }

}  // namespace

LoadSlot load_slot(const Workspace& ws) {
    // The order matters when both triggers are set, since arming one does not clear the other. The
    // first load then fills the compare slot and clears only compare_trigger, and the load after
    // it becomes the subtraction reference.
    if (ws.compare_trigger) return LoadSlot::Compare;
    if (ws.substract_trigger) return LoadSlot::Subtract;
    return LoadSlot::Main;
}

// ---- Load path ----------------------------------------------------------------------------------

WorkspaceUpdate arm_compare(const Workspace& ws) {
    if (!ws.display_data) return refused("Compare spectrum", "Load the spectrum to compare with first");
    Workspace next = ws;
    next.compare_trigger = true;
    return accepted(std::move(next));
}

WorkspaceUpdate arm_subtraction(const Workspace& ws) {
    if (!ws.display_data) return refused("Substract spectrum", "No spectrum to substract from");
    Workspace next = ws;
    next.substract_trigger = true;
    return accepted(std::move(next));
}

WorkspaceUpdate load(const Workspace& ws, const LoadResult& loaded) {
    const Spectrum& data = loaded.data;
    std::vector<WorkspaceWarning> warnings;
    Workspace next = ws;
    switch (load_slot(ws)) {
        case LoadSlot::Main:
            next.x_data = data.x;
            next.y_data = data.y;
            next.filename = loaded.base_name;
            next.raw_data = data;
            // A zoom range set earlier also applies to the new file: with a range of 200 to 400, X
            // values 100, 200, 300 and 500 are displayed as 200 and 300, while raw_data keeps all
            // four.
            next.display_data = displayed_slice(data, next.batch_xlim);
            // The displayed spectrum now comes straight from the file, so notes about corrections
            // to the previous one no longer apply.
            next.corrections.clear();
            refilter(next, FilterTargets::Main, kLoadedHead, warnings);
            break;
        case LoadSlot::Compare:
            next.compare_filename = loaded.base_name;
            next.compare_data_raw = data;
            next.compare_data = displayed_slice(data, next.batch_xlim);
            refilter(next, FilterTargets::Compare, kLoadedHead, warnings);
            // Reached even when the filter failed, since that only adds a warning. If something
            // above throws, `next` is lost and the caller's trigger stays set, so the following
            // load still goes to this slot.
            next.compare_trigger = false;
            break;
        case LoadSlot::Subtract: {
            // The trigger is only armed with a spectrum shown; a workspace without one has
            // nothing to correct, and the load fails rather than store an unused reference.
            if (!next.display_data) throw Error("No spectrum to substract from");
            next.substract_data_raw = data;
            next.substract_data = displayed_slice(data, next.batch_xlim);
            next.substract_filename = loaded.base_name;
            // Both subtractions below use this one cut reference. It refers into `next`, so
            // substract_data must not be reassigned or reset while it is in use.
            const Spectrum& ref = *next.substract_data;
            next.display_data = minus_reference(*next.display_data, ref);
            next.corrections.push_back(loaded.base_name + " subtracted");
            refilter(next, FilterTargets::Main, kLoadedHead, warnings);
            if (next.compare_data) {
                next.compare_data = minus_reference(*next.compare_data, ref);
                refilter(next, FilterTargets::Compare, kLoadedHead, warnings);
            }
            next.substract_trigger = false;
            break;
        }
    }
    return accepted(std::move(next), std::move(warnings));
}

Workspace delete_compare(const Workspace& ws) {
    Workspace next = ws;
    next.compare_data.reset();
    // The raw copy has to go too: reset_zoom rebuilds compare_data from it and would otherwise
    // bring the deleted spectrum back.
    next.compare_data_raw.reset();
    next.compare_filename.reset();
    return next;
}

WorkspaceUpdate show_spectrum(const Workspace& ws, const Spectrum& spectrum) {
    // Checked before anything is copied, so x_data and y_data never receive columns of different
    // length from here.
    if (spectrum.x.size() != spectrum.y.size()) throw Error("The spectrum's X and Y columns differ in length.");
    std::vector<WorkspaceWarning> warnings;
    Workspace next = ws;
    next.x_data = spectrum.x;
    next.y_data = spectrum.y;
    next.raw_data = spectrum;
    next.display_data = spectrum;
    next.corrections.clear();
    next.filename = "Extracted spectrum";
    refilter(next, FilterTargets::Main, kMapSpectrumHead, warnings);
    return accepted(std::move(next), std::move(warnings));
}

// ---- Zoom range -----------------------------------------------------------------------------------

WorkspaceUpdate zoom(const Workspace& ws, double xmin, double xmax) {
    // The bounds may come in either order: 900 and 300 become 300 to 900, and it is this ordered
    // pair that ends up in batch_xlim.
    if (xmin > xmax) std::swap(xmin, xmax);
    if (!ws.display_data) return refused("Zoom", "No spectrum is loaded, so there is nothing to zoom.");
    // Cuts what is displayed, not raw_data, so earlier corrections survive. For the same reason a
    // second, wider zoom cannot bring back points already cut away; that takes reset_zoom.
    Spectrum cut = cut_to_range(*ws.display_data, xmin, xmax);
    if (cut.empty()) return refused("Zoom", "The selected region holds no point of the spectrum; nothing was changed.");
    std::vector<WorkspaceWarning> warnings;
    Workspace next = ws;
    next.display_data = std::move(cut);
    if (next.compare_data) next.compare_data = cut_to_range(*next.compare_data, xmin, xmax);
    refilter_region(next, warnings);
    next.batch_xlim = XRange{xmin, xmax};
    return accepted(std::move(next), std::move(warnings));
}

WorkspaceUpdate reset_zoom(const Workspace& ws) {
    if (!ws.display_data) throw Error("No data to show");
    std::vector<WorkspaceWarning> warnings;
    Workspace next = ws;
    // Zooming and corrections overwrite display_data, so the raw copy is the only way back to the
    // full spectrum.
    if (next.raw_data) next.display_data = *next.raw_data;
    next.corrections.clear();
    if (next.compare_data_raw) next.compare_data = *next.compare_data_raw;
    // Must follow both restorations, or the filtered copies would still be computed from the cut
    // spectra.
    refilter_region(next, warnings);
    next.batch_xlim.reset();
    return accepted(std::move(next), std::move(warnings));
}

// ---- Subtraction and normalisation ----------------------------------------------------------------

WorkspaceUpdate subtract_minimum(const Workspace& ws) {
    if (!ws.display_data) return refused("Substract minimum", "No spectrum to substract from");
    return replace_displayed(ws, [](const Spectrum& s) { return Processing::substract_minimum(s); },
                             "minimum subtracted");
}

WorkspaceUpdate subtract_linear(const Workspace& ws) {
    if (!ws.display_data) return refused("Linear correction", "No spectrum to substract from");
    return replace_displayed(ws, [](const Spectrum& s) { return Processing::substract_linear(s); },
                             "linear background subtracted");
}

WorkspaceUpdate normalize(const Workspace& ws, double xmin, double xmax) {
    if (xmin > xmax) std::swap(xmin, xmax);
    const std::string title = "Spectrum normalization";
    if (!ws.display_data) return refused(title, "No spectrum is loaded, so there is nothing to normalize.");
    // Without a point in the region there is no maximum to divide by, and every value would
    // become not-a-number: keep the spectra as they are.
    if (!has_point_in(*ws.display_data, xmin, xmax))
        return refused(title, "The selected region holds no point of the spectrum; nothing was changed.");
    if (ws.compare_data && !has_point_in(*ws.compare_data, xmin, xmax))
        return refused(title, "The selected region holds no point of the compare spectrum; nothing was changed.");
    std::vector<WorkspaceWarning> warnings;
    Workspace next = ws;
    // The maximum is taken inside the region but the whole spectrum is divided by it. With a
    // regional maximum of 50, a Y of 25 becomes 0.5 and a peak of 100 outside the region becomes
    // 2.
    next.display_data = Processing::norm_spectrum(*next.display_data, xmin, xmax);
    if (next.compare_data) next.compare_data = Processing::norm_spectrum(*next.compare_data, xmin, xmax);
    next.corrections.push_back("normalised to " + range_words(xmin, xmax));
    refilter_region(next, warnings);
    return accepted(std::move(next), std::move(warnings));
}

// ---- Fitted baselines and spike removal ------------------------------------------------------------

namespace {

// Both displayed spectra corrected by `op` (all or nothing: op throws before anything is
// taken), then re-filtered.
template <class Op>
WorkspaceUpdate correct_displayed(const Workspace& ws, Op op, std::string step) {
    Workspace next = ws;
    // `op` reads from `ws` and writes into `next`, so if it fails on the compare spectrum, the
    // already corrected main one is dropped along with `next`.
    next.display_data = op(*ws.display_data);
    if (ws.compare_data) next.compare_data = op(*ws.compare_data);
    next.corrections.push_back(std::move(step));
    std::vector<WorkspaceWarning> warnings;
    const std::string name = next.active_filter ? next.active_filter->function_name : std::string();
    refilter(next, FilterTargets::MainAndCompare, "Could not reapply filter '" + name + "' to the corrected spectrum:\n",
             warnings);
    return accepted(std::move(next), std::move(warnings));
}

}  // namespace

WorkspaceUpdate subtract_baseline(const Workspace& ws, const std::string& method, const CorrectionValues& values) {
    if (!ws.display_data) return refused("Baseline", "No spectrum to substract from");
    // Capturing by reference works because correct_displayed calls the lambda before it returns
    // and does not keep it.
    return correct_displayed(ws, [&](const Spectrum& s) { return Baseline::subtract(method, values, s); },
                             "baseline subtracted (" + method + ")");
}

WorkspaceUpdate remove_spikes(const Workspace& ws, const CorrectionValues& values) {
    if (!ws.display_data) return refused("Remove spikes", "No spectrum to correct");
    return correct_displayed(ws, [&](const Spectrum& s) { return Despike::apply(values, s); }, "spikes removed");
}

// ---- Smoothing filters -------------------------------------------------------------------------------

WorkspaceUpdate set_filter(const Workspace& ws, const ActiveFilter& filter) {
    if (!ws.display_data) throw Error("No spectrum is loaded.");
    Workspace next = ws;
    // Has to be stored before the call below, which takes the filter from the workspace and not
    // from an argument.
    next.active_filter = filter;
    // Here a failing filter fails the command, unlike in the other transitions, where it becomes a
    // warning. The caller's workspace keeps its previous filter and filtered copies.
    if (const auto error = reapply_filter(next, FilterTargets::MainAndCompare)) throw Error(*error);
    return accepted(std::move(next));
}

Workspace clear_filter(const Workspace& ws) {
    Workspace next = ws;
    next.active_filter.reset();
    // Without an active filter the re-application only clears the copies.
    reapply_filter(next, FilterTargets::MainAndCompare);
    return next;
}

std::optional<std::string> reapply_filter(Workspace& ws, FilterTargets targets) {
    // Each flag excludes only the opposite single target, so MainAndCompare makes both true.
    const bool main = targets != FilterTargets::Compare;
    const bool compare = targets != FilterTargets::Main;
    if (main) ws.filtered_data.reset();
    if (compare) ws.filtered_compare_data.reset();
    if (!ws.active_filter) return std::nullopt;
    const ActiveFilter& f = *ws.active_filter;
    try {
        // Results wait in locals until both filters have succeeded. If the main one works and the
        // compare one throws, neither is stored and both copies stay cleared.
        std::optional<Spectrum> filtered, filtered_compare;
        if (main && ws.display_data) filtered = Filtering::apply_filter_by_name(f.function_name, f.params, *ws.display_data);
        if (compare && ws.compare_data)
            filtered_compare = Filtering::apply_filter_by_name(f.function_name, f.params, *ws.compare_data);
        if (main) ws.filtered_data = std::move(filtered);
        if (compare) ws.filtered_compare_data = std::move(filtered_compare);
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
    return std::nullopt;
}

}  // namespace varelix::transitions
