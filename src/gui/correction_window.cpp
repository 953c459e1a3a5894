/*
 * Runs a parameter form whose fields are rebuilt for the chosen method and whose preview follows
 * each edit. A change of method goes through _build_param_rows() and then _update_preview(); a
 * change of text goes straight to _update_preview(). Both the preview and _on_apply() get their
 * numbers from read_values(), which finds the fields through entries_. The preview catches what
 * the correction throws and shows it in the problem line, while applying leaves the decision to
 * the callback.
 */
#include "gui/correction_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcustomplot.h>

#include "core/base/numbers.h"
#include "core/processing/despike.h"
#include "gui/dialogs.h"

namespace varelix {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

QVector<double> qvec(const std::vector<double>& v) { return QVector<double>(v.begin(), v.end()); }

}  // namespace

CorrectionWindow::CorrectionWindow(QWidget* master, Kind kind, std::optional<Spectrum> spectrum,
                                   ApplyCallback apply_callback, Purpose purpose)
    : QDialog(master),
      kind_(kind),
      purpose_(purpose),
      spectrum_(std::move(spectrum)),
      apply_callback_(std::move(apply_callback)) {
    const bool batch = purpose_ == Purpose::Batch;
    const QString title = kind_ == Kind::Baseline
                              ? (batch ? QStringLiteral("Batch Baseline Subtraction") : QStringLiteral("Baseline"))
                              : (batch ? QStringLiteral("Batch Remove Spikes") : QStringLiteral("Remove spikes"));
    setWindowTitle(title);
    setObjectName(title);
    setModal(true);
    resize(640, 480);
    // The order matters: the rows need the combo box and the form layout made by the first call,
    // and the preview reads the fields made by the second.
    _create_widgets();
    _build_param_rows();
    _update_preview();
}

// Falls back to the first baseline method's parameters when no method has the chosen name. The
// result is a reference, so nothing is copied for the caller.
const std::vector<CorrectionParam>& CorrectionWindow::_params() const {
    if (kind_ == Kind::Spikes) return Despike::params();
    const BaselineMethod* m = Baseline::find_method(chosen_method());
    return m ? m->params : Baseline::methods().front().params;
}

std::string CorrectionWindow::chosen_method() const {
    if (kind_ == Kind::Spikes) return "despike";
    return combo_->currentData().toString().toStdString();
}

void CorrectionWindow::_create_widgets() {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* fields = new QVBoxLayout;

    auto* method_row = new QHBoxLayout;
    method_row->addWidget(new QLabel(QStringLiteral("Method:"), this));
    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("method"));
    if (kind_ == Kind::Baseline) {
        // The title is what the user sees; the name travels as item data, and chosen_method()
        // returns that.
        for (const BaselineMethod& m : Baseline::methods()) combo_->addItem(qstr(m.title), qstr(m.name));
    } else {
        combo_->addItem(QStringLiteral("Modified z-score of the first differences"), QStringLiteral("despike"));
    }
    method_row->addWidget(combo_, 1);
    fields->addLayout(method_row);

    params_layout_ = new QFormLayout;
    fields->addLayout(params_layout_);
    fields->addStretch(1);
    top->addLayout(fields, 1);
    layout->addLayout(top);

    plot_ = new QCustomPlot(this);
    plot_->setObjectName(QStringLiteral("preview"));
    plot_->setMinimumHeight(260);
    plot_->addGraph();
    plot_->graph(0)->setName(QStringLiteral("Spectrum"));
    plot_->graph(0)->setPen(QPen(QColor(0x1f, 0x77, 0xb4)));
    plot_->addGraph();
    plot_->graph(1)->setName(kind_ == Kind::Baseline ? QStringLiteral("Baseline") : QStringLiteral("Without spikes"));
    plot_->graph(1)->setPen(QPen(QColor(0xd6, 0x27, 0x28), 1.5));
    plot_->legend->setVisible(true);
    plot_->setVisible(spectrum_.has_value());
    layout->addWidget(plot_, 1);

    problem_ = new QLabel(this);
    problem_->setObjectName(QStringLiteral("problem"));
    problem_->setStyleSheet(QStringLiteral("color: #d62728"));
    problem_->setWordWrap(true);
    layout->addWidget(problem_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    apply_ = new QPushButton(purpose_ == Purpose::Batch ? QStringLiteral("Continue") : QStringLiteral("Apply"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Push buttons in a QDialog are auto-default unless told otherwise, so Enter in a parameter
    // field would press one of them.
    apply_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    buttons->addWidget(apply_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    // Connected after the combo box is filled: adding the first item moves the current index from
    // -1 to 0, which would otherwise already rebuild the rows.
    connect(combo_, &QComboBox::currentIndexChanged, this, [this] {
        _build_param_rows();
        _update_preview();
    });
    connect(apply_, &QPushButton::clicked, this, &CorrectionWindow::_on_apply);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
}

// Replaces the fields with those of the chosen method, set to their defaults, so values typed for
// the previous method are lost. removeRow() deletes the row's widgets, which leaves the pointers
// in entries_ dangling until the clear() that follows. The preview is not recomputed here; callers
// do that once the rows are complete.
void CorrectionWindow::_build_param_rows() {
    while (params_layout_->rowCount() > 0) params_layout_->removeRow(0);
    entries_.clear();
    for (const CorrectionParam& p : _params()) {
        auto* entry = new QLineEdit(qstr(num::general(p.default_value, 12)), this);
        // read_values() uses this object name as the key of the value, so it must stay the
        // parameter's name.
        entry->setObjectName(qstr(p.name));
        entry->setToolTip(qstr(p.help));
        params_layout_->addRow(qstr(p.name + ":"), entry);
        entries_.push_back(entry);
        connect(entry, &QLineEdit::textChanged, this, &CorrectionWindow::_update_preview);
    }
}

// Reads the fields in parameter order and stops at the first bad one, so values is incomplete
// whenever problem is set. Text is trimmed first: " 5 " reads as 5, and a field of blanks gets the
// "Please enter" message rather than "Invalid number".
CorrectionWindow::Reading CorrectionWindow::read_values() const {
    Reading r;
    for (QLineEdit* e : entries_) {
        const std::string name = e->objectName().toStdString();
        const std::string text = e->text().trimmed().toStdString();
        const auto v = num::parse_double(text);
        if (!v) {
            r.problem = text.empty() ? "Please enter a value for '" + name + "'."
                                     : "Invalid number for '" + name + "': " + text;
            return r;
        }
        r.values[name] = *v;
    }
    return r;
}

QString CorrectionWindow::preview_problem() const { return problem_->text(); }

void CorrectionWindow::_update_preview() {
    const Reading r = read_values();
    std::vector<double> second;
    std::string problem = r.problem.value_or("");
    if (problem.empty()) {
        try {
            if (!spectrum_) {
                // Nothing to preview: the checks that need no spectrum still speak.
                if (kind_ == Kind::Baseline) Baseline::check(chosen_method(), r.values);
                else Despike::check(r.values);
            } else {
                second = kind_ == Kind::Baseline
                             ? Baseline::compute(chosen_method(), r.values, spectrum_->x.values, spectrum_->y.values)
                             : Despike::apply(r.values, *spectrum_).y.values;
            }
        } catch (const std::exception& e) {
            // An out-of-range value or a failed computation is normal while the user is typing, so
            // it becomes text in the window instead of an exception leaving a Qt slot.
            problem = e.what();
        }
    }
    problem_->setText(qstr(problem));
    if (!spectrum_) return;
    plot_->graph(0)->setData(qvec(spectrum_->x.values), qvec(spectrum_->y.values));
    // The result is drawn against the input's x values, so it must hold one value per input point.
    // On a problem the curve is cleared, or the previous result would stand beside the message.
    if (problem.empty()) plot_->graph(1)->setData(qvec(spectrum_->x.values), qvec(second));
    else plot_->graph(1)->data()->clear();
    plot_->rescaleAxes();
    // A queued replot waits for the event loop, so several requests made before then are drawn
    // once.
    plot_->replot(QCustomPlot::rpQueuedReplot);
}

// Stops only for text that does not read as a number; range checks are not made here, so the
// callback can receive a value the preview has complained about. When the callback is empty or
// returns false, the window stays open with its fields unchanged.
void CorrectionWindow::_on_apply() {
    const Reading r = read_values();
    if (r.problem) {
        dialogs().error(windowTitle(), qstr(*r.problem));
        return;
    }
    if (apply_callback_ && apply_callback_(chosen_method(), r.values)) accept();
}

}  // namespace varelix
