#pragma once
// The one way the windows talk to the user through standard dialogs: message boxes,
// questions, file and folder choosers, a text prompt, progress windows and the system's
// document opener.
// The Qt implementation shows real dialogs; tests install a scripted one that records every
// call and answers from a queue, so every command can run offscreen.
#include <memory>
#include <optional>

#include <QString>
#include <QStringList>

#include "core/config/recent_folders.h"

namespace varelix {

// An open progress window (see Dialogs::progress). It closes at finish() or when the handle
// goes, whichever comes first.
class ProgressHandle {
public:
    virtual ~ProgressHandle() = default;
    virtual void set_label(const QString& text) = 0;
    // Clamped to [0, maximum].
    virtual void set_value(int value) = 0;
    // True once the user has pressed Cancel (or closed the window of a cancellable run).
    virtual bool cancelled() const = 0;
    virtual void finish() = 0;
    // True when the work behind it should run step by step on one thread, showing every
    // step's label and value in order, as the scripted dialogs of the tests ask; the real
    // window wants the work on all cores.
    virtual bool step_by_step() const { return false; }
};

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Message boxes with one OK button. `details`, when not empty, is the box's expandable part
    // (longer text the user asks to see, such as the files a batch run skipped).
    virtual void info(const QString& title, const QString& text, const QString& details = {}) = 0;
    virtual void warning(const QString& title, const QString& text, const QString& details = {}) = 0;
    virtual void error(const QString& title, const QString& text, const QString& details = {}) = 0;

    // Questions: true for Yes / OK.
    virtual bool ask_yes_no(const QString& title, const QString& text) = 0;
    virtual bool ask_ok_cancel(const QString& title, const QString& text) = 0;

    // Choosers. `filters` are Qt filter entries such as "TXT files (*.txt)", in the order
    // shown; `start` is the folder (or file) the chooser opens at, empty for the default.
    // Each returns the chosen path, or an empty text when the user cancels.
    virtual QString open_file(const QString& title, const QStringList& filters,
                              const QString& start = {}) = 0;
    // Several files at once; an empty list on cancel.
    virtual QStringList open_files(const QString& title, const QStringList& filters,
                                   const QString& start = {}) = 0;
    // `default_extension` (without the dot, e.g. "png") is appended when the typed name has none.
    virtual QString save_file(const QString& title, const QStringList& filters,
                              const QString& default_extension, const QString& start = {}) = 0;
    virtual QString choose_folder(const QString& title, const QString& start = {}) = 0;

    // A one-line text prompt; nullopt on cancel.
    virtual std::optional<QString> ask_text(const QString& title, const QString& label,
                                            const QString& initial = {}) = 0;

    // Opens a document (the help PDF) with the system's default viewer; false when no viewer
    // could be started for it.
    virtual bool open_document(const QString& path) = 0;

    // Shows a progress window titled `title`: `label` above a bar from 0 to `maximum`, and a
    // Cancel button when `cancellable`. It holds the input grab above its opener until it
    // closes. set_label and set_value repaint it and let the user's Cancel through, so call
    // them regularly while the work runs (run_with_progress in gui/progress_run.h does).
    virtual std::unique_ptr<ProgressHandle> progress(const QString& title, const QString& label, int maximum,
                                                     bool cancellable) = 0;
    // A window of the application's own, not modal, showing `markdown` rendered (the user guide
    // where no PDF viewer can show it). While it is open, a later call shows the new text in it.
    virtual void show_markdown(const QString& title, const QString& markdown) = 0;
};

// Real Qt dialogs, parented to the active modal dialog or the active window so that they stay
// above their opener.
class QtDialogs : public Dialogs {
public:
    void info(const QString& title, const QString& text, const QString& details = {}) override;
    void warning(const QString& title, const QString& text, const QString& details = {}) override;
    void error(const QString& title, const QString& text, const QString& details = {}) override;
    bool ask_yes_no(const QString& title, const QString& text) override;
    bool ask_ok_cancel(const QString& title, const QString& text) override;
    QString open_file(const QString& title, const QStringList& filters, const QString& start = {}) override;
    QStringList open_files(const QString& title, const QStringList& filters, const QString& start = {}) override;
    QString save_file(const QString& title, const QStringList& filters, const QString& default_extension,
                      const QString& start = {}) override;
    QString choose_folder(const QString& title, const QString& start = {}) override;
    std::optional<QString> ask_text(const QString& title, const QString& label, const QString& initial = {}) override;
    bool open_document(const QString& path) override;
    std::unique_ptr<ProgressHandle> progress(const QString& title, const QString& label, int maximum,
                                             bool cancellable) override;
    void show_markdown(const QString& title, const QString& markdown) override;
};

// The process-wide instance. Until set_dialogs is called it is a QtDialogs.
Dialogs& dialogs();
void set_dialogs(std::unique_ptr<Dialogs> d);

// The choosers of the commands, through dialogs(): each opens at the folder last used for its
// kind of file (RecentFolders::start_folder) and remembers the folder of what the user chose
// (a file's folder, or the chosen folder itself). A folder that cannot be remembered is only
// reported on standard output; the command goes on. Each returns the chosen path, or an empty
// text on cancel.
QString ask_open_file(FolderKind kind, const QString& title, const QStringList& filters);
// `suggested_name` (suggested_file_name), when not empty, is proposed in that folder.
QString ask_save_file(FolderKind kind, const QString& title, const QStringList& filters,
                      const QString& default_extension, const QString& suggested_name = {});
QString ask_folder(FolderKind kind, const QString& title);

// The spectrum file chooser used by every load: filters "TXT files (*.txt)" then
// "All files (*.*)", opening at the last spectra folder; the chosen path, or an empty text on
// cancel.
QString ask_spectrum_file(const QString& title = QStringLiteral("Select spectrum file"));

// The filters of ask_spectrum_file, in order.
QStringList spectrum_file_filters();

}  // namespace varelix
