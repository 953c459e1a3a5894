/*
 * Puts the standard dialogs behind one replaceable object and adds choosers that remember folders.
 * Calls go through dialogs(), which creates a QtDialogs on first use unless set_dialogs() has
 * installed another. The ask_ functions take the start folder from RecentFolders, call the current
 * Dialogs object and pass the answer to remember_choice(). The message boxes, questions and
 * choosers block until the user answers, whereas the Markdown window and the progress handle
 * outlive the call that made them.
 */
#include "gui/dialogs.h"

#include <filesystem>
#include <iostream>

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QTextBrowser>
#include <QUrl>
#include <QWidget>

#include "core/base/files.h"
#include "gui/progress_window.h"

namespace varelix {

namespace {

// An open modal dialog comes first, so that a new box stacks above it. The result may be null when
// no window of the application is active; the dialog then has no parent.
QWidget* dialog_parent() {
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return QApplication::activeWindow();
}

// How long the system's opener may take to start and to report (milliseconds).
[[maybe_unused]] constexpr int kOpenerWaitMs = 1500;

// Qt expects one string with ";;" between entries: "TXT files (*.txt)" and "All files (*.*)"
// become "TXT files (*.txt);;All files (*.*)".
QString filter_string(const QStringList& filters) { return filters.join(QStringLiteral(";;")); }

// The static QMessageBox functions take no detailed text, so this case needs a box built by hand.
void box_with_details(QMessageBox::Icon icon, const QString& title, const QString& text, const QString& details) {
    QMessageBox box(icon, title, text, QMessageBox::Ok, dialog_parent());
    box.setDetailedText(details);
    box.exec();
}

// Returns the owning pointer itself by reference, so that dialogs() can fill it and set_dialogs()
// can replace it. It starts out null.
std::unique_ptr<Dialogs>& instance() {
    static std::unique_ptr<Dialogs> d;
    return d;
}

}  // namespace

void QtDialogs::info(const QString& title, const QString& text, const QString& details) {
    if (details.isEmpty()) QMessageBox::information(dialog_parent(), title, text);
    else box_with_details(QMessageBox::Information, title, text, details);
}

void QtDialogs::warning(const QString& title, const QString& text, const QString& details) {
    if (details.isEmpty()) QMessageBox::warning(dialog_parent(), title, text);
    else box_with_details(QMessageBox::Warning, title, text, details);
}

void QtDialogs::error(const QString& title, const QString& text, const QString& details) {
    if (details.isEmpty()) QMessageBox::critical(dialog_parent(), title, text);
    else box_with_details(QMessageBox::Critical, title, text, details);
}

bool QtDialogs::ask_yes_no(const QString& title, const QString& text) {
    // Yes is the default button, so Enter answers yes; any result other than Yes counts as no.
    return QMessageBox::question(dialog_parent(), title, text, QMessageBox::Yes | QMessageBox::No,
                                 QMessageBox::Yes) == QMessageBox::Yes;
}

bool QtDialogs::ask_ok_cancel(const QString& title, const QString& text) {
    return QMessageBox::question(dialog_parent(), title, text, QMessageBox::Ok | QMessageBox::Cancel,
                                 QMessageBox::Ok) == QMessageBox::Ok;
}

QString QtDialogs::open_file(const QString& title, const QStringList& filters, const QString& start) {
    return QFileDialog::getOpenFileName(dialog_parent(), title, start, filter_string(filters));
}

QStringList QtDialogs::open_files(const QString& title, const QStringList& filters, const QString& start) {
    return QFileDialog::getOpenFileNames(dialog_parent(), title, start, filter_string(filters));
}

QString QtDialogs::save_file(const QString& title, const QStringList& filters, const QString& default_extension,
                             const QString& start) {
    // Built by hand because the static getSaveFileName() has no parameter for a default suffix.
    // With the suffix "png", a typed "plot" comes back as "plot.png", while "plot.svg" stays as it
    // is.
    QFileDialog dlg(dialog_parent(), title, start, filter_string(filters));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (!default_extension.isEmpty()) dlg.setDefaultSuffix(default_extension);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
    return dlg.selectedFiles().constFirst();
}

QString QtDialogs::choose_folder(const QString& title, const QString& start) {
    return QFileDialog::getExistingDirectory(dialog_parent(), title, start);
}

std::optional<QString> QtDialogs::ask_text(const QString& title, const QString& label, const QString& initial) {
    bool ok = false;
    QString text = QInputDialog::getText(dialog_parent(), title, label, QLineEdit::Normal, initial, &ok);
    // The flag separates cancelling from confirming an empty field: the latter returns an empty
    // string, not nullopt.
    if (!ok) return std::nullopt;
    return text;
}

bool QtDialogs::open_document(const QString& path) {
    const QString absolute = QFileInfo(path).absoluteFilePath();
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // The desktop's opener tells a missing viewer only by its exit code, which QDesktopServices
    // does not wait for. It ends at once when it hands the file on or finds no viewer; one still
    // running after a moment runs the viewer itself, and its process object goes when it ends.
    auto* opener = new QProcess(qApp);
    // The opener's output goes to the application's own streams, so nobody has to read it from
    // pipes.
    opener->setProcessChannelMode(QProcess::ForwardedChannels);
    opener->start(QStringLiteral("xdg-open"), {absolute});
    // Both waits block the calling thread, for up to 1500 ms each, so a call can take about 3
    // seconds at worst.
    if (!opener->waitForStarted(kOpenerWaitMs)) {
        delete opener;
        return false;
    }
    if (opener->waitForFinished(kOpenerWaitMs)) {
        const bool ok = opener->exitStatus() == QProcess::NormalExit && opener->exitCode() == 0;
        delete opener;
        return ok;
    }
    // Still running counts as success, since its exit code is not known yet. No event loop runs
    // between the wait and this connection, so the finished signal cannot be missed. As a child of
    // qApp, the object goes with the application at the latest.
    QObject::connect(opener, &QProcess::finished, opener, &QObject::deleteLater);
    return true;
#else
    return QDesktopServices::openUrl(QUrl::fromLocalFile(absolute));
#endif
}

void QtDialogs::show_markdown(const QString& title, const QString& markdown) {
    // The window deletes itself on closing, and QPointer then turns null, so the next call builds
    // a new one; a plain pointer would dangle.
    static QPointer<QTextBrowser> window;
    if (!window) {
        window = new QTextBrowser(dialog_parent());
        // Without this flag a widget with a parent would be embedded in it instead of being a
        // window of its own.
        window->setWindowFlag(Qt::Window);
        window->setAttribute(Qt::WA_DeleteOnClose);
        window->setObjectName(QStringLiteral("markdown_window"));
        window->setOpenExternalLinks(true);
        window->document()->setDefaultFont(QFont(QStringLiteral("DejaVu Sans"), 10));
        window->document()->setDocumentMargin(12);
        window->resize(820, 900);
    }
    window->setWindowTitle(title);
    window->document()->setMarkdown(markdown, QTextDocument::MarkdownDialectGitHub);
    window->show();
    // A window that is already open may lie behind others; show() alone would not bring it
    // forward.
    window->raise();
    window->activateWindow();
}

std::unique_ptr<ProgressHandle> QtDialogs::progress(const QString& title, const QString& label, int maximum,
                                                   bool cancellable) {
    return std::make_unique<QtProgressHandle>(title, label, maximum, cancellable, dialog_parent());
}

// The reference holds until the next set_dialogs(), which destroys the object behind it.
Dialogs& dialogs() {
    auto& d = instance();
    if (!d) d = std::make_unique<QtDialogs>();
    return *d;
}

// Passing null brings the default back, because dialogs() then creates a new QtDialogs.
void set_dialogs(std::unique_ptr<Dialogs> d) { instance() = std::move(d); }

QStringList spectrum_file_filters() {
    return {QStringLiteral("TXT files (*.txt)"), QStringLiteral("All files (*.*)")};
}

namespace {

QString qpath(const std::filesystem::path& p) { return QString::fromStdString(path_to_utf8(p)); }

// Remembers the folder of a choice; the choice stands even when it cannot be remembered.
void remember_choice(FolderKind kind, const QString& chosen, bool is_folder) {
    // An empty text means the user cancelled; the folder remembered before stays.
    if (chosen.isEmpty()) return;
    const std::filesystem::path path = utf8_to_path(chosen.toStdString());
    try {
        // For a file "/data/a.txt" this remembers "/data"; a chosen folder "/data" is remembered
        // as it is, not as its parent.
        RecentFolders::remember(kind, is_folder ? path : path.parent_path());
    } catch (const std::exception& e) {
        std::cout << "The folder could not be remembered: " << e.what() << std::endl;
    }
}

}  // namespace

QString ask_open_file(FolderKind kind, const QString& title, const QStringList& filters) {
    const QString path = dialogs().open_file(title, filters, qpath(RecentFolders::start_folder(kind)));
    remember_choice(kind, path, false);
    return path;
}

QString ask_save_file(FolderKind kind, const QString& title, const QStringList& filters,
                      const QString& default_extension, const QString& suggested_name) {
    const std::filesystem::path folder = RecentFolders::start_folder(kind);
    QString start = qpath(folder);
    // With the folder "/data", the name "fit.png" makes the chooser start at "/data/fit.png";
    // without a remembered folder it gets the bare name.
    if (!suggested_name.isEmpty())
        start = folder.empty() ? suggested_name : qpath(folder / utf8_to_path(suggested_name.toStdString()));
    const QString path = dialogs().save_file(title, filters, default_extension, start);
    remember_choice(kind, path, false);
    return path;
}

QString ask_folder(FolderKind kind, const QString& title) {
    const QString folder = dialogs().choose_folder(title, qpath(RecentFolders::start_folder(kind)));
    remember_choice(kind, folder, true);
    return folder;
}

QString ask_spectrum_file(const QString& title) { return ask_open_file(FolderKind::Spectra, title, spectrum_file_filters()); }

}  // namespace varelix
