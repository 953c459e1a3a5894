#pragma once
// The results of the last Optimize Model beside the plot (a dock, not a box): every parameter
// with its value and standard error ("fixed" for a held one), each peak's height, area and
// FWHM, the statistics and the warnings of core/fit/fit_warnings.h.
#include <vector>

#include <QDockWidget>

#include "core/fit/model_fit.h"
#include "core/model/component.h"

class QLabel;
class QTableWidget;

namespace varelix {

class FitResultsPanel : public QDockWidget {
    Q_OBJECT
public:
    explicit FitResultsPanel(QWidget* parent = nullptr);

    // `fitted`: the model with the fitted values; `fit`: the outcome of that fit.
    void show_fit(const std::vector<Component>& fitted, const ModelFitOutcome& fit);

    QTableWidget* parameters() const { return parameters_; }  // Parameter, Value, Std. error
    QTableWidget* peaks() const { return peaks_; }             // Peak, Height, Area, FWHM
    QTableWidget* statistics() const { return statistics_; }   // Statistic, Value
    QLabel* warnings() const { return warnings_; }             // one line per warning, or empty

private:
    QTableWidget* parameters_ = nullptr;
    QTableWidget* peaks_ = nullptr;
    QTableWidget* statistics_ = nullptr;
    QLabel* warnings_ = nullptr;
};

}  // namespace varelix
