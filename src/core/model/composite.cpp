/*
 * Evaluates a whole model, or one of its terms, from a flat parameter vector. The constructor
 * resolves each shape once and notes where its slice of the vector begins; the evaluating methods
 * check sizes and then hand each shape a pointer to its slice. Parameter values come solely from
 * the vector passed in, never from the Components, so a model has to be rebuilt when shapes are
 * changed, added or reordered, but not when values change.
 */
#include "core/model/composite.h"

#include <algorithm>
#include <string>

#include "core/base/error.h"
#include "core/processing/processing.h"

namespace varelix {

CompositeModel::CompositeModel(const std::vector<Component>& components) {
    terms_.reserve(components.size());
    for (std::size_t k = 0; k < components.size(); ++k) {
        const LineShape* shape = components[k].shape();
        if (!shape)
            throw Error(describe_component(components[k], k + 1) + ": unknown shape name \"" +
                        components[k].model_name + "\" (known: " + std::string(shape_names_text()) +
                        ").");
        // The count so far is the offset of this term, so it is stored before it grows. Shapes
        // with 3 and 4 parameters get offsets 0 and 3, and param_count_ ends at 7.
        terms_.push_back({shape, param_count_});
        param_count_ += shape->param_count();
    }
}

namespace {
void check_sizes(std::size_t want_params, std::span<const double> x,
                 std::span<const double> all_params, std::span<double> out) {
    // The shapes get a bare pointer without a length, so this is the only check that their slices
    // lie inside the vector.
    if (all_params.size() != want_params)
        throw Error("The parameter vector has " + std::to_string(all_params.size()) +
                    " values; the model needs " + std::to_string(want_params) + ".");
    if (out.size() != x.size())
        throw Error("The output has " + std::to_string(out.size()) + " values for " +
                    std::to_string(x.size()) + " x values.");
}
}  // namespace

void CompositeModel::evaluate(std::span<const double> x, std::span<const double> all_params,
                              std::span<double> out) const {
    check_sizes(param_count_, x, all_params, out);
    // Without terms there is no front() to write the output, so the zeros are set here.
    if (terms_.empty()) {
        std::fill(out.begin(), out.end(), 0.0);
        return;
    }
    // The first term writes, the others add: one pass fewer than zero-filling first.
    terms_.front().shape->eval(x, all_params.data() + terms_.front().offset, out);
    for (std::size_t k = 1; k < terms_.size(); ++k)
        terms_[k].shape->add(x, all_params.data() + terms_[k].offset, out);
}

void CompositeModel::evaluate_term(std::size_t term, std::span<const double> x,
                                   std::span<const double> all_params, std::span<double> out) const {
    // The full vector is expected even for a single term, because the offset counts from its
    // start.
    check_sizes(param_count_, x, all_params, out);
    if (term >= terms_.size())
        throw Error("The model has no term " + std::to_string(term + 1) + ".");
    terms_[term].shape->eval(x, all_params.data() + terms_[term].offset, out);
}

bool CompositeModel::evaluate_term_unit(std::size_t term, std::span<const double> x,
                                        std::span<const double> all_params,
                                        std::span<double> out) const {
    check_sizes(param_count_, x, all_params, out);
    if (term >= terms_.size())
        throw Error("The model has no term " + std::to_string(term + 1) + ".");
    const Term& t = terms_[term];
    // A shape without a unit form stops at the null test, before `out` is touched; otherwise the
    // unit function itself decides whether it applies at these values.
    return t.shape->unit && t.shape->unit(x, all_params.data() + t.offset, out);
}

void Processing::composite_func(std::span<const double> x, std::span<const double> all_params,
                                const std::vector<Component>& components, std::span<double> out) {
    // The shapes are looked up anew on each call; repeated evaluation is cheaper with one
    // CompositeModel kept by the caller.
    CompositeModel(components).evaluate(x, all_params, out);
}

std::vector<double> Processing::composite_func(std::span<const double> x,
                                               std::span<const double> all_params,
                                               const std::vector<Component>& components) {
    std::vector<double> out(x.size());
    composite_func(x, all_params, components, out);
    return out;
}

}  // namespace varelix
