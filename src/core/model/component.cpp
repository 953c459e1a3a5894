/*
 * Turns Component records into JSON and back, draws them with their stored values, and maps a
 * whole model onto the flat vector the fit works on. A record is held in two layers: callers
 * change the typed fields, while `members` keeps the entries as they were read, and writing merges
 * the two so that foreign entries survive in place. Loading refuses only what would stop drawing;
 * missing values and unusable bounds surface later, in the flat functions. Evaluation and the flat
 * functions look the shape up by name and take parameters in registry order, whatever order the
 * record stores.
 */
#include "core/model/component.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/error.h"
#include "core/base/numbers.h"

namespace varelix {
namespace {

// The order matters: members that a record does not list yet are appended in this order.
// component_to_json sizes its flags and loops for exactly four entries, so a name added here needs
// a change there too.
constexpr std::string_view kKnownMembers[] = {"model_name", "label", "params", "bounds"};

bool is_known_member(std::string_view key) {
    for (std::string_view k : kKnownMembers)
        if (k == key) return true;
    return false;
}

// An open side becomes a default Json, the null that read_bound_side turns back into nullopt, so
// open sides survive a round trip.
Json bound_side_to_json(const BoundSide& side) { return side ? Json(*side) : Json(); }

// The member as the record was read, or nullptr.
const Json* raw_member(const Component& c, std::string_view key) {
    // The first entry with the name wins. The pointer leads into c.members and holds only while
    // that list is unchanged.
    for (const auto& [k, v] : c.members)
        if (k == key) return &v;
    return nullptr;
}

// An empty result has two meanings, so `ok` tells them apart: null is a valid open side and leaves
// `ok` alone, while anything but a number or null clears it. It is never set to true here, so one
// flag can collect the verdict over both sides.
BoundSide read_bound_side(const Json& v, bool& ok) {
    if (v.is_null()) return std::nullopt;
    if (v.is_number()) return v.as_double();
    ok = false;
    return std::nullopt;
}

// A pair [lower, upper] of numbers or nulls, or nullopt.
std::optional<BoundPair> read_bound_pair(const Json& v) {
    // The size is tested before the two elements are touched. [0, null] gives lower 0 and an open
    // upper side; [1] or ["a", 2] gives nullopt.
    bool ok = v.is_array() && v.size() == 2;
    BoundPair pair;
    if (ok) {
        pair.lower = read_bound_side(v.as_array()[0], ok);
        pair.upper = read_bound_side(v.as_array()[1], ok);
    }
    return ok ? std::optional<BoundPair>(pair) : std::nullopt;
}

// A label that is a number reads as the number's text (12, 0.5).
std::string number_text(const Json& v) { return v.is_int() ? num::integer(v.as_int()) : num::shortest(v.as_double()); }

// The typed entries of "params" or "bounds", in the order the file gave them, with the file's
// entries that the typed list cannot hold (`carried`: a text value, a malformed pair) kept in
// place and unchanged. A typed entry the file did not have is appended.
template <class Value, class ToJson, class Carried>
Json merged_entries(const std::vector<std::pair<std::string, Value>>& typed, const Json* raw,
                    ToJson to_json, Carried carried) {
    // Example: typed a=1, b=2, c=3 over a raw {"b": 5, "note": "x", "a": 4} gives {"b": 2, "note":
    // "x", "a": 1, "c": 3} when text is carried. Order comes from the raw object, values from the
    // typed list.
    Json::Object o;
    std::vector<bool> written(typed.size(), false);
    // Returns typed.size() for a name the typed list lacks, which the caller tests as "not found".
    const auto typed_index = [&](std::string_view key) -> std::size_t {
        for (std::size_t i = 0; i < typed.size(); ++i)
            if (typed[i].first == key) return i;
        return typed.size();
    };
    if (raw && raw->is_object())
        for (const auto& [key, v] : raw->as_object()) {
            const std::size_t i = typed_index(key);
            if (i < typed.size()) {
                // A name repeated in the raw object is written once, at its first place, because
                // the typed list has one current value for it.
                if (written[i]) continue;
                written[i] = true;
                o.emplace_back(key, to_json(typed[i].second));
            } else if (carried(v)) {
                o.emplace_back(key, v);
            }
        }
    // Entries added after loading have no place in the raw object and go to the end in typed
    // order. With no raw object at all, this loop writes everything.
    for (std::size_t i = 0; i < typed.size(); ++i)
        if (!written[i]) o.emplace_back(typed[i].first, to_json(typed[i].second));
    return Json(std::move(o));
}

// The typed value of a known member, or nullopt when the record does not have it.
std::optional<Json> known_member_json(const Component& c, std::string_view key) {
    const Json* raw = raw_member(c, key);
    if (key == "model_name") return Json(c.model_name);
    if (key == "label") {
        // The typed label decides: clearing it removes the member even when the record was read
        // with one. With a raw 12, the label "12" goes back as the number 12, and a label changed
        // to "13" goes back as text.
        if (!c.label) return std::nullopt;
        // A number label is written back as the number while it is unchanged.
        if (raw && raw->is_number() && number_text(*raw) == *c.label) return *raw;
        return Json(*c.label);
    }
    if (key == "params")
        return merged_entries(
            c.params, raw, [](double v) { return Json(v); }, [](const Json& v) { return !v.is_number(); });
    if (key == "bounds") {
        // With the typed list unset, a raw object is not written back, so resetting `bounds`
        // removes the member.
        if (!c.bounds) {
            // A "bounds" that is no object stays as the file gave it; the fit reports it.
            if (raw && !raw->is_object()) return *raw;
            return std::nullopt;
        }
        return merged_entries(
            *c.bounds, raw,
            [](const BoundPair& pair) {
                return Json(Json::Array{bound_side_to_json(pair.lower), bound_side_to_json(pair.upper)});
            },
            [](const Json& v) { return !read_bound_pair(v); });
    }
    return std::nullopt;
}

std::string in_quotes(std::string_view s) { return "\"" + std::string(s) + "\""; }

// How a message names a Component while it is still being read: its label when the record has
// a text or number label, else its shape name when that is text.
std::string describe_raw(const Json& value, std::size_t index) {
    // Must cope with any JSON value, since component_from_json calls it before it has checked
    // anything; hence each type is tested before it is read.
    std::string text = "Component " + std::to_string(index);
    if (!value.is_object()) return text;
    const Json* label = value.find("label");
    const Json* name = value.find("model_name");
    if (label && label->is_string())
        text += " (" + in_quotes(label->as_string()) + ")";
    else if (label && label->is_number())
        text += " (" + in_quotes(number_text(*label)) + ")";
    else if (name && name->is_string())
        text += " (" + in_quotes(name->as_string()) + ")";
    return text;
}

}  // namespace

const double* Component::find_param(std::string_view name) const {
    // Linear search, first match wins. The pointer leads into `params`, so a set_param that
    // appends can invalidate it.
    for (const auto& [key, value] : params)
        if (key == name) return &value;
    return nullptr;
}

// Only the typed list changes; `members` keeps the old entry until component_to_json puts the new
// value in its place. If the record held text under this name, the number takes over that entry's
// position.
void Component::set_param(std::string_view name, double value) {
    for (auto& [key, v] : params)
        if (key == name) {
            v = value;
            return;
        }
    params.emplace_back(std::string(name), value);
}

const BoundPair* Component::find_bounds(std::string_view name) const {
    if (!bounds) return nullptr;
    for (const auto& [key, pair] : *bounds)
        if (key == name) return &pair;
    return nullptr;
}

void Component::set_bounds(std::string_view name, BoundPair pair) {
    // A record without a typed list gets one here. From then on "bounds" is written as an object,
    // even where the record had held something else under that name.
    if (!bounds) bounds.emplace();
    for (auto& [key, p] : *bounds)
        if (key == name) {
            p = pair;
            return;
        }
    bounds->emplace_back(std::string(name), pair);
}

Component Component::make(std::string_view model_name, std::string label,
                          std::span<const double> values, std::span<const BoundPair> bound_pairs) {
    const LineShape* shape = find_shape(model_name);
    if (!shape) throw Error("Unknown shape name " + in_quotes(model_name) + ".");
    const std::size_t n = shape->param_count();
    // Both spans are checked before the loop indexes them with the shape's count.
    if (values.size() != n || bound_pairs.size() != n)
        throw Error("The shape " + std::string(shape->name) + " has " + std::to_string(n) +
                    " parameters.");
    // `members` stays empty, so component_to_json finds no order to follow and appends the four
    // known members in the order of kKnownMembers.
    Component c;
    c.model_name = std::string(model_name);
    c.label = std::move(label);
    c.bounds.emplace();
    for (std::size_t i = 0; i < n; ++i) {
        c.params.emplace_back(std::string(shape->param_names[i]), values[i]);
        c.bounds->emplace_back(std::string(shape->param_names[i]), bound_pairs[i]);
    }
    return c;
}

bool operator==(const Component& a, const Component& b) {
    // Outdated numbers in `members` do not count, because the typed values replace them before the
    // comparison; foreign members do count.
    return component_to_json(a) == component_to_json(b);
}

Json component_to_json(const Component& c) {
    Json::Object out;
    out.reserve(c.members.size() + 4);
    // One flag for each entry of kKnownMembers, by position. It keeps a member already handled at
    // its own place from being appended again below.
    bool written[4] = {false, false, false, false};
    for (const auto& [key, value] : c.members) {
        if (!is_known_member(key)) {
            out.emplace_back(key, value);
            continue;
        }
        for (std::size_t k = 0; k < 4; ++k)
            if (kKnownMembers[k] == key) written[k] = true;
        // No value means the typed field was cleared, so the member is left out and the others
        // close up.
        if (auto typed = known_member_json(c, key)) out.emplace_back(key, std::move(*typed));
    }
    for (std::size_t k = 0; k < 4; ++k) {
        if (written[k]) continue;
        if (auto typed = known_member_json(c, kKnownMembers[k]))
            out.emplace_back(std::string(kKnownMembers[k]), std::move(*typed));
    }
    return Json(std::move(out));
}

Component component_from_json(const Json& value, std::size_t index) {
    // Built first so that every error below can name the Component, even when the value is no
    // object.
    const std::string who = describe_raw(value, index);
    if (!value.is_object()) throw Error(who + " is not a JSON object.");

    Component c;
    // Copied whole before anything is interpreted: entries that the typed fields cannot hold live
    // only here, and writing takes the member order from it.
    c.members = value.as_object();

    const Json* name = value.find("model_name");
    if (!name) throw Error(who + ": the member \"model_name\" is missing.");
    if (!name->is_string()) throw Error(who + ": \"model_name\" must be text.");
    c.model_name = name->as_string();
    const LineShape* shape = find_shape(c.model_name);
    if (!shape)
        throw Error(who + ": unknown shape name " + in_quotes(c.model_name) + " in \"model_name\" (known: " +
                    std::string(shape_names_text()) + ").");

    // An absent label leaves c.label empty and display_label falls back to the shape name; a label
    // that is present but null is refused.
    if (const Json* label = value.find("label")) {
        if (label->is_string())
            c.label = label->as_string();
        else if (label->is_number())
            c.label = number_text(*label);
        else
            throw Error(who + ": \"label\" must be text or a number.");
    }

    // Drawing needs a number for every parameter of the shape; a member of another name is
    // carried along whatever it holds.
    const Json* params = value.find("params");
    if (!params) throw Error(who + ": the member \"params\" is missing.");
    if (!params->is_object())
        throw Error(who + ": \"params\" must be an object of parameter names and numbers.");
    // Numbers are taken under any name, known to the shape or not. Text under a foreign name is
    // skipped here and survives in `members`; text under one of the shape's own names is an error.
    for (const auto& [key, v] : params->as_object()) {
        if (v.is_number())
            c.params.emplace_back(key, v.as_double());
        else if (shape->param_index(key) >= 0)
            throw Error(who + ": \"params\" member " + in_quotes(key) + " must be a number.");
    }

    // Bounds are read by the fit only, which reports a malformed "bounds" or pair by name
    // (flat_param_bounds); the record keeps them as they are.
    if (const Json* bounds = value.find("bounds"); bounds && bounds->is_object()) {
        // The list is created even when no pair in it is readable, so an empty "bounds" object is
        // still written back as an object.
        c.bounds.emplace();
        for (const auto& [key, v] : bounds->as_object())
            if (std::optional<BoundPair> pair = read_bound_pair(v)) c.bounds->emplace_back(key, *pair);
    }
    return c;
}

std::string describe_component(const Component& c, std::size_t index) {
    std::string text = "Component";
    if (index > 0) text += " " + std::to_string(index);
    return text + " (" + in_quotes(c.display_label()) + ")";
}

std::vector<LabelSlot> label_slots(const std::vector<Component>& components) {
    std::vector<LabelSlot> slots;
    for (std::size_t k = 0; k < components.size(); ++k) {
        // Labels "A", "B", "A" give {"A", 2}, {"B", 1}: the repeat moves the component index on
        // but keeps the slot's place. Unlabelled Components of one shape share a slot, since their
        // display label is the shape name.
        const std::string& label = components[k].display_label();
        auto it = std::find_if(slots.begin(), slots.end(), [&](const LabelSlot& s) { return s.label == label; });
        if (it != slots.end())
            it->component = k;
        else
            slots.push_back({label, k});
    }
    return slots;
}

// ---- Evaluation with the stored values ------------------------------------------------------

namespace {

// Throws instead of returning null, so callers can use the reference at once. `index` is 1-based
// and serves the message only; 0 leaves the number out.
const LineShape& shape_of(const Component& c, std::size_t index) {
    const LineShape* shape = c.shape();
    if (!shape)
        throw Error(describe_component(c, index) + ": unknown shape name " + in_quotes(c.model_name) +
                    " (known: " + std::string(shape_names_text()) + ").");
    return *shape;
}

// The stored values in registry order, a missing one as 0. Shapes have at most a handful of
// parameters, so a fixed buffer keeps drawing free of allocation.
constexpr std::size_t kMaxParams = 8;

void stored_values(const Component& c, const LineShape& shape, double (&values)[kMaxParams]) {
    // Guards the fixed buffer: without it, a shape with more than 8 parameters would write past
    // its end.
    if (shape.param_count() > kMaxParams)
        throw Error("The shape " + std::string(shape.name) + " has more parameters than drawing supports.");
    for (std::size_t i = 0; i < shape.param_count(); ++i) {
        // Looked up by name because the stored order may differ from the registry's, and the shape
        // reads its values by position.
        const double* v = c.find_param(shape.param_names[i]);
        values[i] = v ? *v : 0.0;
    }
}

void check_length(std::span<const double> x, std::span<double> out) {
    if (out.size() != x.size())
        throw Error("The output has " + std::to_string(out.size()) + " values for " +
                    std::to_string(x.size()) + " x values.");
}

}  // namespace

void evaluate_component(const Component& c, std::span<const double> x, std::span<double> out) {
    check_length(x, out);
    const LineShape& shape = shape_of(c, 0);
    double values[kMaxParams] = {};
    stored_values(c, shape, values);
    shape.eval(x, values, out);
}

std::vector<double> evaluate_component(const Component& c, std::span<const double> x) {
    std::vector<double> out(x.size());
    evaluate_component(c, x, out);
    return out;
}

void evaluate_model(const std::vector<Component>& components, std::span<const double> x,
                    std::span<double> out) {
    check_length(x, out);
    // Look every shape up first, so an unknown name leaves `out` untouched.
    std::vector<const LineShape*> shapes;
    shapes.reserve(components.size());
    // The loop position is 0-based and messages count from 1, hence k + 1.
    for (std::size_t k = 0; k < components.size(); ++k)
        shapes.push_back(&shape_of(components[k], k + 1));
    // Each shape adds to what `out` holds, so it has to start from zero; this also gives the zeros
    // of an empty model.
    std::fill(out.begin(), out.end(), 0.0);
    for (std::size_t k = 0; k < components.size(); ++k) {
        double values[kMaxParams] = {};
        stored_values(components[k], *shapes[k], values);
        shapes[k]->add(x, values, out);
    }
}

std::vector<double> evaluate_model(const std::vector<Component>& components,
                                   std::span<const double> x) {
    std::vector<double> out(x.size());
    evaluate_model(components, x, out);
    return out;
}

// ---- Flat parameter vector ------------------------------------------------------------------

std::size_t flat_param_count(const std::vector<Component>& components) {
    std::size_t p = 0;
    for (std::size_t k = 0; k < components.size(); ++k)
        p += shape_of(components[k], k + 1).param_count();
    return p;
}

std::vector<FlatParam> flat_param_names(const std::vector<Component>& components) {
    std::vector<FlatParam> out;
    for (std::size_t k = 0; k < components.size(); ++k)
        for (std::string_view name : shape_of(components[k], k + 1).param_names)
            out.push_back({k, name});
    return out;
}

std::vector<double> flat_param_values(const std::vector<Component>& components) {
    std::vector<double> out;
    for (std::size_t k = 0; k < components.size(); ++k) {
        const Component& c = components[k];
        // Unlike drawing, the fit gets no silent 0 for a missing value. With registry order a, b
        // and a stored b=2, a=1, the result is 1, 2.
        for (std::string_view name : shape_of(c, k + 1).param_names) {
            const double* v = c.find_param(name);
            if (!v)
                throw Error(describe_component(c, k + 1) + ": no value for the parameter " +
                            in_quotes(name) + ".");
            out.push_back(*v);
        }
    }
    return out;
}

namespace {

// Why a Component has no usable bound pair for `name`: what its record holds there.
std::string missing_bounds_text(const Component& c, std::string_view name) {
    // The raw record tells apart why the typed pair is absent: "bounds" is no object, the entry is
    // there but malformed, or there is no entry at all.
    const Json* raw = raw_member(c, "bounds");
    if (raw && !raw->is_object() && !c.bounds)
        return "\"bounds\" must be an object of parameter names and [lower, upper] pairs.";
    if (raw && raw->is_object() && raw->find(name))
        return "\"bounds\" member " + in_quotes(name) + " must be a pair [lower, upper] of numbers or null.";
    return "no bounds for the parameter " + in_quotes(name) + ".";
}

}  // namespace

std::vector<bool> flat_param_locks(const std::vector<Component>& components) {
    std::vector<bool> out;
    for (std::size_t k = 0; k < components.size(); ++k) {
        const Component& c = components[k];
        // "locks" has no typed field, so it is read straight from `members`. Null stands for no
        // usable object and leaves each parameter of this Component free.
        const Json* locks = nullptr;
        for (const auto& [key, value] : c.members)
            if (key == "locks" && value.is_object()) locks = &value;
        for (std::string_view name : shape_of(c, k + 1).param_names) {
            const Json* lock = locks ? locks->find(name) : nullptr;
            // Only a JSON true fixes a parameter; 1 or "true" leaves it free. One flag is pushed
            // per parameter in either case, which keeps the result aligned with the flat vector.
            out.push_back(lock && lock->is_bool() && lock->as_bool());
        }
    }
    return out;
}

FlatBounds flat_param_bounds(const std::vector<Component>& components) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    FlatBounds out;
    for (std::size_t k = 0; k < components.size(); ++k) {
        const Component& c = components[k];
        for (std::string_view name : shape_of(c, k + 1).param_names) {
            const BoundPair* pair = c.find_bounds(name);
            // A missing pair is an error, while a null side is a valid open one: [0, null] gives 0
            // and +inf.
            if (!pair) throw Error(describe_component(c, k + 1) + ": " + missing_bounds_text(c, name));
            out.lower.push_back(pair->lower.value_or(-inf));
            out.upper.push_back(pair->upper.value_or(inf));
        }
    }
    return out;
}

void set_flat_param_values(std::vector<Component>& components, std::span<const double> values) {
    // Does two jobs before anything is written: it gives the length to check, and it throws for an
    // unknown shape name, so c.shape() in the loop below cannot be null.
    const std::size_t p = flat_param_count(components);
    if (values.size() != p)
        throw Error("The parameter vector has " + std::to_string(values.size()) +
                    " values; the model needs " + std::to_string(p) + ".");
    std::size_t i = 0;
    // One running index over all Components follows the same walk as flat_param_values, so each
    // value returns to where it was read. set_param appends a parameter the record lacked.
    for (Component& c : components)
        for (std::string_view name : c.shape()->param_names) c.set_param(name, values[i++]);
}

}  // namespace varelix
