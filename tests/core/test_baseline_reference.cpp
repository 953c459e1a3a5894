// Baselines and spike removal against tools/reference/baseline_reference.py (Debian's numpy and
// scipy implementing the published formulas, scipy.sparse spsolve for the smoothers) on two
// spectra cut from real measurements (tests/data/baseline, SOURCES.md).
//
// Tolerance: 1e-6 of the spectrum's largest |Y| (up to about 1e5 counts). The smoothers' systems
// are solved by different factorisations (banded LDL' here, SuperLU there), whose rounding
// differs at lam = 1e7 by far less than that.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/processing/baseline.h"
#include "core/processing/despike.h"
#include "support/core/test_support.h"

using namespace varelix;

namespace {

Spectrum read_fixture(const std::string& name) {
    std::ifstream in(varelix::test::data_file("baseline/" + name));
    Spectrum s;
    double a = 0, b = 0;
    while (in >> a >> b) {
        s.x.values.push_back(a);
        s.y.values.push_back(b);
    }
    return s;
}

TEST(BaselineReference, MatchesNumpyScipyOnRealSpectra) {
    const Json cases = read_json_file(varelix::test::data_file("baseline/reference.json"));
    ASSERT_GE(cases.size(), 20u);
    for (const Json& c : cases.as_array()) {
        const std::string file = c.find("file")->as_string();
        const std::string method = c.find("method")->as_string();
        const Spectrum data = read_fixture(file);
        CorrectionValues values;
        for (const auto& [k, v] : c.find("params")->as_object()) values[k] = v.as_double();
        const std::vector<double> got = method == "despike" ? Despike::apply(values, data).y.values
                                                            : Baseline::compute(method, values, data.x.values, data.y.values);
        const auto& expected = c.find("expected")->as_array();
        ASSERT_EQ(got.size(), expected.size()) << file << " " << method;
        double scale = 0;
        for (double v : data.y.values) scale = std::max(scale, std::fabs(v));
        double worst = 0;
        std::size_t at = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const double e = std::fabs(got[i] - expected[i].as_double());
            if (!(e <= worst)) {
                worst = e;
                at = i;
            }
        }
        EXPECT_LE(worst, 1e-6 * scale) << file << " " << method << " " << write_json_compact(*c.find("params"))
                                       << " worst at point " << at;
    }
}

}  // namespace
