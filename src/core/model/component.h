#pragma once
// The Component record (one term of the composite model), its conversion from and to JSON,
// evaluation with its stored values, and the flat parameter vector that the fit works on.
//
// Flat parameter vector layout: the concatenation, in model order, of each Component's
// parameter values in its shape's registry order (model_dict). Its length p is the sum of the
// shapes' parameter counts. Start values, bounds, fitted values and standard errors all use it.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/model/line_shapes.h"

namespace varelix {

// One side of a bound pair: nullopt is JSON null, an open side (like -inf / +inf).
using BoundSide = std::optional<double>;

struct BoundPair {
    BoundSide lower;
    BoundSide upper;

    friend bool operator==(const BoundPair&, const BoundPair&) = default;
};

struct Component {
    std::string model_name;            // a shape name of model_dict (checked on load)
    std::optional<std::string> label;  // absent: the shape name stands in its place
    // Parameter name -> value, in stored order (registry order for Components made by the
    // program; a loaded file's own order otherwise). Names the shape does not have are kept
    // (those holding no number only in `members`, written back in place).
    std::vector<std::pair<std::string, double>> params;
    // Parameter name -> [lower, upper], in stored order; nullopt when the record has no "bounds"
    // object. Entries that are no pair of numbers or nulls stay only in `members`.
    std::optional<std::vector<std::pair<std::string, BoundPair>>> bounds;
    // Every member of the record as last read or converted, in order. to_json() writes the
    // members in this order (the typed fields above replace their own entries; a typed field
    // not listed here is appended), so members this program does not know — "locks" and the
    // like — are carried along and written back unchanged and in place.
    Json::Object members;

    // The label, or the shape name when there is none (legends, reports, column names).
    const std::string& display_label() const { return label ? *label : model_name; }

    // Stored value of a parameter, or nullptr.
    const double* find_param(std::string_view name) const;
    // Sets a parameter: replaces the value in place, else appends it.
    void set_param(std::string_view name, double value);
    // Stored bound pair of a parameter, or nullptr.
    const BoundPair* find_bounds(std::string_view name) const;
    void set_bounds(std::string_view name, BoundPair pair);

    // Registry entry of model_name, or nullptr when the name is unknown.
    const LineShape* shape() const { return find_shape(model_name); }

    // A Component as the model builder makes it: members model_name, label, params and bounds in
    // this order, params and bounds in registry order from `values` / `bound_pairs` (which must
    // have the shape's parameter count). Throws varelix::Error for an unknown shape or a count
    // mismatch.
    static Component make(std::string_view model_name, std::string label,
                          std::span<const double> values, std::span<const BoundPair> bound_pairs);

    // Equal when both write the same record (component_to_json): a Component made here and the
    // same one read back from its file compare equal. A nan value compares unequal, as doubles do.
    friend bool operator==(const Component& a, const Component& b);
};

// Record -> JSON object (members in the order described at Component::members). Values are
// written as doubles (a value typed as 135 reads back as 135.0); a null bound side stays null.
Json component_to_json(const Component& c);

// JSON object -> record. `index` is the Component's 1-based position in its model, used in
// messages. Throws varelix::Error naming the Component (index and label) and the wrong member
// when the record cannot be drawn: not an object, "model_name" missing or not text or not a
// shape of model_dict, "label" neither text nor a number (a number label reads as its text,
// 12 or 0.5), "params" missing or not an object, or a parameter of the shape not a number.
// Everything else loads and is kept as the file gives it (members): missing parameters
// (drawing counts them as 0), a value of another name that is no number, a "bounds" that is
// no object or an entry that is no pair [lower, upper] of numbers or nulls (left out of the
// typed `bounds`); the fit reports what it lacks (flat_param_bounds).
Component component_from_json(const Json& value, std::size_t index);

// "Component 2 (\"Peak A\")": how messages name a Component (1-based index, display label);
// index 0 leaves the number out.
std::string describe_component(const Component& c, std::size_t index);

// Tables with columns per label (data workbook, batch summary, map fit results) give
// Components that share a label one set of columns, at the place of the first of them,
// filled by the last of them. One entry per distinct display_label, in order of first
// appearance: the label and the position in the model of the last Component carrying it.
struct LabelSlot {
    std::string label;
    std::size_t component;
};
std::vector<LabelSlot> label_slots(const std::vector<Component>& components);

// ---- Evaluation with the stored values ------------------------------------------------------

// out = the Component's shape at x with its stored "params" in registry order; a parameter
// missing from "params" counts as 0. `out` must have the length of x. Throws varelix::Error
// when the shape name is unknown.
void evaluate_component(const Component& c, std::span<const double> x, std::span<double> out);
std::vector<double> evaluate_component(const Component& c, std::span<const double> x);

// The sum over the model of evaluate_component (zeros for an empty model).
void evaluate_model(const std::vector<Component>& components, std::span<const double> x,
                    std::span<double> out);
std::vector<double> evaluate_model(const std::vector<Component>& components,
                                   std::span<const double> x);

// ---- Flat parameter vector ------------------------------------------------------------------

// One entry of the flat vector: which Component (0-based position in the model) and which
// parameter of its shape.
struct FlatParam {
    std::size_t component;
    std::string_view name;  // from model_dict, lives as long as the program
};

// p = sum of the shapes' parameter counts. Throws varelix::Error for an unknown shape name.
std::size_t flat_param_count(const std::vector<Component>& components);

// (component, parameter name) for each position of the flat vector.
std::vector<FlatParam> flat_param_names(const std::vector<Component>& components);

// Start values: each Component's stored values in registry order. Throws varelix::Error
// naming the Component and the parameter when a value is missing.
std::vector<double> flat_param_values(const std::vector<Component>& components);

// Lower and upper bounds in flat order; a null side is -inf (lower) or +inf (upper). Throws
// varelix::Error naming the Component and the member when a bound pair is missing or, as the
// record was read, "bounds" is no object or the parameter's entry is no pair of numbers or null.
// Does not check lower < upper or the start value: the solver reports those.
struct FlatBounds {
    std::vector<double> lower;
    std::vector<double> upper;
};
FlatBounds flat_param_bounds(const std::vector<Component>& components);

// Which parameters are fixed, in flat order: the Component's "locks" member is an object whose
// entry `true` under a parameter's name fixes that parameter ({"center": true}); anything else
// (no "locks", another value, a name the shape lacks) leaves it free. Throws varelix::Error for
// an unknown shape name.
std::vector<bool> flat_param_locks(const std::vector<Component>& components);

// Writes a flat vector back: walking the model in order, each Component's "params" receive the
// next values in registry order (labels and bounds unchanged). Throws varelix::Error when the
// length is not flat_param_count(components); nothing is changed then.
void set_flat_param_values(std::vector<Component>& components, std::span<const double> values);

}  // namespace varelix
