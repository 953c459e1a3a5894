#pragma once
// `Filtering`: the four smoothing filters, the registry they are found in by name, and the
// re-application of the active filter.
//
// Every filter takes the spectrum's X and Y (equal lengths; only fft_lowpass reads X) and
// returns a new array of Y's length. Window sizes and orders arrive as numbers (an integer or
// a double, as the user typed them) and are truncated toward zero and adjusted by each filter
// as its comment says; nothing is rejected for being large. Failures throw varelix::Error.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/data/spectrum.h"

namespace varelix {

// What a parameter stands for. Both kinds accept an integer or a double: a Count is truncated
// toward zero by the filter (window sizes, polynomial order), a Real is used as it is.
enum class FilterParamKind { Count, Real };

struct FilterParam {
    std::string name;  // also the field label of the Filter Data window ("{name}:")
    FilterParamKind kind;
};

// The active filter is applied through this signature; `params` holds the values in the
// entry's parameter order (already checked).
using FilterFunction = std::vector<double> (*)(std::span<const double> x, std::span<const double> y,
                                               std::span<const double> params);

struct FilterInfo {
    std::string name;                // the function name, stored in the active filter
    std::string title;               // what it does, in words
    std::vector<FilterParam> params; // declaration order
    FilterFunction function;
};

class Filtering {
public:
    // ---- The filters ----------------------------------------------------------------------

    // Savitzky-Golay smoothing, derivative 0, unit sample spacing. wl = trunc(window_length)
    // made odd (an even value is raised by one, also when negative) and at least 3; when
    // wl > n it becomes n (n odd) or n - 1 (n even); po = min(wl - 1, max(0, trunc(polyorder))).
    // Away from the ends each point is the centre value of the degree-po least-squares
    // polynomial through the wl samples around it; the first and last wl // 2 points take the
    // values of one polynomial fitted to the first (last) wl samples. Throws on an empty
    // spectrum, a non-finite window or order, and (rather than run for minutes) when the
    // window times the squared order exceeds about 2e9 operations.
    static std::vector<double> savitzky_golay(std::span<const double> x, std::span<const double> y,
                                              double window_length, double polyorder);

    // Boxcar mean. w = trunc(window_size); w < 1 returns a copy of Y. Y is extended by
    // h = w // 2 copies of its first value in front and of its last value behind, and point i
    // is the mean of extended samples i ... i + w - 1 (for even w: w/2 samples before i and
    // w/2 - 1 after it). A window containing inf gives inf, one containing NaN or both
    // infinities gives NaN. Throws on an empty spectrum when w >= 1, and on a non-finite w.
    static std::vector<double> moving_average(std::span<const double> x, std::span<const double> y,
                                              double window_size);

    // Running median. w = trunc(window_size) made odd; point i is the median of
    // Y[i-h] ... Y[i+h], h = (w-1)/2, where samples beyond either end count as 0 (so a window
    // wider than twice the spectrum gives zeros). w = 1 (and 0) returns Y. NaN ranks above
    // every number. Throws for a negative or non-finite window.
    static std::vector<double> median_filter(std::span<const double> x, std::span<const double> y,
                                             double window_size);

    // Fourier low-pass. n < 2 returns a copy of Y. dx = mean of the consecutive differences of
    // X; bin k of the transform of Y has the frequency k / (n dx) for k <= (n-1)/2, else
    // (k - n) / (n dx), in cycles per X unit; bins with |frequency| > cutoff are cleared and
    // the result is the real part of the inverse transform. So cutoff 0 gives the mean, a
    // negative cutoff zeros, and a falling X the same as a rising one. Throws when X and Y
    // differ in length.
    static std::vector<double> fft_lowpass(std::span<const double> x, std::span<const double> y,
                                           double cutoff);

    // ---- The registry ---------------------------------------------------------------------

    // The four filters in declaration order: savitzky_golay, moving_average, median_filter,
    // fft_lowpass.
    static const std::vector<FilterInfo>& registry();
    // The entry of that name, or nullptr.
    static const FilterInfo* find_filter(std::string_view name);
    // The filter names in alphabetical order, as the Filter Data window lists them.
    static std::vector<std::string> filter_names_sorted();

    // Checks that `params` is an object holding exactly the named filter's parameters, each an
    // integer or a double, and returns the values in parameter order. Throws varelix::Error:
    //   "Unknown filter '{name}'."
    //   "Filter parameters must be given as an object of names and values."
    //   "Missing parameter '{param}' for filter '{name}'."
    //   "Unknown parameter '{param}' for filter '{name}'."
    //   "Parameter '{param}' of filter '{name}' must be a number."
    static std::vector<double> check_params(std::string_view name, const Json& params);

    // Re-applies a filter by name: looks it up, checks the parameters and runs it on X and Y.
    // The filter's own failures pass through unchanged.
    static std::vector<double> apply_filter_by_name(std::string_view name, const Json& params,
                                                    std::span<const double> x,
                                                    std::span<const double> y);
    // The same on a Spectrum: X (with its column form) of the source, the filtered Y.
    static Spectrum apply_filter_by_name(std::string_view name, const Json& params,
                                         const Spectrum& data);

    // ---- Parameter text, as the Filter Data window reads and shows it ---------------------

    // The value of an entry's text (surrounding blanks removed first): a text that contains a
    // point reads as a double ("5.0", ".5", "1.5e3"), any other as an integer ("5", "-3");
    // nullopt when it does not read ("", "abc", "1e-3", "0x10", an integer beyond 64 bits).
    // Underscores between digits are accepted, as Python's int() and float() accept them.
    static std::optional<Json> parse_param_text(std::string_view text);
    // A stored value as the entry shows it again: an integer without a point, a double in the
    // shortest form with a digit after the point (11.0, 1e-05).
    static std::string param_text(const Json& value);
};

}  // namespace varelix
