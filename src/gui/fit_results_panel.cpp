/*
 * Builds a dock with a warnings label above three read-only tables and refills them from one fit
 * outcome. The constructor creates the widgets once; show_fit then empties the tables and writes
 * the rows anew through add_row, so nothing of an earlier fit remains. Numbers pass through one
 * formatter on their way into the cells.
 */
#include "gui/fit_results_panel.h"

#include <string>

#include <QHeaderView>
#include <QLabel>
#include <QStringList>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/base/numbers.h"
#include "core/fit/fit_warnings.h"
#include "core/fit/peak_measures.h"

namespace varelix {

namespace {

QString text(const std::string& s) { return QString::fromStdString(s); }
QString number(double v) { return text(num::shortest(v)); }

QTableWidget* make_table(QWidget* parent, const QStringList& headings, const char* name) {
    auto* t = new QTableWidget(0, static_cast<int>(headings.size()), parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(headings);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    return t;
}

// The row count before the insertion is the index of the new row. The table takes ownership of the
// items.
void add_row(QTableWidget* t, const QStringList& cells) {
    const int row = t->rowCount();
    t->insertRow(row);
    for (int c = 0; c < cells.size(); ++c) t->setItem(row, c, new QTableWidgetItem(cells[c]));
}

}  // namespace

FitResultsPanel::FitResultsPanel(QWidget* parent) : QDockWidget(QStringLiteral("Fit Results"), parent) {
    setObjectName(QStringLiteral("fit_results"));
    auto* body = new QWidget(this);
    auto* column = new QVBoxLayout(body);
    warnings_ = new QLabel(body);
    warnings_->setObjectName(QStringLiteral("warnings"));
    warnings_->setWordWrap(true);
    warnings_->setStyleSheet(QStringLiteral("color: #b35900;"));
    parameters_ = make_table(body, {"Parameter", "Value", "Std. error"}, "parameters");
    peaks_ = make_table(body, {"Peak", "Height", "Area", "FWHM"}, "peaks");
    statistics_ = make_table(body, {"Statistic", "Value"}, "statistics");
    column->addWidget(warnings_);
    column->addWidget(parameters_, 3);
    column->addWidget(peaks_, 1);
    column->addWidget(statistics_, 1);
    setWidget(body);
}

void FitResultsPanel::show_fit(const std::vector<Component>& fitted, const ModelFitOutcome& fit) {
    for (QTableWidget* t : {parameters_, peaks_, statistics_}) t->setRowCount(0);
    const std::vector<std::string> labels = flat_param_labels(fitted);
    // Values and labels are paired by position, so both must run in the same flat order over the
    // components; the loop ends with the shorter list.
    for (std::size_t i = 0; i < fit.popt.size() && i < labels.size(); ++i) {
        const bool fixed = i < fit.fixed.size() && fit.fixed[i];
        // A flag missing from a short `fixed` list counts as free. The error is read only for a
        // free parameter, and at() throws std::out_of_range if there is none at that position.
        add_row(parameters_, {text(labels[i]), number(fit.popt[i]),
                              fixed ? QStringLiteral("fixed")
                                    : QStringLiteral("± ") + number(fit.errors.at(i))});
    }
    // A component without peak measures gets no row, so this table can be shorter than the model.
    for (const Component& c : fitted)
        if (const std::optional<PeakMeasures> m = peak_measures(c))
            add_row(peaks_, {text(c.display_label()), number(m->height), number(m->area), number(m->fwhm)});
    const FitStatistic& s = fit.statistic;
    const std::pair<const char*, double> rows[] = {
        {"R²", s.r2}, {"Adjusted R²", s.adjusted_r2}, {"RMSE", s.rmse}, {"AIC", s.aic}, {"BIC", s.bic}};
    for (const auto& [name, value] : rows) add_row(statistics_, {QString::fromUtf8(name), number(value)});

    QStringList lines;
    for (const std::string& w : fit_warnings(fitted, fit)) lines << text(w);
    warnings_->setText(lines.join(QLatin1Char('\n')));
    // A hidden label takes no room in the layout, which leaves the space to the tables.
    warnings_->setVisible(!lines.isEmpty());
}

}  // namespace varelix
