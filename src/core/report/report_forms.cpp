/*
 * Builds the fit report as one string in text, JSON or CSV. format_report picks the form from the
 * path and calls one builder, and each builder first calls report_params, which checks the model
 * and pairs its parameters with their standard errors in flat order. The text and JSON builders
 * then walk that flat list once, in step with the Components, whereas the CSV builder lays it out
 * as one wide row. All three take the names of the statistics by position from
 * fit_statistic_names, so that order is shared between them.
 */
#include "core/report/report_forms.h"

#include <cctype>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/base/numbers.h"
#include "core/base/platform.h"
#include "core/report/table_writers.h"

namespace varelix {
namespace {

// One parameter of the report: the Component it belongs to, its name, its stored value and
// its standard error.
struct ReportParam {
    // Index into the components vector, counted from 0; error messages add 1 to it.
    std::size_t component;
    // A view, not a copy: the text behind it must outlive the temporary list from
    // flat_param_names, which is gone once report_params returns.
    std::string_view name;
    double value;
    double error;
};

// Pairs every parameter of the model with its standard error by flat position, checking
// everything the forms need before a single byte is built.
std::vector<ReportParam> report_params(const std::vector<Component>& components,
                                       std::span<const double> uncertainties) {
    const std::size_t p = flat_param_count(components);  // throws for an unknown shape
    // This check keeps the indexing of `uncertainties` in the loop below within range.
    if (p > uncertainties.size())
        throw Error("The model has " + std::to_string(p) + " parameters, but the last fit gave " +
                    std::to_string(uncertainties.size()) +
                    " standard errors. Optimize the model again before saving the report.");
    std::vector<ReportParam> out;
    out.reserve(p);
    for (const FlatParam& fp : flat_param_names(components)) {
        const Component& c = components[fp.component];
        const double* value = c.find_param(fp.name);
        if (!value)
            throw Error(describe_component(c, fp.component + 1) + " has no value for \"" +
                        std::string(fp.name) + "\".");
        // out.size() is read before the element is added, so it equals the flat position: the
        // third parameter takes uncertainties[2]. Skipping a parameter in this loop would shift
        // every later error onto the wrong one.
        out.push_back({fp.component, fp.name, *value, uncertainties[out.size()]});
    }
    return out;
}

std::string lower_ascii(std::string s) {
    // Works byte by byte; the cast keeps UTF-8 bytes above 127 from reaching std::tolower as
    // negative values, which is undefined.
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

bool ends_with(std::string_view s, std::string_view tail) {
    // The length is compared first because the sizes are unsigned: for a shorter `s` the
    // subtraction would wrap and substr would throw.
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}


// "[[a, b], [c, d]]" with every entry in shortest form, as a list of lists prints.
std::string matrix_text(const CovarianceMatrix& m) {
    // A matrix without rows gives "[]".
    std::string out = "[";
    for (std::size_t i = 0; i < m.size(); ++i) {
        if (i) out += ", ";
        out += "[";
        for (std::size_t j = 0; j < m[i].size(); ++j) {
            if (j) out += ", ";
            out += num::shortest(m[i][j]);
        }
        out += "]";
    }
    return out + "]";
}

}  // namespace

ReportForm report_form_for(const std::filesystem::path& path) {
    // The whole path is compared, not its extension, so a file named just ".txt" counts as text
    // although path::extension() is empty for it.
    const std::string name = lower_ascii(path_to_utf8(path));
    if (ends_with(name, ".txt")) return ReportForm::Text;
    if (ends_with(name, ".json")) return ReportForm::Json;
    return ReportForm::Csv;
}

std::string format_text_report(const std::vector<Component>& components,
                               std::span<const double> uncertainties, const FitStatistic& statistics,
                               const std::string& line_end) {
    const std::vector<ReportParam> params = report_params(components, uncertainties);
    const std::string& nl = line_end;
    std::string out = nl + "=== Component Parameters ===" + nl;
    // `k` is not reset per Component. It relies on the list being grouped in Component order: with
    // 3 and 2 parameters, the first Component takes entries 0 to 2 and the second 3 and 4. A
    // Component without parameters gets its heading only.
    std::size_t k = 0;
    for (std::size_t ci = 0; ci < components.size(); ++ci) {
        const Component& c = components[ci];
        out += nl + "[" + c.display_label() + " (" + c.model_name + ")]" + nl;
        for (; k < params.size() && params[k].component == ci; ++k)
            out += "  " + std::string(params[k].name) + ": " + num::fixed(params[k].value, 4) +
                   " ± " + num::fixed(params[k].error, 4) + nl;
    }
    out += "=== Fit Statistics ===" + nl;

    const auto names = fit_statistic_names();
    // The order must match the first five entries of fit_statistic_names, since value and name are
    // joined by index alone.
    const double scalars[] = {statistics.r2, statistics.adjusted_r2, statistics.rmse, statistics.aic,
                              statistics.bic};
    for (std::size_t i = 0; i < 5; ++i)
        out += std::string(names[i]) + ": " + num::general(scalars[i], 6) + nl;
    const CovarianceMatrix* matrices[] = {&statistics.covariance, &statistics.correlation};
    // The matrix names follow the five scalars, so the covariance is names[5] and the correlation
    // names[6].
    for (std::size_t i = 0; i < 2; ++i) {
        out += nl + std::string(names[5 + i]) + " matrix:" + nl;
        for (const auto& row : *matrices[i]) {
            out += "  ";
            for (std::size_t j = 0; j < row.size(); ++j)
                out += (j ? "  " : "") + num::general(row[j], 4);
            out += nl;
        }
    }
    return out;
}

std::string format_json_report(const std::vector<Component>& components,
                               std::span<const double> uncertainties, const FitStatistic& statistics,
                               const std::string& line_end) {
    const std::vector<ReportParam> params = report_params(components, uncertainties);
    Json list = Json::array();
    std::size_t k = 0;
    for (std::size_t ci = 0; ci < components.size(); ++ci) {
        const Component& c = components[ci];
        // Both objects get the same keys, so a reader can look up a parameter's error under the
        // parameter's own name. They are created anew for each Component because they are moved
        // into its entry below.
        Json values = Json::object(), errors = Json::object();
        for (; k < params.size() && params[k].component == ci; ++k) {
            values.set(params[k].name, params[k].value);
            errors.set(params[k].name, params[k].error);
        }
        Json entry = Json::object();
        entry.set("label", c.display_label());
        entry.set("model_name", c.model_name);
        entry.set("params", std::move(values));
        entry.set("uncertainties", std::move(errors));
        list.push_back(std::move(entry));
    }
    Json report = Json::object();
    report.set("components", std::move(list));
    report.set("statistics", fit_statistic_to_json(statistics));
    JsonWriteOptions options;
    options.indent = 2;
    options.ensure_ascii = true;
    options.line_end = line_end;
    return write_json(report, options);
}

std::string format_csv_report(const std::vector<Component>& components,
                              std::span<const double> uncertainties, const FitStatistic& statistics) {
    const std::vector<ReportParam> params = report_params(components, uncertainties);
    const std::string nl = "\r\n";

    std::string header = "Component,Model";
    for (const ReportParam& rp : params) {
        const std::string base = components[rp.component].display_label() + "_" + std::string(rp.name);
        // The suffix is joined before quoting, so the quotes enclose the whole name. A label "a,b"
        // with parameter "x" gives the fields "a,b_x" and "a,b_x_err", each in quotes.
        header += "," + csv_field(base) + "," + csv_field(base + "_err");
    }
    // The first two fields name the first Component only, however many there are.
    std::string values;
    // The stored label is used here, not display_label as in the header, so a Component without a
    // label leaves the field empty. With no Components the lone comma still makes two empty
    // fields, matching "Component,Model".
    if (!components.empty())
        values = csv_field(components.front().label.value_or("")) + "," +
                 csv_field(components.front().model_name);
    else
        values = ",";
    for (const ReportParam& rp : params)
        values += "," + num::shortest(rp.value) + "," + num::shortest(rp.error);

    // The empty line separates the one-row parameter table from the name and value pairs that
    // follow, which have a different number of columns.
    std::string out = header + nl + values + nl + nl;
    const auto names = fit_statistic_names();
    const double scalars[] = {statistics.r2, statistics.adjusted_r2, statistics.rmse, statistics.aic,
                              statistics.bic};
    for (std::size_t i = 0; i < 5; ++i)
        out += csv_field(names[i]) + "," + num::shortest(scalars[i]) + nl;
    // A matrix with several entries holds commas, so csv_field quotes it into a single field; a
    // one-entry matrix such as "[[0.5]]" stays unquoted.
    out += csv_field(names[5]) + "," + csv_field(matrix_text(statistics.covariance)) + nl;
    out += csv_field(names[6]) + "," + csv_field(matrix_text(statistics.correlation)) + nl;
    return out;
}

std::string format_report(const std::filesystem::path& path, const std::vector<Component>& components,
                          std::span<const double> uncertainties, const FitStatistic& statistics) {
    switch (report_form_for(path)) {
        case ReportForm::Text: return format_text_report(components, uncertainties, statistics, kLineEnd);
        case ReportForm::Json: return format_json_report(components, uncertainties, statistics, kLineEnd);
        case ReportForm::Csv: break;
    }
    // Reached for ReportForm::Csv; this builder takes no line end because its own is fixed.
    return format_csv_report(components, uncertainties, statistics);
}

}  // namespace varelix
