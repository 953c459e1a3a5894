#pragma once
// A Dialogs implementation for offscreen tests: every call is recorded (kind, title, text,
// filters) and answered from queues. An empty queue answers as the user cancelling: an empty
// path, "No"/"Cancel", no text, a failed document opener. Progress windows record every
// label and value they show and press Cancel only when told to.
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

#include "gui/dialogs.h"

class QWidget;

namespace varelix::test {

class ScriptedDialogs : public Dialogs {
public:
    enum class Kind { Info, Warning, Error, YesNo, OkCancel, OpenFile, OpenFiles, SaveFile, Folder, Text, OpenDocument, Progress, Markdown };

    struct Call {
        Kind kind;
        QString title;
        QString text;            // message text, prompt label, the document path, the opening progress label, or the Markdown shown
        QStringList filters;     // choosers only
        QString default_extension;  // save chooser only
        QString start;           // choosers and text prompt (initial text)
        QString details;         // message boxes: the expandable part, empty when there is none
    };

    // Creates a ScriptedDialogs, makes it the process-wide instance and returns it. It stays
    // installed (and alive) until the next install() or set_dialogs().
    static ScriptedDialogs& install();

    // Answers, consumed in order. Paths serve open_file, save_file and choose_folder;
    // path lists serve open_files; answers serve both kinds of question.
    void push_path(const QString& path) { paths_.push_back(path); }
    void push_paths(const QStringList& paths) { path_lists_.push_back(paths); }
    void push_answer(bool yes) { answers_.push_back(yes); }
    void push_text(const QString& text) { texts_.push_back(text); }
    void set_open_document_result(bool ok) { open_document_ok_ = ok; }

    // One progress window as it was shown.
    struct ProgressRecord {
        QString title;
        int maximum = 0;
        bool cancellable = false;
        QStringList labels;       // the opening label, then every set_label, in order
        std::vector<int> values;  // every set_value, in order
        bool cancel_pressed = false;
        bool finished = false;    // finish() was called or the handle went
    };
    // The next cancellable progress window presses Cancel as soon as it has shown a value >= `value`
    // (0: before any work); the run then stops after that step.
    void press_cancel_at(int value) { cancel_at_ = value; }
    // False: progress windows let the work run on all cores (the values shown then depend on
    // timing); true, the default, shows every step in order.
    void set_progress_step_by_step(bool on) { step_by_step_ = on; }
    // Every progress window opened so far, in order.
    std::vector<ProgressRecord> progress_windows() const;

    const std::vector<Call>& calls() const { return calls_; }
    // Calls of one kind, in order.
    std::vector<Call> calls(Kind kind) const;
    // Message boxes only (info, warning, error), in order.
    std::vector<Call> boxes() const;
    std::size_t count(Kind kind) const { return calls(kind).size(); }
    bool empty() const { return calls_.empty(); }
    const Call& last() const { return calls_.back(); }
    void clear_calls() { calls_.clear(); }
    // Every call, one per line ("warning | Load Data | Please select a format."), for the
    // message of a failed check: QVERIFY2(cond, qPrintable(d.transcript())).
    QString transcript() const;

    // Runs `fn` from inside the next message box (info, warning, error), e.g. to look at the
    // state of a dialog that is still open behind it.
    void on_next_box(std::function<void(const Call&)> fn) { on_box_ = std::move(fn); }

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

private:
    void box(Kind kind, const QString& title, const QString& text, const QString& details);
    QString next_path();

    std::vector<Call> calls_;
    std::deque<QString> paths_;
    std::deque<QStringList> path_lists_;
    std::deque<bool> answers_;
    std::deque<QString> texts_;
    bool open_document_ok_ = true;
    std::function<void(const Call&)> on_box_;
    std::vector<std::shared_ptr<ProgressRecord>> progress_;
    std::optional<int> cancel_at_;
    bool step_by_step_ = true;
};

const char* kind_name(ScriptedDialogs::Kind kind);

// Runs `fn` with the modal dialog as soon as one is open (polled from the event loop), so a
// test can drive a dialog that a command opens with exec(). Polls every 10 ms and gives up
// after `max_tries` polls.
void when_modal_opens(std::function<void(QWidget*)> fn, int max_tries = 500);
// Drops every wait that has not found its dialog yet (call it between tests).
void cancel_modal_waits();

}  // namespace varelix::test
