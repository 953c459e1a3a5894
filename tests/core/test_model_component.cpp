// The Component record, evaluation with stored values, the flat parameter vector and the
// composite model evaluated on it.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.h"
#include "core/base/json.h"
#include "core/model/component.h"
#include "core/model/composite.h"
#include "core/processing/processing.h"

namespace varelix {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Values are given in the registry order of the shape's parameters, and every bound is present
// with both sides open. Tests that need a missing value, bound or label remove it afterwards.
Component make(const std::string& shape, const std::string& label, std::vector<double> values) {
    std::vector<BoundPair> bounds(values.size(), BoundPair{std::nullopt, std::nullopt});
    return Component::make(shape, label, values, bounds);
}

// Evaluates one shape by itself as the reference for the sums. The lookup result is dereferenced
// at once, so the name must be a registered one.
std::vector<double> shape_values(const std::string& shape, const std::vector<double>& x,
                                 const std::vector<double>& params) {
    return evaluate_shape(*find_shape(shape), x, params);
}

const std::vector<double> kX = {-2.0, 0.0, 0.5, 3.0, 10.0, 250.0};

TEST(ModelComposite, ReadsTheFlatVectorInModelAndRegistryOrder) {
    // Gaussian then Linear: the vector is intensity, center, fwhm, slope, intercept. The
    // Components' own stored values must play no part.
    const std::vector<Component> model = {make("Gaussian", "g", {99, 99, 99}),
                                          make("Linear", "l", {99, 99})};
    const std::vector<double> p = {2.0, 0.5, 3.0, 0.25, -1.0};
    const std::vector<double> y = Processing::composite_func(kX, p, model);
    const std::vector<double> g = shape_values("Gaussian", kX, {2.0, 0.5, 3.0});
    ASSERT_EQ(y.size(), kX.size());
    // The comparison is exact, so the expected value is built in the same steps. The parentheses
    // make the Linear term one summand, because adding slope part and intercept to g[i] one after
    // the other could round differently.
    for (std::size_t i = 0; i < kX.size(); ++i) EXPECT_EQ(y[i], g[i] + (0.25 * kX[i] - 1.0));
}

TEST(ModelComposite, SumsEveryShapeInModelOrder) {
    std::vector<Component> model;
    std::vector<double> p;
    std::vector<double> expected(kX.size(), 0.0);
    // One row per registered shape, in registry order, since the loop takes params[k] for
    // model_dict()[k]. A new shape needs a row at the same position with as many values as it has
    // parameters.
    const std::vector<std::vector<double>> params = {
        {10, 0, 2}, {5, 1, 3}, {7, 0.5, 1, 0.8}, {4, 2, 2, 0.01}, {1, 0, 4, 0.3}, {0.1, 2}, {3, 1, 0.5, 0.2}};
    for (std::size_t k = 0; k < model_dict().size(); ++k) {
        const std::string name(model_dict()[k].name);
        model.push_back(make(name, name, params[k]));
        p.insert(p.end(), params[k].begin(), params[k].end());
        const std::vector<double> term = shape_values(name, kX, params[k]);
        // Terms are added up in model order because floating-point sums depend on the order, and
        // the check below allows no deviation.
        for (std::size_t i = 0; i < kX.size(); ++i) expected[i] += term[i];
    }
    // The buffer starts at 42 to show that the function overwrites what it is given and does not
    // add to it.
    std::vector<double> out(kX.size(), 42.0);
    Processing::composite_func(kX, p, model, out);
    for (std::size_t i = 0; i < kX.size(); ++i) EXPECT_EQ(out[i], expected[i]) << i;

    const CompositeModel compiled(model);
    EXPECT_EQ(compiled.param_count(), p.size());
    // The term must find its own values in the full vector: Gaussian and Lorentzian take 3 each,
    // so Voigt starts at index 6 and uses 6 to 9. The buffer still holds the sum from above, which
    // has to be replaced by this term alone.
    compiled.evaluate_term(2, kX, p, out);
    EXPECT_EQ(out, shape_values("Voigt", kX, params[2]));
}

TEST(ModelComposite, EmptyModelGivesZerosAndBadCallsThrow) {
    std::vector<double> out(kX.size(), 5.0);
    // With no Components there is nothing to add, yet the old 5.0 values must be cleared to zero.
    Processing::composite_func(kX, {}, {}, out);
    EXPECT_EQ(out, std::vector<double>(kX.size(), 0.0));
    EXPECT_EQ(Processing::composite_func(std::vector<double>{}, {}, {}).size(), 0u);

    const std::vector<Component> model = {make("Lorentzian", "L", {1, 0, 2})};
    // Two values for a shape with three parameters. A vector of the wrong length is refused, not
    // padded.
    const std::vector<double> short_p = {1.0, 0.0};
    EXPECT_THROW(Processing::composite_func(kX, short_p, model), Error);
    // The output has room for 2 values while kX has 6 points.
    std::vector<double> small(2);
    EXPECT_THROW(Processing::composite_func(kX, std::vector<double>{1, 0, 2}, model, small), Error);

    std::vector<Component> unknown = model;
    unknown[0].model_name = "Gauss";
    try {
        Processing::composite_func(kX, std::vector<double>{1, 0, 2}, unknown);
        FAIL();
    } catch (const Error& e) {
        // Messages count Components from 1 and quote the label, so index 0 with the label L is
        // reported as Component 1 ("L").
        EXPECT_NE(std::string(e.what()).find("Component 1 (\"L\"): unknown shape name \"Gauss\""),
                  std::string::npos)
            << e.what();
    }
}

TEST(ModelStoredValues, MissingParameterCountsAsZero) {
    Component c = make("Sigmoid", "s", {4.0, 1.0, 0.5, 2.0});
    // The erased entry is the fourth, so the expected values end in 0.0 where 2.0 was stored.
    c.params.erase(c.params.begin() + 3);  // no "baseline"
    // Put in front, the extra entry shifts all the others by one place. Reading by position would
    // take 1e9 as the first value.
    c.params.insert(c.params.begin(), {"unused", 1e9});  // names the shape lacks are ignored
    const std::vector<double> y = evaluate_component(c, kX);
    EXPECT_EQ(y, shape_values("Sigmoid", kX, {4.0, 1.0, 0.5, 0.0}));

    // Stored order does not matter: values are taken by name in registry order.
    Component r;
    r.model_name = "Linear";
    r.params = {{"intercept", 3.0}, {"slope", 2.0}};
    const std::vector<Component> model = {c, r};
    const std::vector<double> sum = evaluate_model(model, kX);
    // The first term reuses y, so the missing baseline must count as zero in the whole model too.
    for (std::size_t i = 0; i < kX.size(); ++i) EXPECT_EQ(sum[i], y[i] + (2.0 * kX[i] + 3.0));
    EXPECT_EQ(evaluate_model({}, kX), std::vector<double>(kX.size(), 0.0));
}

TEST(ModelFlatVector, LayoutValuesBoundsAndWriteBack) {
    std::vector<Component> model = {make("Voigt", "v", {1, 2, 3, 4}), make("Linear", "", {5, 6})};
    // Giving one side leaves the other open, so sigma has a lower limit of 0 and no upper limit.
    model[0].set_bounds("sigma", {0.0, std::nullopt});
    model[1].set_bounds("slope", {-1.0, 1.0});

    EXPECT_EQ(flat_param_count(model), 6u);
    const std::vector<FlatParam> names = flat_param_names(model);
    ASSERT_EQ(names.size(), 6u);
    const char* expect_names[] = {"intensity", "center", "sigma", "gamma", "slope", "intercept"};
    // Each flat entry carries the index of its Component. Entry 4 is the slope of Component 1, the
    // first value after the four of the Voigt.
    const std::size_t expect_comp[] = {0, 0, 0, 0, 1, 1};
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(names[i].name, expect_names[i]);
        EXPECT_EQ(names[i].component, expect_comp[i]);
    }
    EXPECT_EQ(flat_param_values(model), (std::vector<double>{1, 2, 3, 4, 5, 6}));
    const FlatBounds b = flat_param_bounds(model);
    // An open side has no value in the record, but the flat form needs numbers, so it becomes
    // minus infinity below and plus infinity above.
    EXPECT_EQ(b.lower, (std::vector<double>{-kInf, -kInf, 0.0, -kInf, -1.0, -kInf}));
    EXPECT_EQ(b.upper, (std::vector<double>{kInf, kInf, kInf, kInf, 1.0, kInf}));

    set_flat_param_values(model, std::vector<double>{10, 20, 30, 40, 50, 60});
    EXPECT_EQ(flat_param_values(model), (std::vector<double>{10, 20, 30, 40, 50, 60}));
    EXPECT_EQ(model[0].label, "v");
    // Writing values back leaves labels and bounds alone, so the limit set above is still there.
    EXPECT_EQ(model[1].find_bounds("slope")->upper, 1.0);
    EXPECT_THROW(set_flat_param_values(model, std::vector<double>{1, 2}), Error);
    // The refused call must not have written part of its values: the first one is still 10, not 1.
    EXPECT_EQ(flat_param_values(model)[0], 10.0);
}

TEST(ModelFlatVector, MissingValueOrBoundsIsReportedByName) {
    std::vector<Component> model = {make("Gaussian", "first", {1, 2, 3}),
                                    make("Lorentzian", "Peak B", {1, 2, 3})};
    // Takes away fwhm, the third parameter, in the second Component. The first one stays complete,
    // so the message has to point past it.
    model[1].params.erase(model[1].params.begin() + 2);
    try {
        flat_param_values(model);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Component 2 (\"Peak B\"): no value for the parameter \"fwhm\".");
    }
    // Without any bounds, the first parameter in registry order is the one named. Component 1
    // passes because its open bounds are present, which is different from having none.
    model[1].bounds.reset();
    try {
        flat_param_bounds(model);
        FAIL();
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), "Component 2 (\"Peak B\"): no bounds for the parameter \"intensity\".");
    }
}

TEST(ModelLabelSlots, OneSlotPerLabelAtTheFirstPlaceFilledByTheLast) {
    struct Slot {
        std::string label;
        std::size_t component;
        // The defaulted comparison lets EXPECT_EQ compare whole vectors of slots.
        bool operator==(const Slot&) const = default;
    };
    // A label of nullopt stands for a Component without one (its shape name counts).
    const struct {
        std::vector<std::optional<std::string>> labels;
        std::vector<Slot> slots;
    } cases[] = {
        {{}, {}},
        {{"A", "B"}, {{"A", 0}, {"B", 1}}},
        {{"A", "B", "A"}, {{"A", 2}, {"B", 1}}},
        {{"A", "A", "B", "A", "B"}, {{"A", 3}, {"B", 4}}},
        {{std::nullopt, "Gaussian", std::nullopt, "g"}, {{"Gaussian", 2}, {"g", 3}}},
        {{"", "x", ""}, {{"", 2}, {"x", 1}}},
    };
    // In the case A, A, B, A, B the label A is first seen at 0 and last at 3, and B is last seen
    // at 4, so the slots are A with 3 and then B with 4. Order comes from the first use and
    // content from the last.
    for (const auto& c : cases) {
        std::vector<Component> model;
        for (const auto& label : c.labels) {
            model.push_back(make("Gaussian", label.value_or(""), {1, 2, 3}));
            // make takes a string, so an absent label has to be removed afterwards. An empty label
            // is something else: it keeps a slot of its own and does not fall back to the shape
            // name.
            if (!label) model.back().label.reset();
        }
        std::vector<Slot> got;
        for (const LabelSlot& s : label_slots(model)) got.push_back({s.label, s.component});
        EXPECT_EQ(got, c.slots) << "case with " << c.labels.size() << " labels, first slot "
                                << (c.slots.empty() ? "" : c.slots[0].label);
    }
}

TEST(ModelComponentJson, KeepsUnknownMembersAndOrder) {
    const Json in = parse_json(R"({"label": "p", "locks": {"fwhm": true}, "model_name": "Gaussian",
        "params": {"fwhm": 3, "intensity": 1.5}, "note": [1, "x"]})");
    Component c = component_from_json(in, 1);
    EXPECT_EQ(c.model_name, "Gaussian");
    EXPECT_EQ(c.label, "p");
    // Absent bounds stay absent, and writing the record back below does not add the member.
    EXPECT_FALSE(c.bounds.has_value());
    ASSERT_EQ(c.params.size(), 2u);
    EXPECT_EQ(c.params[0].first, "fwhm");
    EXPECT_EQ(c.params[0].second, 3.0);

    // A new name goes to the end of the parameters, while a name already there is replaced in its
    // place.
    c.set_param("center", 7.0);
    c.set_param("fwhm", 4.0);
    const Json out = component_to_json(c);
    const Json::Object& m = out.as_object();
    std::vector<std::string> keys;
    for (const auto& kv : m) keys.push_back(kv.first);
    EXPECT_EQ(keys, (std::vector<std::string>{"label", "locks", "model_name", "params", "note"}));
    EXPECT_EQ(*out.find("locks"), *in.find("locks"));
    EXPECT_EQ(*out.find("note"), *in.find("note"));
    const Json& params = *out.find("params");
    // The file had the integer 3. Parameters are held as doubles, so the value is written as one.
    EXPECT_TRUE(params.find("fwhm")->is_double());
    EXPECT_EQ(params.find("fwhm")->as_double(), 4.0);
    EXPECT_EQ(params.as_object().back().first, "center");

    // A Component made by the program has exactly the four members, in their order.
    Component made = make("Linear", "bg", {1, 2});
    made.set_bounds("slope", {std::nullopt, 3.0});
    const Json j = component_to_json(made);
    std::vector<std::string> made_keys;
    for (const auto& kv : j.as_object()) made_keys.push_back(kv.first);
    EXPECT_EQ(made_keys, (std::vector<std::string>{"model_name", "label", "params", "bounds"}));
    const Json& slope = *j.find("bounds")->find("slope");
    // An open side is written as null, and reading it gives an open side again, not zero or
    // infinity.
    EXPECT_TRUE(slope.as_array()[0].is_null());
    EXPECT_EQ(slope.as_array()[1].as_double(), 3.0);
    EXPECT_EQ(component_from_json(j, 1).find_bounds("slope")->lower, std::nullopt);
}

}  // namespace
}  // namespace varelix
