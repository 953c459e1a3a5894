#include "app/cli/cli_inputs.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>

#include <QApplication>
#include <QFileInfo>
#include <QString>

#include "core/base/error.h"
#include "core/base/numbers.h"
#include "core/base/files.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/plotting.h"

namespace varelix::cli {

const FilterInfo& filter_by_name(const std::string& name) {
    if (const FilterInfo* info = Filtering::find_filter(name)) return *info;
    std::string names;
    for (const std::string& n : Filtering::filter_names_sorted()) names += (names.empty() ? "" : ", ") + n;
    throw UsageProblem{"Unknown filter '" + name + "'. Available: " + names};
}

bool take_option(const std::vector<std::string>& args, std::size_t& i, const std::string& option,
                 std::optional<std::string>& value) {
    const std::string& a = args[i];
    if (a == option) {
        if (i + 1 >= args.size()) throw UsageProblem{option + " needs a value"};
        value = args[++i];
        return true;
    }
    if (a.size() > option.size() && a.compare(0, option.size(), option) == 0 && a[option.size()] == '=') {
        value = a.substr(option.size() + 1);
        return true;
    }
    return false;
}

bool read_options_and_file(const std::vector<std::string>& args, std::initializer_list<ValueOption> options,
                           std::optional<std::string>& file, const std::function<bool(std::size_t& i)>& extra) {
    bool options_done = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (!options_done && a == "--") {
            options_done = true;
            continue;
        }
        if (!options_done && (a == "--help" || a == "-h")) return true;
        if (!options_done) {
            if (extra && extra(i)) continue;
            bool taken = false;
            for (auto [name, slot] : options) {
                if (take_option(args, i, name, *slot)) {
                    taken = true;
                    break;
                }
            }
            if (taken) continue;
            // A negative number is the value of an option, never an option itself.
            if (a.size() > 1 && a[0] == '-') throw UsageProblem{"unknown option '" + a + "'"};
        }
        if (file) throw UsageProblem{"only one FILE can be given"};
        file = a;
    }
    return false;
}

double finite_number(const std::string& option, const std::string& text) {
    const std::optional<double> v = num::parse_double(text);
    if (!v || !std::isfinite(*v)) throw UsageProblem{option + " needs a finite number, got '" + text + "'"};
    return *v;
}

std::function<bool(std::size_t& i)> param_taker(const std::vector<std::string>& args,
                                                std::vector<std::pair<std::string, std::string>>& params) {
    return [&args, &params](std::size_t& i) {
        std::optional<std::string> param;
        if (!take_option(args, i, "--param", param)) return false;
        params.push_back(split_param(*param));
        return true;
    };
}

std::string skip_line(const BatchSkip& skip) {
    std::string reason = skip.reason;
    for (char& ch : reason)
        if (ch == '\n' || ch == '\r') ch = ' ';
    return "skipped " + skip.file_name + ": " + reason + "\n";
}

std::pair<std::string, std::string> split_param(const std::string& text) {
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos || eq == 0) throw UsageProblem{"--param needs KEY=VALUE, got '" + text + "'"};
    return {text.substr(0, eq), text.substr(eq + 1)};
}

CorrectionCall correction_params(const std::vector<std::pair<std::string, std::string>>& given,
                                 const char* method_key) {
    CorrectionCall out;
    for (const auto& [key, text] : given) {
        if (method_key && key == method_key) {
            if (out.method) throw UsageProblem{"parameter '" + key + "' is given twice"};
            out.method = text;
            continue;
        }
        const auto v = num::parse_double(text);
        if (!v) throw UsageProblem{"invalid number for parameter '" + key + "': '" + text + "'"};
        if (out.values.count(key)) throw UsageProblem{"parameter '" + key + "' is given twice"};
        out.values[key] = *v;
    }
    return out;
}

Json typed_filter_params(const FilterInfo& info, const std::vector<std::pair<std::string, std::string>>& given) {
    for (std::size_t i = 0; i < given.size(); ++i) {
        const std::string& key = given[i].first;
        bool known = false;
        for (const FilterParam& p : info.params) known = known || p.name == key;
        if (!known) throw UsageProblem{"Unknown parameter '" + key + "' for filter '" + info.name + "'."};
        for (std::size_t j = 0; j < i; ++j) {
            if (given[j].first == key) throw UsageProblem{"parameter '" + key + "' is given twice"};
        }
    }
    Json params = Json::object();
    for (const FilterParam& p : info.params) {
        const std::string* text = nullptr;
        for (const auto& [key, value] : given) {
            if (key == p.name) text = &value;
        }
        const std::optional<Json> value = text ? Filtering::parse_param_text(*text) : std::nullopt;
        if (!text || (!value && text->find_first_not_of(" \t\r\n\v\f") == std::string::npos)) {
            throw UsageProblem{"Please enter a value for '" + p.name + "'."};
        }
        if (!value) throw UsageProblem{"Invalid number for '" + p.name + "': " + *text};
        params.set(p.name, *value);
    }
    return params;
}

namespace {

// Qt's own notes about the session (a missing runtime folder, an unsupported window feature of
// the offscreen platform) say nothing about the command's work, so only its errors reach stderr.
void qt_messages_to_stderr(QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::cerr << text.toStdString() << "\n";
}

}  // namespace

FigureSession::FigureSession() {
    if (QCoreApplication::instance()) return;
    qInstallMessageHandler(qt_messages_to_stderr);
#ifndef _WIN32
    // A headless tool gains nothing from a display: offscreen rendering never opens a window,
    // cannot fail on an unreachable display, and does not depend on the screen's font dpi.
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (!platform || !*platform) setenv("QT_QPA_PLATFORM", "offscreen", 1);
#endif
    app_ = std::make_unique<QApplication>(argc_, argv_);
}

FigureSession::~FigureSession() = default;

bool is_figure_path(const std::string& path) {
    const QString ext = QFileInfo(QString::fromStdString(path)).suffix().toLower();
    return ext == QLatin1String("png") || ext == QLatin1String("pdf") || ext == QLatin1String("svg");
}

void save_main_figure(const std::string& path, double dpi, double width_inches, double height_inches,
                      const FigureInputs& inputs) {
    MainFigureWriter(width_inches, height_inches).save(path, dpi, inputs);
}

MainFigureWriter::MainFigureWriter(double width_inches, double height_inches) {
    Plotting::set_config_paths();
    fig_ = std::make_unique<Figure>();
    fig_->set_size_inches(width_inches, height_inches);
}

void MainFigureWriter::set_fast_png(bool fast) { fig_->set_fast_png(fast); }

MainFigureWriter::~MainFigureWriter() = default;

void MainFigureWriter::draw(const FigureInputs& inputs) {
    if (!inputs.display) throw Error("There is no spectrum to draw.");
    static const std::vector<Component> no_model;
    Plotting::update_plot(fig_.get(), *inputs.display, inputs.filename,
                          inputs.components ? *inputs.components : no_model, inputs.filtered, inputs.compare,
                          inputs.compare_filename, true, nullptr);
}

void MainFigureWriter::save(const std::string& path, double dpi, const FigureInputs& inputs) {
    draw(inputs);
    fig_->save(QString::fromStdString(path), dpi);
}

bool MainFigureWriter::grow_to_fit_legend(const FigureInputs& inputs, double max_inches) {
    // The estimate overstates what is missing, so a few rounds settle it; each draws anew
    // because the legend's place and the panels' spacing follow the figure's size.
    for (int round = 0; round < 8; ++round) {
        draw(inputs);
        const QSizeF grow = legend_growth_inches(fig_.get());
        if (grow.width() <= 0 && grow.height() <= 0) return true;
        const QSizeF now = fig_->size_inches();
        // Tenths of an inch, at least one, keep the sizes plain.
        const auto step = [](double need) { return need > 0 ? std::max(0.1, std::ceil(need * 10.0) / 10.0) : 0.0; };
        const double w = std::min(max_inches, now.width() + step(grow.width()));
        const double h = std::min(max_inches, now.height() + step(grow.height()));
        if (w <= now.width() && h <= now.height()) return false;
        fig_->set_size_inches(w, h);
    }
    return legend_fits(inputs);
}

bool MainFigureWriter::legend_fits(const FigureInputs& inputs) {
    draw(inputs);
    const QSizeF grow = legend_growth_inches(fig_.get());
    return grow.width() <= 0 && grow.height() <= 0;
}

}  // namespace varelix::cli
