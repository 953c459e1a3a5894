// The main window's result export: the figure as an image, the report of the last fit, the
// displayed spectrum and the data workbook. None of these commands changes the workspace.
#include <exception>
#include <span>
#include <vector>

#include <QString>
#include <QStringList>

#include "core/base/files.h"
#include "core/report/export.h"
#include "gui/dialogs.h"
#include "gui/main_window.h"
#include "plot/figure.h"

namespace varelix {

namespace {

// Each export command runs in the same order: check that the workspace holds what the export
// needs, ask for a path, write the file inside a try block, then report success. A failed check or
// an empty path ends the command before anything is written, and an exception ends it with an
// error box in place of the success message. The workspace is only read, so a failed export leaves
// the session as it was. The helpers turn exception text and Qt paths into the forms the dialogs
// and the writers take.
QString qstr(const char* s) {
    QString text = QString::fromUtf8(s);
    return text.isEmpty() ? QStringLiteral("unknown error") : text;
}

// QString::toStdString gives UTF-8, which is what utf8_to_path takes, so file names with non-ASCII
// characters keep their spelling on the way to the writers.
std::filesystem::path fs_path(const QString& path) { return utf8_to_path(path.toStdString()); }

// Save Plot writes at the clipboard's resolution, so a saved image and a pasted one match.
constexpr double kSavedPlotDpi = 300.0;

}  // namespace

// The suffix carries both the kind of export and its extension, so each caller keeps it in step
// with the default extension it gives the save dialog.
QString MainWindow::_suggested_name(const char* suffix) const {
    return QString::fromStdString(suggested_file_name(ws_.filename, suffix));
}

void MainWindow::save_plot() {
    static const QStringList filters = {QStringLiteral("PNG image (*.png)"), QStringLiteral("PDF (*.pdf)"),
                                        QStringLiteral("All files (*.*)")};
    const QString path = ask_save_file(FolderKind::Outputs, QStringLiteral("Save plot as…"), filters, QStringLiteral("png"),
                                       _suggested_name("_fit.png"));
    // An empty path means no file was chosen, so the command ends without any message.
    if (path.isEmpty()) return;
    try {
        fig_->save(path, kSavedPlotDpi);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Save Plot Error"), qstr(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Saved"), QStringLiteral("Plot saved to:\n") + path);
}

void MainWindow::save_report() {
    // optimize_model stores the statistic when a fit succeeds. The test must come first because
    // the statistic is dereferenced below for the writer.
    if (!ws_.fit_statistic) {
        dialogs().warning(QStringLiteral("No Fit"), QStringLiteral("You must optimize the model first."));
        return;
    }
    static const QStringList filters = {QStringLiteral("Text file (*.txt)"), QStringLiteral("JSON file (*.json)"),
                                        QStringLiteral("CSV file (*.csv)")};
    const QString path = ask_save_file(FolderKind::Outputs, QStringLiteral("Save report as…"), filters, QStringLiteral("txt"),
                                       _suggested_name("_report.txt"));
    if (path.isEmpty()) return;
    try {
        // A fit always leaves its standard errors; an empty list only guards a workspace set by hand.
        const std::vector<double> none;
        // Both branches are named vectors, so the reference binds to one of them without a copy.
        // The empty vector is declared outside the expression so that it outlives the call to
        // write_report.
        const std::vector<double>& errors = ws_.param_uncertainties ? *ws_.param_uncertainties : none;
        // The chosen filter is not passed on, so the path is all the writer has to tell a text,
        // JSON or CSV report apart.
        write_report(fs_path(path), ws_.components, errors, *ws_.fit_statistic);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Save Report Error"), qstr(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Saved"), QStringLiteral("Report saved to:\n") + path);
}

void MainWindow::save_both() {
    // The two commands are independent: cancelling or failing to save the plot still leads on to
    // the report, which makes its own check for a fit.
    save_plot();
    save_report();
}

void MainWindow::save_spectrum() {
    if (!ws_.display_data) {
        dialogs().warning(QStringLiteral("Save Data"), QStringLiteral("No spectrum to save. Load/zoom some data first."));
        return;
    }
    static const QStringList filters = {QStringLiteral("Text file (*.txt)"), QStringLiteral("CSV file (*.csv)"),
                                        QStringLiteral("Excel file (*.xlsx)"), QStringLiteral("All files (*.*)")};
    const QString path = ask_save_file(FolderKind::Outputs, QStringLiteral("Save spectrum as…"), filters, QStringLiteral("txt"),
                                       _suggested_name("_spectrum.txt"));
    if (path.isEmpty()) return;
    try {
        // The displayed spectrum is written even when a filtered one exists; save_data is the
        // command that hands over both.
        write_spectrum_file(fs_path(path), *ws_.display_data);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Save Error"), QStringLiteral("Could not save spectrum:\n") + qstr(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Saved"), QStringLiteral("Spectrum saved to:\n") + path);
}

void MainWindow::save_data() {
    if (!ws_.display_data) {
        dialogs().warning(QStringLiteral("Save Data"), QStringLiteral("No data to save. Load/zoom some data first."));
        return;
    }
    // The workbook needs a model as well as a spectrum, unlike save_spectrum, so both are checked
    // before a path is asked for.
    if (ws_.components.empty()) {
        dialogs().warning(QStringLiteral("Save Data"), QStringLiteral("No composite model defined. Build a model first."));
        return;
    }
    static const QStringList filters = {QStringLiteral("Excel file (*.xlsx)"), QStringLiteral("All files (*.*)")};
    const QString path =
        ask_save_file(FolderKind::Outputs, QStringLiteral("Save displayed data as…"), filters, QStringLiteral("xlsx"),
                      _suggested_name("_data.xlsx"));
    if (path.isEmpty()) return;
    try {
        // A null pointer tells the writer that there is no filtered spectrum. Otherwise the
        // pointer refers to the one inside the workspace, so it holds only as long as ws_ keeps
        // that value.
        write_data_workbook(fs_path(path), *ws_.display_data, ws_.filtered_data ? &*ws_.filtered_data : nullptr,
                            ws_.components);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Save Error"), QStringLiteral("Could not save:\n") + qstr(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Saved"), QStringLiteral("Displayed data saved to:\n") + path);
}

}  // namespace varelix
