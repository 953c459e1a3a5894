#pragma once
// What the main window works on: the spectrum being analysed, its displayed slice and filtered
// copy, an optional compare spectrum, the subtraction reference, the model and the last fit.
// Nothing here is ever stored on disk; std::nullopt means "not set yet". The commands that
// change it are the transitions of core/processing/workspace_transitions.h.
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/data/spectrum.h"
#include "core/fit/fit_statistics.h"
#include "core/model/component.h"

namespace varelix {

// The filter that stays in force: re-applied by name to every newly displayed spectrum.
struct ActiveFilter {
    std::string function_name;
    Json params = Json::object();  // parameter name -> value
};

// The zoom range (xmin, xmax), both ends included.
using XRange = std::pair<double, double>;

struct Workspace {
    // The main spectrum as read.
    std::optional<Column> x_data;
    std::optional<Column> y_data;
    std::optional<Spectrum> raw_data;
    // raw_data cut to the zoom range, then changed by subtraction and normalisation.
    std::optional<Spectrum> display_data;
    // Filtered copy of display_data; set only while a filter is active.
    std::optional<Spectrum> filtered_data;
    // Base name of the main spectrum's file.
    std::optional<std::string> filename;
    // What was done to display_data since it was last the spectrum as read (cut to the zoom
    // range), oldest first, each in a few words ("minimum subtracted"): the status bar says
    // it. The zoom range and the active filter are fields of their own.
    std::vector<std::string> corrections;

    std::optional<Spectrum> compare_data_raw;
    std::optional<Spectrum> compare_data;
    // Drawn only while compare_data is set.
    std::optional<Spectrum> filtered_compare_data;
    std::optional<std::string> compare_filename;

    // One-shot markers: the next load fills the compare / subtraction slot. Set by their
    // commands, cleared only by a successful load into that slot.
    bool compare_trigger = false;
    bool substract_trigger = false;

    // The subtraction reference as read, as cut to the zoom range, and its file's base name.
    std::optional<Spectrum> substract_data_raw;
    std::optional<Spectrum> substract_data;
    std::optional<std::string> substract_filename;

    std::optional<ActiveFilter> active_filter;
    // Applied to every spectrum loaded afterwards and to batch runs, until Reset Zoom.
    std::optional<XRange> batch_xlim;
    // A span selection is armed on the plot.
    bool zoom_enabled = false;

    // The model, in model order.
    std::vector<Component> components;
    // Model-builder block index -> Component.
    std::map<int, Component> component_dict;
    // The model is drawn.
    bool model_state = true;

    // Statistics of the last successful fit.
    std::optional<FitStatistic> fit_statistic;
    // Standard errors of the last fit, in flat parameter order.
    std::optional<std::vector<double>> param_uncertainties;
};

}  // namespace varelix
