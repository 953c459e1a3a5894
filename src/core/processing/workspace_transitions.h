#pragma once
// The commands that change the main window's workspace, as pure functions: each takes the
// workspace (and the command's inputs) and returns the new workspace with the warnings to show.
// The window asks for the inputs, calls the transition, shows the warnings, takes the new
// workspace and redraws; the command-line tool and the map windows use the same functions.
//
// Failures of a command throw varelix::Error with the failure's own text (the window puts it
// into its box: "Failed to load data ({profile}): {error}", "Could not apply filter:\n{error}")
// and leave the input as it was. A command that is refused with a warning returns no workspace.
//
// The active filter stays in force: every transition that replaces a displayed spectrum
// computes its filtered copy again through reapply_filter, by the filter's name. A filter that
// fails there is not a failure of the command: the spectrum is taken without a filtered copy
// and the update carries the "Filter Warning" the command words.
//
// Each transition that corrects display_data (subtraction, normalisation, baseline, spikes) adds
// its few words to `corrections`; those that make it the spectrum as read again (a main load,
// a map's spectrum, Reset Zoom) clear them. A zoom cut is not a correction: batch_xlim says it.
#include <optional>
#include <string>
#include <vector>

#include "core/data/spectrum.h"
#include "core/data/workspace.h"
#include "core/io/loading.h"
#include "core/processing/baseline.h"

namespace varelix {

// A warning box: its title and its text (lines separated by '\n').
struct WorkspaceWarning {
    std::string title;
    std::string text;
};

struct WorkspaceUpdate {
    // The new workspace; nullopt when the command was refused (the warnings say why) and
    // nothing changed, so there is nothing to take or redraw.
    std::optional<Workspace> workspace;
    // In the order they are to be shown.
    std::vector<WorkspaceWarning> warnings;
};

// Where the next load goes: the compare slot while compare_trigger is set, else the
// subtraction reference while substract_trigger is set, else the main spectrum.
enum class LoadSlot { Main, Compare, Subtract };

// Which filtered copies reapply_filter computes: filtered_data from display_data,
// filtered_compare_data from compare_data, or both.
enum class FilterTargets { Main, Compare, MainAndCompare };

namespace transitions {

LoadSlot load_slot(const Workspace& ws);

// ---- Load path ----------------------------------------------------------------------------------

// "Compare spectrum": sets compare_trigger. Refused with "Compare spectrum" / "Load the spectrum
// to compare with first" while no spectrum is loaded.
WorkspaceUpdate arm_compare(const Workspace& ws);
// "Subtract spectrum": sets substract_trigger. Refused with "Substract spectrum" / "No spectrum
// to substract from" while no spectrum is loaded.
WorkspaceUpdate arm_subtraction(const Workspace& ws);

// A spectrum read from a file, put into the slot the triggers choose (load_slot):
//   Main:     x_data, y_data, raw_data, filename; display_data = raw_data cut to batch_xlim
//             (both ends included) when it is set; filtered_data re-filtered.
//   Compare:  compare_data_raw, compare_filename; compare_data cut likewise;
//             filtered_compare_data re-filtered; compare_trigger cleared.
//   Subtract: substract_data_raw, substract_filename; substract_data cut likewise; display_data
//             and (when shown) compare_data become themselves minus the reference
//             (Processing::substract_spectrum), each re-filtered; substract_trigger cleared.
// A failed re-filtering warns "Could not reapply filter to loaded data:\n{error}\nShowing
// unfiltered data instead." (once per spectrum). Everything else stays, triggers included.
// Throws what the subtraction throws ("No overlap between the two spectra."), and "No spectrum
// to substract from" for the reference slot without a spectrum loaded.
WorkspaceUpdate load(const Workspace& ws, const LoadResult& loaded);

// "Delete compare": forgets compare_data, compare_data_raw and compare_filename (also when
// there are none).
Workspace delete_compare(const Workspace& ws);

// A spectrum handed over by a map window becomes the main spectrum: x_data, y_data, raw_data
// and display_data (not cut to the zoom range), filename "Extracted spectrum", filtered_data
// re-filtered with the warning "Could not reapply filter to loaded Horiba data:\n{error}\n
// Showing unfiltered data instead.". The compare spectrum, the zoom range and the model stay.
// Throws when X and Y differ in length.
WorkspaceUpdate show_spectrum(const Workspace& ws, const Spectrum& spectrum);

// ---- Zoom range -----------------------------------------------------------------------------------

// Cuts display_data and (when shown) compare_data to [xmin, xmax], both ends included,
// re-filters both and keeps the range as batch_xlim. Refused with a "Zoom" warning while no
// spectrum is loaded, or when no point of the displayed spectrum lies in the span (an empty
// spectrum cannot be drawn or fitted).
WorkspaceUpdate zoom(const Workspace& ws, double xmin, double xmax);
// "Reset Zoom": display_data and compare_data are the spectra as read again (dropping
// subtractions and normalisations; a deleted compare stays deleted), both re-filtered, and
// batch_xlim is forgotten. Throws "No data to show" while no spectrum is loaded.
WorkspaceUpdate reset_zoom(const Workspace& ws);
// The warning of both, and of normalize: "Could not reapply filter '{name}' on zoomed
// region:\n{error}\nShowing unfiltered data instead.", with both filtered copies cleared.

// ---- Subtraction and normalisation ----------------------------------------------------------------

// Each of display_data, filtered_data, compare_data and filtered_compare_data that is set
// becomes its own minimum (linear) subtraction; the filtered copies are not filtered again.
// Refused with "Substract minimum" ("Linear correction") / "No spectrum to substract from"
// while no spectrum is loaded. Throws what the operation throws (linear: an empty spectrum).
WorkspaceUpdate subtract_minimum(const Workspace& ws);
WorkspaceUpdate subtract_linear(const Workspace& ws);
// display_data and (when shown) compare_data divided each by its own largest Y in
// [xmin, xmax], then re-filtered. Refused with a "Spectrum normalization" warning while no
// spectrum is loaded, or when the region holds no point (not NaN) of one of them, since every
// value would become not-a-number.
WorkspaceUpdate normalize(const Workspace& ws, double xmin, double xmax);

// ---- Fitted baselines and spike removal ------------------------------------------------------------

// display_data and (when shown) compare_data become each itself minus its own baseline of
// `method` (Baseline::subtract), then both are re-filtered. Refused with "Baseline" / "No
// spectrum to substract from" while no spectrum is loaded. Throws what the method throws
// (a bad parameter, NaN, fewer than 3 points), leaving everything as it was.
WorkspaceUpdate subtract_baseline(const Workspace& ws, const std::string& method, const CorrectionValues& values);
// The same with Despike::apply; refused with "Remove spikes" / "No spectrum to correct".
WorkspaceUpdate remove_spikes(const Workspace& ws, const CorrectionValues& values);
// The warning of both: "Could not reapply filter '{name}' to the corrected spectrum:\n{error}\n
// Showing unfiltered data instead.", with both filtered copies cleared.

// ---- Smoothing filters -------------------------------------------------------------------------------

// Filters display_data and (when shown) compare_data with `filter` and makes it the active
// filter. Throws what the filter throws, and "No spectrum is loaded." without a spectrum.
WorkspaceUpdate set_filter(const Workspace& ws, const ActiveFilter& filter);
// "Disable": no active filter and no filtered copies.
Workspace clear_filter(const Workspace& ws);

// The one re-application of the active filter, by its name, on `ws` in place: the targets'
// filtered copies are cleared, then, with an active filter, each target whose displayed
// spectrum is set gets its copy computed again from it. All or nothing: when the filter fails,
// every target's copy stays cleared and the failure's text is returned (std::nullopt on
// success, and without an active filter). Callers word the warning themselves.
std::optional<std::string> reapply_filter(Workspace& ws, FilterTargets targets);

}  // namespace transitions

}  // namespace varelix
