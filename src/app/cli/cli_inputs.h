#pragma once
// What several varelix-cli commands read the same way: a filter of the registry with its
// --param values, options and their values, and the Qt application that figures need.
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/data/spectrum.h"
#include "core/model/component.h"
#include "core/processing/baseline.h"
#include "core/processing/batch.h"
#include "core/processing/filtering.h"

class QApplication;

namespace varelix {
class Figure;
}

namespace varelix::cli {

// The figure size of every image the commands draw unless told otherwise (varelix-cli plot's
// default), in inches.
inline constexpr double kFigureWidthInches = 6.0;
inline constexpr double kFigureHeightInches = 4.0;

// A wrong call found while reading the arguments; the command prints it with its usage and
// exits with kExitUsage.
struct UsageProblem {
    std::string problem;
};

// The registry entry `name`; throws UsageProblem "Unknown filter '...'. Available: ..." .
const FilterInfo& filter_by_name(const std::string& name);

// The --param values (key, text as given) for `info`, in the filter's parameter order, each
// typed as the Filter Data window types its entry ("5" an integer, "5.0" a double, "1e-3"
// refused). Throws UsageProblem for an unknown, repeated, missing or unreadable parameter,
// with the window's messages where it has them.
Json typed_filter_params(const FilterInfo& info, const std::vector<std::pair<std::string, std::string>>& given);

// The --param values of a baseline method or of spike removal: each KEY=VALUE read as a double
// (exponent forms allowed: lam=1e5). When `method_key` is given, that key names the method
// instead (`method` is set from it). Throws UsageProblem for a value that is not a number and
// for a key given twice.
struct CorrectionCall {
    std::optional<std::string> method;
    CorrectionValues values;
};
CorrectionCall correction_params(const std::vector<std::pair<std::string, std::string>>& given,
                                 const char* method_key = nullptr);

// When args[i] is `option` ("--out FILE" or "--out=FILE"): stores its value, moves i onto the
// last argument it used and returns true. Throws UsageProblem when the value is missing.
bool take_option(const std::vector<std::string>& args, std::size_t& i, const std::string& option,
                 std::optional<std::string>& value);

// An option that takes a value, and where the value goes.
using ValueOption = std::pair<const char*, std::optional<std::string>*>;

// Reads a call of OPTION VALUE pairs around one FILE: "--" ends the options, "--help" or "-h"
// stops the reading and returns true, each of `options` stores its value, `extra` (when given)
// may take args[i] itself and returns whether it did, any other argument starting with '-' is an
// unknown option, and what is left is FILE. Throws UsageProblem for a wrong call.
bool read_options_and_file(const std::vector<std::string>& args, std::initializer_list<ValueOption> options,
                           std::optional<std::string>& file,
                           const std::function<bool(std::size_t& i)>& extra = {});

// "skipped {file}: {reason}" and a line end, the reason's own line breaks turned into blanks
// so that each skipped file takes one line.
std::string skip_line(const BatchSkip& skip);

// An `extra` for read_options_and_file that takes each "--param KEY=VALUE" (split_param) into
// `params`, in the order given.
std::function<bool(std::size_t& i)> param_taker(const std::vector<std::string>& args,
                                                std::vector<std::pair<std::string, std::string>>& params);

// A finite number given to `option`; throws UsageProblem otherwise.
double finite_number(const std::string& option, const std::string& text);

// "KEY=VALUE" -> (KEY, VALUE); throws UsageProblem when there is no '=' or no key.
std::pair<std::string, std::string> split_param(const std::string& text);

// The QApplication that figures are drawn in, for the lifetime of the object; create it before
// the first Figure and let it outlive every Figure. Unless QT_QPA_PLATFORM is set it runs on the
// offscreen platform (outside Windows), so images come out the same with or without a display
// and no window ever opens. An application that exists already is used as it is.
class FigureSession {
public:
    FigureSession();
    ~FigureSession();
    FigureSession(const FigureSession&) = delete;
    FigureSession& operator=(const FigureSession&) = delete;

private:
    int argc_ = 1;
    char arg0_[12] = "varelix-cli";
    char* argv_[2] = {arg0_, nullptr};
    std::unique_ptr<QApplication> app_;
};

// The image forms a figure is saved in, by the path's extension (any case): .png, .pdf, .svg.
bool is_figure_path(const std::string& path);

// The main window's figure for a workspace: Plotting::update_plot (reading plot_config.json)
// into a width x height inch figure with the model drawn, saved by the path's extension (PNG
// at `dpi`, cropped tight). Opens a FigureSession when none is open. Throws varelix::Error.
struct FigureInputs {
    const Spectrum* display = nullptr;  // required
    std::string filename;
    const std::vector<Component>* components = nullptr;  // nullptr: no model
    const Spectrum* filtered = nullptr;
    const Spectrum* compare = nullptr;
    std::string compare_filename;
};
void save_main_figure(const std::string& path, double dpi, double width_inches, double height_inches,
                      const FigureInputs& inputs);

// save_main_figure for image after image (batch runs): one session and one figure of the given
// size serve every save.
class MainFigureWriter {
public:
    MainFigureWriter(double width_inches, double height_inches);
    ~MainFigureWriter();
    MainFigureWriter(const MainFigureWriter&) = delete;
    MainFigureWriter& operator=(const MainFigureWriter&) = delete;

    // Draws `inputs` and saves the figure at `path` as save_main_figure does. Throws varelix::Error.
    void save(const std::string& path, double dpi, const FigureInputs& inputs);
    // Draws `inputs` and enlarges the figure from its size, up to `max_inches` a side, until
    // every legend fits inside its plot area; the figure keeps the size reached. Returns whether
    // they fit. Throws varelix::Error.
    bool grow_to_fit_legend(const FigureInputs& inputs, double max_inches);
    // Draws `inputs` and tells whether every legend fits inside its plot area at the figure's
    // size. Throws varelix::Error.
    bool legend_fits(const FigureInputs& inputs);
    // Figure::set_fast_png: PNG images written quickly, a little larger.
    void set_fast_png(bool fast);

private:
    void draw(const FigureInputs& inputs);

    FigureSession session_;
    std::unique_ptr<Figure> fig_;
};

}  // namespace varelix::cli
