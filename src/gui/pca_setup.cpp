/*
 * Builds the PCA dialog and does its two jobs, the analysis and the reconstruction, directly in
 * the button slots. A slot reads the widgets and makes one blocking call into the analysis core.
 * During an analysis the core reports back through a callback that maps its phases onto one
 * progress bar and passes the bar's cancel state to the run through a shared flag. A
 * std::exception thrown by either call ends in an error box and does not escape into Qt's event
 * loop.
 */
#include "gui/pca_setup.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include "core/analysis/pca.h"
#include "core/base/files.h"
#include "core/io/loading.h"
#include "gui/dialogs.h"
#include "plot/pca_plots.h"

namespace varelix {

namespace {

QString qstr(const std::string& s) { return QString::fromStdString(s); }

constexpr int kProgressSteps = 1000;

// A widget inside a box with extra room above and below, at one side of its cell.
QWidget* padded(QWidget* parent, QWidget* w, int above, int below, Qt::Alignment align) {
    // Adding `w` to the layout makes it a child of the box, so it is deleted with the box even
    // though the caller created it on the dialog. An empty `align` lets the widget fill the cell,
    // which the separator line needs to span the dialog.
    auto* box = new QWidget(parent);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, above, 0, below);
    v->addWidget(w, 0, align);
    return box;
}

void set_width_chars(QWidget* w, int chars) {
    // The width is measured in digits of the widget's own font, plus 12 pixels for frame and
    // margins. With digits 7 pixels wide, 40 characters give 40 * 7 + 12 = 292 pixels.
    w->setMinimumWidth(w->fontMetrics().horizontalAdvance(QLatin1Char('0')) * chars + 12);
}

// The wait cursor while a run blocks the window.
struct BusyCursor {
    // Qt keeps override cursors on a stack, so each set needs exactly one restore. Tying the pair
    // to a scope keeps it balanced when the run throws.
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

}  // namespace

PCA_Setup::PCA_Setup(QWidget* master) : QDialog(master) {
    setObjectName(QStringLiteral("PCA_Setup"));
    setWindowTitle(QStringLiteral("PCA \u2013 Analysis & Reconstruction"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::ApplicationModal);
    // The order matters: the combo box must exist before it is filled, and layout() is null until
    // the grid has been created.
    _create_widgets();
    _fill_profiles();
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

QStringList PCA_Setup::profile_names() {
    try {
        QStringList out;
        for (const std::string& n : Loading::sorted_profile_names(Loading::get_loader_profiles())) out << qstr(n);
        return out;
    } catch (const std::exception&) {
        // Used only when reading throws. A profile list that is read but empty is returned empty,
        // and _fill_profiles then selects nothing.
        return {QStringLiteral("Horiba"), QStringLiteral("Witec"), QStringLiteral("Default"), QStringLiteral("User")};
    }
}

void PCA_Setup::_create_widgets() {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(8, 6, 8, 6);
    grid->setHorizontalSpacing(16);
    grid->setVerticalSpacing(12);
    for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);

    // Makes a button wired to a member function. The slot pointer is captured by value because the
    // click comes long after this lambda has gone out of scope.
    auto button = [this](const QString& text, void (PCA_Setup::*slot)()) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(text);
        // In a QDialog, push buttons are auto-default unless told otherwise, and Enter in a text
        // field would then click one of them. Turning this off keeps Enter from starting a run or
        // opening a folder dialog.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        return b;
    };

    grid->addWidget(new QLabel(QStringLiteral("Data type:"), this), 0, 0);
    profile_ = new QComboBox(this);
    profile_->setEditable(false);
    grid->addWidget(profile_, 0, 1, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("Input folder:"), this), 1, 0);
    input_ = new QLineEdit(this);
    set_width_chars(input_, 40);
    grid->addWidget(input_, 1, 1);
    input_browse_ = button(QStringLiteral("Browse\u2026"), &PCA_Setup::_on_browse_input);
    grid->addWidget(input_browse_, 1, 2);

    grid->addWidget(new QLabel(QStringLiteral("Output folder:"), this), 2, 0);
    output_ = new QLineEdit(this);
    set_width_chars(output_, 40);
    grid->addWidget(output_, 2, 1);
    output_browse_ = button(QStringLiteral("Browse\u2026"), &PCA_Setup::_on_browse_output);
    grid->addWidget(output_browse_, 2, 2);

    grid->addWidget(new QLabel(QStringLiteral("# Components:"), this), 3, 0);
    components_ = new QSpinBox(this);
    // The lower bound of 1 also keeps the later cast to std::size_t from ever seeing a negative
    // number.
    components_->setRange(1, 500);
    components_->setValue(10);
    set_width_chars(components_, 8);
    grid->addWidget(components_, 3, 1, Qt::AlignLeft);

    scaling_ = new QCheckBox(QStringLiteral("Scaling"), this);
    grid->addWidget(scaling_, 4, 0);
    run_ = button(QStringLiteral("Run PCA"), &PCA_Setup::_on_run_pca);
    grid->addWidget(padded(this, run_, 5, 10, Qt::AlignRight), 4, 2);

    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    grid->addWidget(padded(this, line, 10, 10, {}), 5, 0, 1, 3);

    grid->addWidget(new QLabel(QStringLiteral("Reconstruction PCs (e.g. 1,2,4):"), this), 6, 0);
    pcs_ = new QLineEdit(QStringLiteral("1,2,3"), this);
    set_width_chars(pcs_, 20);
    grid->addWidget(pcs_, 6, 1);

    add_mean_ = new QCheckBox(QStringLiteral("Full reconstruction (add mean)"), this);
    add_mean_->setChecked(true);
    grid->addWidget(padded(this, add_mean_, 5, 0, Qt::AlignLeft), 7, 0, 1, 2);
    reconstruct_ = button(QStringLiteral("Reconstruct"), &PCA_Setup::_on_reconstruct);
    grid->addWidget(reconstruct_, 7, 2, Qt::AlignRight);
}

void PCA_Setup::_fill_profiles() {
    const QStringList names = profile_names();
    profile_->addItems(names);
    const int at = names.indexOf(QStringLiteral("Horiba"));
    // Prefers "Horiba", otherwise takes the first name. Index -1 means no selection, which
    // _on_run_pca meets as an empty profile name and refuses.
    profile_->setCurrentIndex(at >= 0 ? at : (names.isEmpty() ? -1 : 0));
}

void PCA_Setup::_on_browse_input() {
    const QString d = ask_folder(FolderKind::Spectra, QStringLiteral("Select input folder"));
    // An empty answer means no folder was chosen, so the text already in the field is kept.
    if (!d.isEmpty()) input_->setText(d);
}

void PCA_Setup::_on_browse_output() {
    const QString d = ask_folder(FolderKind::Outputs, QStringLiteral("Select output folder"));
    if (!d.isEmpty()) output_->setText(d);
}

void PCA_Setup::_on_run_pca() {
    const QString in = input_->text().trimmed();
    QString out = output_->text().trimmed();
    // Without an output folder the results go next to the input. Only the input folder is checked
    // for existence here.
    if (out.isEmpty()) out = in;
    if (in.isEmpty() || !QFileInfo(in).isDir()) {
        dialogs().error(QStringLiteral("Error"), QStringLiteral("Invalid input folder."));
        return;
    }
    const QString profile = profile_->currentText().trimmed();
    if (profile.isEmpty()) {
        dialogs().error(QStringLiteral("Error"), QStringLiteral("No loader profile selected."));
        return;
    }
    // One bar over the whole run: reading to 40 %, the decomposition to 50 %, the images and
    // files the rest. Cancel takes effect before the next file or image.
    std::atomic<bool> cancel{false};
    std::unique_ptr<ProgressHandle> bar =
        dialogs().progress(QStringLiteral("PCA"), QStringLiteral("Reading spectra"), kProgressSteps, true);
    PcaRunOptions options;
    // The run receives plain pointers to `cancel` and `images` and a callback that refers to
    // locals of this method. All of them must stay alive until run_pca_calculation returns.
    options.cancel = &cancel;
    options.progress = [&](const PcaProgress& p) {
        // A phase that reports a total of 0 counts as complete, which also avoids dividing by
        // zero.
        const double part = p.total ? static_cast<double>(p.done) / static_cast<double>(p.total) : 1.0;
        QString label = qstr(p.label);
        double at = 0.0;
        if (p.phase == PcaProgress::Phase::Reading) {
            // With 5 of 10 files read, part is 0.5 and `at` is 0.2, so the bar stands at 200 of
            // 1000.
            at = 0.4 * part;
            // `done` counts finished items, so the one in progress is done + 1. The minimum keeps
            // the last report at "(10/10)" where it would otherwise read "(11/10)".
            label += QStringLiteral(" (%1/%2)").arg(std::min(p.done + 1, p.total)).arg(p.total);
        } else if (p.phase == PcaProgress::Phase::Decomposing) {
            at = 0.4 + 0.1 * part;
        } else {
            // Halfway through this last phase `at` is 0.75, or 750 steps.
            at = 0.5 + 0.5 * part;
            label += QStringLiteral(" (%1/%2)").arg(std::min(p.done + 1, p.total)).arg(p.total);
        }
        bar->set_label(label);
        bar->set_value(static_cast<int>(at * kProgressSteps));
        // The bar is asked only when the run reports progress. The flag is set and never cleared,
        // so a cancel cannot be undone by a later report.
        if (bar->cancelled()) cancel = true;
    };
    try {
        BusyCursor busy;
        PcaImageWriter images;
        options.figures = &images;
        const auto done = run_pca_calculation(pca_profile_loader(profile.toStdString()), utf8_to_path(in.toStdString()),
                                              utf8_to_path(out.toStdString()),
                                              static_cast<std::size_t>(components_->value()), scaling_->isChecked(),
                                              options);
        bar->finish();
        dialogs().info(QStringLiteral("Done"), qstr(pca_done_message(done)));
    } catch (const std::exception& e) {
        // Unwinding has already restored the normal cursor here. The bar is finished before the
        // box opens, as on the success path.
        bar->finish();
        dialogs().error(QStringLiteral("PCA error"), qstr(e.what()));
    }
}

void PCA_Setup::_on_reconstruct() {
    // The component list is not checked here. It goes on as text, and an exception raised over it
    // is shown by the handler below.
    const QString pcs = pcs_->text().trimmed();
    const QString save_dir = ask_folder(FolderKind::Outputs, QStringLiteral("Select folder for reconstructed spectra"));
    if (save_dir.isEmpty()) return;
    try {
        BusyCursor busy;
        // The output field as typed: no fallback to the input folder here.
        const std::size_t used = run_reconstruction(pcs.toStdString(), utf8_to_path(save_dir.toStdString()),
                                                    utf8_to_path(output_->text().toStdString()), false,
                                                    add_mean_->isChecked());
        dialogs().info(QStringLiteral("Reconstruction"),
                       qstr(reconstruction_done_message(pcs.toStdString(), utf8_to_path(save_dir.toStdString()), used)));
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Reconstruction error"), qstr(e.what()));
    }
}

PCA_Setup* open_pca_window(QWidget* master) {
    auto* w = new PCA_Setup(master);
    // show() returns at once, unlike exec(), so the caller goes on running while the modality set
    // in the constructor blocks the other windows. The returned pointer is valid only until the
    // window is closed and deleted.
    w->show();
    w->raise();
    w->activateWindow();
    return w;
}

}  // namespace varelix
