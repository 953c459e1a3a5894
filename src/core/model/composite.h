#pragma once
// The composite model prepared for repeated evaluation on flat parameter vectors: the shape of
// each Component is looked up once, so an evaluation is a plain walk over the terms with no
// allocation. Processing::composite_func is this, built on each call.
#include <cstddef>
#include <span>
#include <vector>

#include "core/model/component.h"
#include "core/model/line_shapes.h"

namespace varelix {

class CompositeModel {
public:
    // Throws varelix::Error naming the Component when a shape name is unknown.
    explicit CompositeModel(const std::vector<Component>& components);

    // Length of the flat parameter vector.
    std::size_t param_count() const { return param_count_; }
    std::size_t term_count() const { return terms_.size(); }

    // out = sum over the terms of shape_k(x; all_params[offset_k .. offset_k + n_k)), zeros when
    // there is no term. `out` must have the length of x and must not share storage with x.
    // Throws varelix::Error when all_params does not have param_count() values or out has the
    // wrong length.
    void evaluate(std::span<const double> x, std::span<const double> all_params,
                  std::span<double> out) const;

    // One term alone (term = 0-based position in the model): out = shape_k(x; its slice).
    void evaluate_term(std::size_t term, std::span<const double> x,
                       std::span<const double> all_params, std::span<double> out) const;

    // For a term whose shape has a unit form (LineShape::unit): writes its profile u, the
    // term's value being its first parameter times u bit for bit, and returns true; false (out
    // untouched) when the term has no such form at these values. Throws as evaluate_term.
    bool evaluate_term_unit(std::size_t term, std::span<const double> x,
                            std::span<const double> all_params, std::span<double> out) const;
    // Whether the term's shape has a unit form, and the flat index of its first parameter.
    bool term_has_unit(std::size_t term) const { return terms_.at(term).shape->unit != nullptr; }
    std::size_t term_offset(std::size_t term) const { return terms_.at(term).offset; }

private:
    struct Term {
        const LineShape* shape;
        std::size_t offset;
    };
    std::vector<Term> terms_;
    std::size_t param_count_ = 0;
};

}  // namespace varelix
