/*
 * Edits the profiles of an input loader file and builds new ones from a sample file. The manager
 * window holds the file as one in-memory Json, loaders_, and current_name_ says which entry the
 * shared ProfileForm is showing. Values go from loaders_ into the form as texts, and come back
 * only through read_profile_form, whose exceptions turn into message boxes before anything is
 * stored. Add and Duplicate change just the memory copy, while Save, Delete and the from-file path
 * also write the whole copy to disk. The from-file dialog works on its own form and hands back a
 * name and a profile once accepted.
 */
#include "gui/input_loader_manager_window.h"

#include <algorithm>
#include <exception>

#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/base/files.h"
#include "core/config/file_utils.h"
#include "core/io/loading.h"
#include "gui/dialogs.h"

namespace fs = std::filesystem;

namespace varelix {

namespace {

// Both helpers convert through UTF-8, which is what QString's std::string functions use, so
// non-ASCII profile names survive the round trip.
QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string ss(const QString& s) { return s.toStdString(); }

const QString kTitle = QStringLiteral("Input Loader Manager");

// One row of the form. The key links three things: the entry in ProfileForm's field map, the
// widget's object name and the key of the form texts.
struct FieldSpec {
    const char* key;
    const char* label;
    const char* choices;  // "|"-separated entries of a read-only drop-down; nullptr for a text field
};

// The order here is the order of the rows on screen. Choices are split at "|", so ".|," gives the
// two entries "." and ",", and a choice cannot itself contain that character.
constexpr FieldSpec kFields[] = {
    {"file_type", "File type", "txt|csv|excel"},
    {"separator", "Separator", nullptr},
    {"sep_is_regex", "Separator is regex", "True|False"},
    {"decimal", "Decimal", ".|,"},
    {"encoding", "Encoding", nullptr},
    {"skip_rows", "Skip rows", nullptr},
    {"header", "Header row", nullptr},
    {"comment", "Comment prefix", nullptr},
    {"x_col", "X column", nullptr},
    {"y_col", "Y column", nullptr},
    {"sheet_name", "Sheet name/index", nullptr},
    {"usecols_excel", "Excel usecols (e.g. A:B)", nullptr},
};

// Reads either kind of field as text. A null widget fails both casts and gives an empty string, so
// an unknown key does not crash here.
QString field_text(const QWidget* w) {
    if (const auto* c = qobject_cast<const QComboBox*>(w)) return c->currentText();
    if (const auto* e = qobject_cast<const QLineEdit*>(w)) return e->text();
    return {};
}

}  // namespace

// ---- ProfileForm ------------------------------------------------------------------------------

ProfileForm::ProfileForm(QWidget* parent) : QWidget(parent) {
    auto* layout = new QFormLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setVerticalSpacing(4);
    layout->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    for (const FieldSpec& f : kFields) {
        QWidget* w;
        if (f.choices) {
            auto* combo = new QComboBox(this);
            combo->setEditable(false);
            combo->addItems(QString::fromLatin1(f.choices).split(QLatin1Char('|')));
            // Remembers how many entries belong to the list itself, so set_text can tell them from
            // an extra entry added later. For "file_type" this is 3, and an extra entry sits at
            // index 3.
            combo->setProperty("fixed_items", combo->count());
            // Connected only after addItems, because filling an empty combo already changes its
            // current text. The rules look up fields of later rows and use them unchecked, so they
            // must not run before the loop has created every row.
            if (std::string(f.key) == "file_type")
                connect(combo, &QComboBox::currentTextChanged, this, [this] { _apply_file_type_rules(); });
            w = combo;
        } else {
            w = new QLineEdit(this);
        }
        w->setObjectName(QString::fromLatin1(f.key));
        layout->addRow(QString::fromLatin1(f.label), w);
        fields_[f.key] = w;
        labels_ << QString::fromLatin1(f.label);
    }
    // Needs the complete field map: it fills the fields and then applies the file-type rules,
    // which touch fields from several rows.
    set_profile(DEFAULT_LOADER_PROFILE());
}

// A key without a field gives a null widget, fails both casts and is ignored.
void ProfileForm::set_text(const std::string& key, const QString& text) {
    QWidget* w = field(key);
    if (auto* c = qobject_cast<QComboBox*>(w)) {
        // A hand-written value outside the list is shown as one extra entry (the form check
        // refuses it); the entry of an earlier profile goes first.
        const int fixed = c->property("fixed_items").toInt();
        while (c->count() > fixed) c->removeItem(c->count() - 1);
        // findText compares exactly and with case, so "CSV" does not match "csv" and becomes a
        // fourth entry. It has to be added before setCurrentText, which on a read-only combo can
        // only select an entry that exists.
        if (c->findText(text) < 0) c->addItem(text);
        c->setCurrentText(text);
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(text);
        // Puts the cursor at the start, so a text longer than the field shows its beginning
        // instead of its end.
        e->setCursorPosition(0);
    }
}

void ProfileForm::set_profile(const Json& profile) {
    for (const auto& [key, text] : profile_form_texts(profile)) set_text(key, qs(text));
    // Called explicitly because the combo signals only a changed text: going from one "txt"
    // profile to another would not trigger the rules.
    _apply_file_type_rules();
}

// Returns the raw, untrimmed texts of all fields, the disabled ones included, so values that do
// not apply to the current file type still reach read_profile_form.
ProfileFormTexts ProfileForm::texts() const {
    ProfileFormTexts t;
    for (const auto& [key, w] : fields_) t[key] = ss(field_text(w));
    return t;
}

QWidget* ProfileForm::field(const std::string& key) const {
    const auto it = fields_.find(key);
    return it == fields_.end() ? nullptr : it->second;
}

QStringList ProfileForm::labels() const { return labels_; }

// Enables or disables fields without clearing them, so switching to "excel" and back keeps the
// separator that was typed. The comparison ignores case and outer spaces, so an extra entry such
// as "Excel" also counts. Skip rows, header and the X and Y columns stay as they are for both
// kinds.
void ProfileForm::_apply_file_type_rules() {
    const bool excel = field_text(field("file_type")).trimmed().toLower() == QLatin1String("excel");
    for (const char* key : {"separator", "sep_is_regex", "encoding", "comment", "decimal"}) field(key)->setEnabled(!excel);
    for (const char* key : {"sheet_name", "usecols_excel"}) field(key)->setEnabled(excel);
}

// ---- InputLoaderManagerWindow ------------------------------------------------------------------

InputLoaderManagerWindow::InputLoaderManagerWindow(QWidget* master, std::function<void()> update_callback,
                                                   fs::path config_path, fs::path default_copy)
    : QDialog(master), update_callback_(std::move(update_callback)) {
    setWindowTitle(kTitle);
    setModal(true);
    // Closing only hides the window; the object stays alive, so the caller can still read
    // loaders() and current_name() afterwards.
    setAttribute(Qt::WA_DeleteOnClose, false);
    if (config_path.empty()) {
        // The shared path may not be set yet, so it is set up on first need before being read. A
        // path passed in by the caller skips this.
        if (Loading::INPUT_LOADER_CONFIG.empty()) Loading::set_config_paths();
        config_path = Loading::INPUT_LOADER_CONFIG;
    }
    if (default_copy.empty()) default_copy = File_utils::resource_path(fs::path("Varelix") / "input_loader.json");
    config_path_ = std::move(config_path);

    LoaderFileOpening opened;
    try {
        opened = open_loader_file(config_path_, default_copy);
    } catch (const std::exception& e) {
        // If opening throws, the window still starts with one usable profile. The message makes
        // the error box below appear, and created_default makes the fallback get written to
        // config_path_.
        opened.read_error = e.what();
        opened.loaders = Json::object();
        opened.loaders.set("Generic_TXT", DEFAULT_LOADER_PROFILE());
        opened.created_default = true;
    }
    if (!opened.read_error.empty())
        dialogs().error(kTitle, QStringLiteral("Cannot read input_loader.json:\n") + qs(opened.read_error));
    loaders_ = std::move(opened.loaders);
    // Runs before the widgets exist, so _write_copy may use only the path, the copy and the
    // callback. The callback can therefore run during construction, while profile_combo() and
    // form() still return null.
    if (opened.created_default) _write_copy();

    _create_widgets();
    resize(630, 420);
    const auto names = Loading::sorted_profile_names(loaders_);
    // With no profiles, nothing is shown and current_name_ stays unset; Save, Duplicate and Delete
    // then answer with a "No profile selected." box.
    _refresh_names(names.empty() ? std::string() : names.front());
    if (!names.empty()) _show_profile(names.front());
}

void InputLoaderManagerWindow::_create_widgets() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);

    auto* top = new QHBoxLayout();
    top->addWidget(new QLabel(QStringLiteral("Profile:"), this));
    combo_ = new QComboBox(this);
    combo_->setEditable(false);
    combo_->setMinimumContentsLength(30);
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    top->addWidget(combo_);
    const std::pair<const char*, void (InputLoaderManagerWindow::*)()> actions[] = {
        {"Add", &InputLoaderManagerWindow::_on_add},
        {"Duplicate", &InputLoaderManagerWindow::_on_duplicate},
        {"Save", &InputLoaderManagerWindow::_on_save},
        {"Delete", &InputLoaderManagerWindow::_on_delete},
    };
    // Creates a button, wires it to a member function and files it under its caption for button().
    // Auto-default is off because push buttons in a QDialog have it on, and Enter in a text field
    // would then press one of them. The width is the caption plus 24 pixels but at least 56: a
    // 20-pixel caption gets 56, a 60-pixel one 84.
    auto make_button = [this](const QString& caption, void (InputLoaderManagerWindow::*slot)()) {
        auto* b = new QPushButton(caption, this);
        b->setAutoDefault(false);
        // As wide as the caption needs, so the row fits the 630-pixel window.
        b->setFixedWidth(std::max(b->fontMetrics().horizontalAdvance(caption) + 24, 56));
        connect(b, &QPushButton::clicked, this, [this, slot] { (this->*slot)(); });
        buttons_[caption] = b;
        return b;
    };
    for (const auto& [caption, slot] : actions) top->addWidget(make_button(QString::fromUtf8(caption), slot));
    top->addStretch(1);
    layout->addLayout(top);

    layout->addSpacing(10);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    layout->addWidget(line);
    layout->addSpacing(10);

    form_ = new ProfileForm(this);
    layout->addWidget(form_);
    layout->addStretch(1);

    auto* bottom = new QHBoxLayout();
    // Beside the form's own buttons, not among them: it makes a new profile from a file.
    bottom->addWidget(make_button(QStringLiteral("From file\u2026"), &InputLoaderManagerWindow::_on_from_file));
    bottom->addStretch(1);
    auto* close_button = new QPushButton(QStringLiteral("Close"), this);
    close_button->setAutoDefault(false);
    // Closing does not write, so profiles that were added or duplicated but never written stay out
    // of the file.
    connect(close_button, &QPushButton::clicked, this, &QDialog::reject);
    bottom->addWidget(close_button);
    buttons_[close_button->text()] = close_button;
    layout->addSpacing(12);
    layout->addLayout(bottom);

    // textActivated fires only when the user picks an entry, not on setCurrentText, so selecting a
    // name in code does not load a profile a second time.
    connect(combo_, &QComboBox::textActivated, this, [this](const QString& name) { _show_profile(ss(name)); });
}

// The caption must match exactly: the from-file button's key ends in the single character U+2026,
// not in three dots. An unknown caption gives nullptr.
QPushButton* InputLoaderManagerWindow::button(const QString& caption) const {
    const auto it = buttons_.find(caption);
    return it == buttons_.end() ? nullptr : it->second;
}

// Rebuilds the drop-down from loaders_, so the copy must be changed first. It only selects the
// name; current_name_ and the form are left to _show_profile.
void InputLoaderManagerWindow::_refresh_names(const std::string& select) {
    const QSignalBlocker block(combo_);
    combo_->clear();
    for (const auto& n : Loading::sorted_profile_names(loaders_)) combo_->addItem(qs(n));
    combo_->setCurrentText(qs(select));
}

void InputLoaderManagerWindow::_show_profile(const std::string& name) {
    const Json* p = loaders_.find(name);
    // An unknown name leaves the form, the drop-down and current_name_ untouched, so the three
    // stay in step.
    if (!p) return;
    current_name_ = name;
    {
        const QSignalBlocker block(combo_);
        combo_->setCurrentText(qs(name));
    }
    form_->set_profile(*p);
}

// Writes every profile, not just the one shown, so earlier Adds and Duplicates reach the disk with
// it. On failure it shows the box itself and skips the callback, and loaders_ keeps its changes,
// so a later Save can try again.
bool InputLoaderManagerWindow::_write_copy() {
    try {
        save_json_atomic(config_path_, loaders_);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Save failed"), QStringLiteral("Could not save input_loader.json:\n") + qs(e.what()));
        return false;
    }
    if (update_callback_) update_callback_();
    return true;
}

void InputLoaderManagerWindow::_on_save() {
    if (!current_name_) {
        dialogs().warning(QStringLiteral("Save"), QStringLiteral("No profile selected."));
        return;
    }
    Json profile;
    try {
        // Throws on settings it refuses. Parsing into a local first means that a bad form leaves
        // the stored profile and the file unchanged.
        profile = read_profile_form(form_->texts());
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Invalid settings"), qs(e.what()));
        return;
    }
    loaders_.set(*current_name_, std::move(profile));
    if (!_write_copy()) return;
    dialogs().info(QStringLiteral("Saved"), QStringLiteral("Input loader configuration saved."));
}

// The order matters: the drop-down is rebuilt from the copy, and _show_profile finds the profile
// there, so the entry must be stored first.
void InputLoaderManagerWindow::_add_and_show(const std::string& name, const Json& profile) {
    loaders_.set(name, profile);
    _refresh_names(name);
    _show_profile(name);
}

void InputLoaderManagerWindow::_on_add() {
    const auto text = dialogs().ask_text(QStringLiteral("Add profile"), QStringLiteral("New profile name:"));
    // A cancelled box and a name of only spaces both end quietly. The trimmed name is the one
    // checked and stored, so " A " collides with an existing "A".
    if (!text || text->trimmed().isEmpty()) return;
    const std::string name = ss(text->trimmed());
    if (loaders_.contains(name)) {
        dialogs().warning(QStringLiteral("Add profile"), QStringLiteral("A profile with that name already exists."));
        return;
    }
    // Changes only memory; the new profile reaches the file with the next write. Showing it
    // replaces the form's texts, so unsaved edits to the previous profile are not kept.
    _add_and_show(name, DEFAULT_LOADER_PROFILE());
}

void InputLoaderManagerWindow::_on_duplicate() {
    if (!current_name_) {
        dialogs().warning(QStringLiteral("Duplicate"), QStringLiteral("No profile selected."));
        return;
    }
    Json profile;
    try {
        profile = read_profile_form(form_->texts());
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Invalid settings"),
                        QStringLiteral("Fix current profile before duplicating:\n") + qs(e.what()));
        return;
    }
    // The edits are stored in the source profile before the name is asked, so they stay in memory
    // even if that box is cancelled. With profile A edited to decimal "," and copied as B, both A
    // and B then hold ",", and the file changes at the next write.
    loaders_.set(*current_name_, profile);
    const auto text = dialogs().ask_text(QStringLiteral("Duplicate profile"), QStringLiteral("Name for duplicated profile:"));
    if (!text || text->trimmed().isEmpty()) return;
    const std::string name = ss(text->trimmed());
    if (loaders_.contains(name)) {
        dialogs().warning(QStringLiteral("Duplicate profile"), QStringLiteral("A profile with that name already exists."));
        return;
    }
    _add_and_show(name, profile);
}

void InputLoaderManagerWindow::_on_delete() {
    if (!current_name_) {
        dialogs().warning(QStringLiteral("Delete"), QStringLiteral("No profile selected."));
        return;
    }
    // Guarantees that a profile remains after the deletion, which names.front() below relies on.
    // With A and B, deleting A leaves B to be shown.
    if (loaders_.size() <= 1) {
        dialogs().warning(QStringLiteral("Delete profile"), QStringLiteral("You cannot delete the last remaining profile."));
        return;
    }
    const QString name = qs(*current_name_);
    if (!dialogs().ask_yes_no(QStringLiteral("Delete profile"),
                              QStringLiteral("Delete profile '%1' permanently?").arg(name)))
        return;
    delete_loader_profile(loaders_, *current_name_);
    // Cleared after its last use as the key to delete, so current_name_ does not go on naming a
    // removed entry until _show_profile sets the next one.
    current_name_.reset();
    const auto names = Loading::sorted_profile_names(loaders_);
    _refresh_names(names.front());
    _show_profile(names.front());
    // Unlike Add, a deletion is written at once, together with any other changes waiting in the
    // copy. If the write fails, the profile is still gone from the window's copy.
    _write_copy();
}

void InputLoaderManagerWindow::_on_from_file() {
    const QString path = ask_open_file(
        FolderKind::Spectra, QStringLiteral("Select a sample spectrum file"),
        {QStringLiteral("Text files (*.txt *.csv *.dat)"), QStringLiteral("Workbooks (*.xlsx *.xls)"),
         QStringLiteral("All files (*.*)")});
    if (path.isEmpty()) return;
    const fs::path file = utf8_to_path(ss(path));
    ProfileProposal proposal;
    try {
        proposal = detect_loader_profile(file);
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Profile from file"), qs(e.what()));
        return;
    }
    // The file name without its extension is the suggested profile name: "sample.csv" offers
    // "sample". The name check reads loaders_ directly, which is why the manager must stay alive
    // while the dialog runs.
    ProfileFromFileDialog dlg(file, proposal, qs(path_to_utf8(file.stem())),
                              [this](const std::string& n) { return loaders_.contains(n); }, this);
    if (dlg.exec() != QDialog::Accepted) return;
    // Stored in memory before writing, so after a failed write the profile is still listed and
    // selected; only the "Saved" box is left out.
    _add_and_show(dlg.name(), dlg.profile());
    if (_write_copy())
        dialogs().info(QStringLiteral("Saved"), QStringLiteral("Profile '%1' added to the input loader configuration.")
                                                    .arg(qs(dlg.name())));
}

// ---- ProfileFromFileDialog ----------------------------------------------------------------------

ProfileFromFileDialog::ProfileFromFileDialog(fs::path file, const ProfileProposal& proposal, const QString& name,
                                             std::function<bool(const std::string&)> name_taken, QWidget* parent)
    : QDialog(parent), file_(std::move(file)), name_taken_(std::move(name_taken)) {
    setWindowTitle(QStringLiteral("Profile from file"));
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(new QLabel(QStringLiteral("Proposed for %1; correct any field before saving.")
                                     .arg(qs(base_name(file_))),
                                 this));
    auto* name_row = new QFormLayout();
    name_ = new QLineEdit(name, this);
    name_row->addRow(QStringLiteral("Profile name"), name_);
    layout->addLayout(name_row);
    form_ = new ProfileForm(this);
    form_->set_profile(proposal.profile);
    layout->addWidget(form_);
    check_ = new QLabel(this);
    check_->setWordWrap(true);
    layout->addWidget(check_);
    table_ = new QTableWidget(this);
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setMinimumHeight(180);
    layout->addWidget(table_, 1);

    auto* buttons = new QHBoxLayout();
    preview_button_ = new QPushButton(QStringLiteral("Preview"), this);
    save_button_ = new QPushButton(QStringLiteral("Save"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    // Keeps Enter in the name or a setting from pressing one of these buttons.
    for (QPushButton* b : {preview_button_, save_button_, cancel}) b->setAutoDefault(false);
    buttons->addWidget(preview_button_);
    buttons->addStretch(1);
    buttons->addWidget(save_button_);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(preview_button_, &QPushButton::clicked, this, &ProfileFromFileDialog::_refresh_preview);
    connect(save_button_, &QPushButton::clicked, this, &ProfileFromFileDialog::_on_save);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(720, 640);
    // Must come last, since it uses the form, name field, table and check line. Later edits do not
    // refresh the preview; only the Preview button does.
    _refresh_preview();
}

// Rows may differ in length, so the table is as wide as the longest row or the header, and cells
// missing from a short row stay empty.
void ProfileFromFileDialog::_show_preview(const ProfilePreview& preview) {
    std::size_t columns = preview.header.size();
    for (const auto& r : preview.rows) columns = std::max(columns, r.size());
    table_->clear();
    table_->setColumnCount(static_cast<int>(columns));
    table_->setRowCount(static_cast<int>(preview.rows.size()));
    QStringList headers;
    // Headings start with the zero-based column number, followed by the file's own heading if
    // there is one. The header {"x", ""} over three-column rows gives "0: x", "1", "2".
    for (std::size_t c = 0; c < columns; ++c)
        headers << (c < preview.header.size() && !preview.header[c].empty()
                        ? QStringLiteral("%1: %2").arg(c).arg(qs(preview.header[c]))
                        : QString::number(c));
    table_->setHorizontalHeaderLabels(headers);
    for (std::size_t r = 0; r < preview.rows.size(); ++r)
        for (std::size_t c = 0; c < preview.rows[r].size(); ++c)
            table_->setItem(static_cast<int>(r), static_cast<int>(c), new QTableWidgetItem(qs(preview.rows[r][c])));
    table_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
}

// Works in three steps that fail differently. Refused settings leave the old table in place,
// unreadable rows empty it, and a failed full load keeps the new rows visible beside the error,
// which helps in finding the wrong field.
void ProfileFromFileDialog::_refresh_preview() {
    Json profile;
    try {
        profile = read_profile_form(form_->texts());
    } catch (const std::exception& e) {
        check_->setText(QStringLiteral("Invalid settings: ") + qs(e.what()));
        return;
    }
    try {
        _show_preview(preview_with_profile(file_, profile));
    } catch (const std::exception& e) {
        // An empty preview sets the table to zero rows and columns, so rows from an earlier
        // profile do not stay next to the error.
        _show_preview({});
        check_->setText(QStringLiteral("The first rows cannot be shown: ") + qs(e.what()));
        return;
    }
    try {
        // Runs the real loader over the file, because rows that display well may still not give
        // usable points.
        const LoadResult r = Loading::load_with_profile(file_, profile, ss(name_->text().trimmed()));
        check_->setText(QStringLiteral("This profile reads %1 points from the file.").arg(r.data.size()));
    } catch (const std::exception& e) {
        check_->setText(QStringLiteral("This profile does not read the file yet: ") + qs(e.what()));
    }
}

// Checks the name first and the settings second, and each failure leaves the dialog open with the
// entries intact. The preview's outcome is not consulted, so a profile that does not read this
// sample can still be saved.
void ProfileFromFileDialog::_on_save() {
    const QString name = name_->text().trimmed();
    if (name.isEmpty()) {
        dialogs().warning(QStringLiteral("Profile from file"), QStringLiteral("Please enter a profile name."));
        return;
    }
    // An empty name_taken_ skips the duplicate check, so a caller without a list of names can pass
    // none.
    if (name_taken_ && name_taken_(ss(name))) {
        dialogs().warning(QStringLiteral("Profile from file"), QStringLiteral("A profile with that name already exists."));
        return;
    }
    try {
        chosen_profile_ = read_profile_form(form_->texts());
    } catch (const std::exception& e) {
        dialogs().error(QStringLiteral("Invalid settings"), qs(e.what()));
        return;
    }
    // Set only after the settings were read, so by the time accept() ends the dialog, name() and
    // profile() belong together.
    chosen_name_ = ss(name);
    accept();
}

}  // namespace varelix
