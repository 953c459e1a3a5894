#pragma once
// The "Baseline" and "Remove spikes" windows: a method (for spikes the one test), its
// parameters with their defaults, a live preview over the displayed spectrum, Apply and Cancel.
// The window computes only the preview; Apply hands the method and the values to the main
// window, which runs the workspace transition and closes the window when it was taken.
// The batch commands ask their parameters through the same window (Purpose::Batch): "Continue"
// in place of Apply, and the preview only while a spectrum is displayed; without one the
// problem line still says which value is out of range.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "core/data/spectrum.h"
#include "core/processing/baseline.h"

class QComboBox;
class QCustomPlot;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;

namespace varelix {

class CorrectionWindow : public QDialog {
    Q_OBJECT
public:
    enum class Kind { Baseline, Spikes };
    // Apply: titles "Baseline" and "Remove spikes", button "Apply". Batch: titles "Batch
    // Baseline Subtraction" and "Batch Remove Spikes", button "Continue".
    enum class Purpose { Apply, Batch };
    // Returns true when the correction was taken (the window then closes).
    using ApplyCallback = std::function<bool(const std::string& method, const CorrectionValues& values)>;

    // `spectrum`: what the preview shows; without one there is no preview.
    CorrectionWindow(QWidget* master, Kind kind, std::optional<Spectrum> spectrum, ApplyCallback apply_callback,
                     Purpose purpose = Purpose::Apply);

    QComboBox* method_combo() const { return combo_; }
    // The parameter entries of the chosen method, in parameter order (object name = parameter).
    const std::vector<QLineEdit*>& param_entries() const { return entries_; }
    // Hidden when there is no spectrum to preview.
    QCustomPlot* preview_plot() const { return plot_; }
    // Empty while the preview shows; else why it cannot (a bad value, the method's failure).
    QString preview_problem() const;
    QPushButton* apply_button() const { return apply_; }  // "Apply" or "Continue"
    QPushButton* cancel_button() const { return cancel_; }
    // The chosen method's name (baseline) or "despike".
    std::string chosen_method() const;

    // The values typed, or the message about the first that does not read as a number.
    struct Reading {
        CorrectionValues values;
        std::optional<std::string> problem;
    };
    Reading read_values() const;

    // Recomputes the preview from the current fields.
    void _update_preview();
    // "Apply": with readable values, calls the callback and closes when it took them; else the
    // error box of the window's title.
    void _on_apply();

private:
    void _create_widgets();
    void _build_param_rows();
    const std::vector<CorrectionParam>& _params() const;

    Kind kind_;
    Purpose purpose_;
    std::optional<Spectrum> spectrum_;
    ApplyCallback apply_callback_;
    QComboBox* combo_ = nullptr;
    QFormLayout* params_layout_ = nullptr;
    std::vector<QLineEdit*> entries_;
    QCustomPlot* plot_ = nullptr;
    QLabel* problem_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace varelix
