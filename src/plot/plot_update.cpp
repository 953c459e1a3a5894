#include "core/base/error.h"
#include "plot/plotting.h"

namespace varelix {

void Plotting::update_plot(Figure*, const Spectrum&, const std::string&, const std::vector<Component>&,
                           const Spectrum*, const Spectrum*, const std::string&, bool, const Spectrum*)
{
    throw Error("The spectrum drawing with a model is not available yet.");
}

}  // namespace varelix
