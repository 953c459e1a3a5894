/*
 * Stands in for the user: a test queues answers in advance, and each dialog method logs its call
 * and then takes the front of its queue. An empty queue acts like a user who cancels, giving
 * false, an empty path or no text. Both question kinds draw on one answer queue, and the open,
 * save and folder dialogs for a single path share another, so answers must be queued in the order
 * the questions come. Modal widgets outside this interface are reached by a timer that polls for
 * them.
 */
#include "support/gui/scripted_dialogs.h"

#include <memory>

#include <QApplication>
#include <QTimer>
#include <QWidget>

namespace varelix::test {

ScriptedDialogs& ScriptedDialogs::install() {
    auto owned = std::make_unique<ScriptedDialogs>();
    // The reference is taken before ownership moves to set_dialogs; it is valid only as long as
    // that object stays installed.
    ScriptedDialogs& ref = *owned;
    set_dialogs(std::move(owned));
    return ref;
}

std::vector<ScriptedDialogs::Call> ScriptedDialogs::calls(Kind kind) const {
    std::vector<Call> out;
    for (const auto& c : calls_)
        if (c.kind == kind) out.push_back(c);
    return out;
}

std::vector<ScriptedDialogs::Call> ScriptedDialogs::boxes() const {
    std::vector<Call> out;
    for (const auto& c : calls_)
        if (c.kind == Kind::Info || c.kind == Kind::Warning || c.kind == Kind::Error) out.push_back(c);
    return out;
}

// Gives one line per call in call order, with filters and details added only when present. An info
// box "Fit" with text "Done" and details "x" reads "info | Fit | Done | details: x"; a file dialog
// has no text, so its line shows an empty field between title and filters.
QString ScriptedDialogs::transcript() const {
    QStringList lines;
    for (const auto& c : calls_) {
        QString line = QString::fromLatin1(kind_name(c.kind)) + " | " + c.title + " | " + c.text;
        if (!c.filters.isEmpty()) line += " | " + c.filters.join(";;");
        if (!c.details.isEmpty()) line += " | details: " + c.details;
        lines << line;
    }
    return lines.join('\n');
}

void ScriptedDialogs::box(Kind kind, const QString& title, const QString& text, const QString& details) {
    // Call is filled by position: kind, title, text, filters, default extension, start, details.
    // Leaving out a `{}` would shift the later values into the wrong fields.
    calls_.push_back({kind, title, text, {}, {}, {}, details});
    if (on_box_) {
        // The hook is moved out and cleared before it runs, so it fires for one box only. It may
        // set a new hook or cause another box without calling itself again.
        auto fn = std::move(on_box_);
        on_box_ = nullptr;
        fn(calls_.back());
    }
}

void ScriptedDialogs::info(const QString& title, const QString& text, const QString& details) {
    box(Kind::Info, title, text, details);
}
void ScriptedDialogs::warning(const QString& title, const QString& text, const QString& details) {
    box(Kind::Warning, title, text, details);
}
void ScriptedDialogs::error(const QString& title, const QString& text, const QString& details) {
    box(Kind::Error, title, text, details);
}

bool ScriptedDialogs::ask_yes_no(const QString& title, const QString& text) {
    calls_.push_back({Kind::YesNo, title, text, {}, {}, {}, {}});
    // With nothing queued the answer is no, the choice that declines.
    if (answers_.empty()) return false;
    bool a = answers_.front();
    answers_.pop_front();
    return a;
}

bool ScriptedDialogs::ask_ok_cancel(const QString& title, const QString& text) {
    calls_.push_back({Kind::OkCancel, title, text, {}, {}, {}, {}});
    if (answers_.empty()) return false;
    bool a = answers_.front();
    answers_.pop_front();
    return a;
}

QString ScriptedDialogs::next_path() {
    if (paths_.empty()) return {};
    QString p = paths_.front();
    paths_.pop_front();
    return p;
}

QString ScriptedDialogs::open_file(const QString& title, const QStringList& filters, const QString& start) {
    calls_.push_back({Kind::OpenFile, title, {}, filters, {}, start, {}});
    return next_path();
}

QStringList ScriptedDialogs::open_files(const QString& title, const QStringList& filters, const QString& start) {
    calls_.push_back({Kind::OpenFiles, title, {}, filters, {}, start, {}});
    // These lists have their own queue, in which one entry is the whole selection of one dialog;
    // paths queued for single files are not used here.
    if (path_lists_.empty()) return {};
    QStringList p = path_lists_.front();
    path_lists_.pop_front();
    return p;
}

QString ScriptedDialogs::save_file(const QString& title, const QStringList& filters, const QString& default_extension,
                                   const QString& start) {
    calls_.push_back({Kind::SaveFile, title, {}, filters, default_extension, start, {}});
    return next_path();
}

QString ScriptedDialogs::choose_folder(const QString& title, const QString& start) {
    calls_.push_back({Kind::Folder, title, {}, {}, {}, start, {}});
    return next_path();
}

std::optional<QString> ScriptedDialogs::ask_text(const QString& title, const QString& label, const QString& initial) {
    calls_.push_back({Kind::Text, title, label, {}, {}, initial, {}});
    // No value means the prompt was cancelled, while a queued empty string means it was confirmed
    // with empty text.
    if (texts_.empty()) return std::nullopt;
    QString t = texts_.front();
    texts_.pop_front();
    return t;
}

bool ScriptedDialogs::open_document(const QString& path) {
    calls_.push_back({Kind::OpenDocument, {}, path, {}, {}, {}, {}});
    // The result is a fixed setting and not a queue entry, so repeated calls get the same answer
    // until it is changed.
    return open_document_ok_;
}

namespace {

// Writes into a record shared with the dialogs, so the record outlives a handle and the
// handle a replaced ScriptedDialogs.
class ScriptedProgress : public ProgressHandle {
public:
    ScriptedProgress(std::shared_ptr<ScriptedDialogs::ProgressRecord> record, std::optional<int> cancel_at,
                     bool step_by_step)
        : record_(std::move(record)), cancel_at_(cancel_at), step_by_step_(step_by_step) {
        // A threshold of 0 or less presses Cancel before any value is reported, for code that
        // checks cancelled() before its first step.
        if (cancel_at_ && *cancel_at_ <= 0) record_->cancel_pressed = true;
    }
    // Marks the record finished even when the handle is dropped without finish(), for instance by
    // an exception; doing it twice changes nothing.
    ~ScriptedProgress() override { finish(); }
    void set_label(const QString& text) override { record_->labels << text; }
    void set_value(int value) override {
        record_->values.push_back(value);
        // Compared with >= so that a skipped value still counts: with a threshold of 3, the values
        // 2 and then 5 press Cancel at 5. The flag is not reset afterwards.
        if (cancel_at_ && value >= *cancel_at_) record_->cancel_pressed = true;
    }
    bool cancelled() const override { return record_->cancel_pressed; }
    void finish() override { record_->finished = true; }
    bool step_by_step() const override { return step_by_step_; }

private:
    std::shared_ptr<ScriptedDialogs::ProgressRecord> record_;
    std::optional<int> cancel_at_;
    bool step_by_step_;
};

}  // namespace

std::unique_ptr<ProgressHandle> ScriptedDialogs::progress(const QString& title, const QString& label, int maximum,
                                                          bool cancellable) {
    calls_.push_back({Kind::Progress, title, label, {}, {}, {}, {}});
    auto record = std::make_shared<ProgressRecord>();
    record->title = title;
    record->maximum = maximum;
    record->cancellable = cancellable;
    record->labels << label;
    // The same record is held here and by the handle, so a test can read it after the work has
    // destroyed its handle.
    progress_.push_back(record);
    // A window without a Cancel button cannot be cancelled: the press waits for the next one.
    std::optional<int> cancel_at;
    // Swapping with an empty optional hands the threshold over and clears the member in one step,
    // so one scripted press serves one window.
    if (cancellable) std::swap(cancel_at, cancel_at_);
    return std::make_unique<ScriptedProgress>(record, cancel_at, step_by_step_);
}

// Returns copies of the records, a snapshot that later progress does not change.
std::vector<ScriptedDialogs::ProgressRecord> ScriptedDialogs::progress_windows() const {
    std::vector<ProgressRecord> out;
    for (const auto& r : progress_) out.push_back(*r);
    return out;
}

void ScriptedDialogs::show_markdown(const QString& title, const QString& markdown) {
    calls_.push_back({Kind::Markdown, title, markdown, {}, {}, {}, {}});
}

const char* kind_name(ScriptedDialogs::Kind kind) {
    using K = ScriptedDialogs::Kind;
    switch (kind) {
        case K::Info: return "info";
        case K::Warning: return "warning";
        case K::Error: return "error";
        case K::YesNo: return "yes/no";
        case K::OkCancel: return "ok/cancel";
        case K::OpenFile: return "open file";
        case K::OpenFiles: return "open files";
        case K::SaveFile: return "save file";
        case K::Folder: return "folder";
        case K::Text: return "text";
        case K::OpenDocument: return "open document";
        case K::Progress: return "progress";
        case K::Markdown: return "markdown window";
    }
    // Reached only for a value outside the listed kinds; a new kind needs a case above to be
    // readable in the transcript.
    return "?";
}

namespace {
// Number of the current round of waits. Each wait carries the number it started with and is valid
// only while the two match.
int& wait_generation() {
    static int generation = 0;
    return generation;
}

// Looks for a modal widget from a timer, which also fires inside the nested event loop of an open
// dialog while the code that opened it is blocked. Each miss schedules the next look 10 ms later.
// With two tries left and no initial delay there are looks at about 0, 10 and 20 ms, then the wait
// ends silently without calling `fn`.
void poll_modal(std::function<void(QWidget*)> fn, int tries_left, int delay_ms, int generation) {
    QTimer::singleShot(delay_ms, [fn = std::move(fn), tries_left, generation]() mutable {
        // A wait started in round 4 finds 5 here after a cancel and stops, neither calling `fn`
        // nor scheduling another look.
        if (generation != wait_generation()) return;
        if (QWidget* w = QApplication::activeModalWidget()) {
            // No further look is scheduled after this, so `fn` runs at most once per wait.
            fn(w);
        } else if (tries_left > 0) {
            poll_modal(std::move(fn), tries_left - 1, 10, generation);
        }
    });
}
}  // namespace

// The single-shot timers leave no handle to stop them, so raising the number makes all pending
// ones expire when they fire. Waits started afterwards take the new number and work normally.
void cancel_modal_waits() { ++wait_generation(); }

// Returns at once. Even with a delay of 0 the first look happens only when an event loop runs,
// which lets the caller go on to open the dialog.
void when_modal_opens(std::function<void(QWidget*)> fn, int max_tries) { poll_modal(std::move(fn), max_tries, 0, wait_generation()); }

}  // namespace varelix::test
