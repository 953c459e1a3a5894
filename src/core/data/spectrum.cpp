/*
 * Cuts a spectrum by testing each row, so X need not be sorted; a NaN X fails the test and is
 * dropped.
 */
#include "core/data/spectrum.h"

namespace varelix {

Spectrum cut_to_range(const Spectrum& s, double xmin, double xmax) {
    Spectrum out;
    // Whole numbers stay whole in a subset.
    out.x.is_integer = s.x.is_integer;
    out.y.is_integer = s.y.is_integer;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const double xv = s.x.values[i];
        if (xv >= xmin && xv <= xmax) {
            out.x.values.push_back(xv);
            out.y.values.push_back(s.y.values[i]);
        }
    }
    return out;
}

}  // namespace varelix
