#pragma once
// "Input Loader Manager": the modal editor of input_loader.json. A drop-down of the profiles,
// Add, Duplicate, Save, Delete and "From file...", and a form of the twelve settings whose
// fields follow the file type. The file logic (repair, checks, writes with backup, detection)
// lives in core/io/profile_store.h and core/io/profile_detect.h; these windows only gather
// the texts and show the outcomes through dialogs().
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include <QDialog>

#include "core/base/json.h"
#include "core/io/profile_detect.h"
#include "core/io/profile_store.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace varelix {

// The twelve labelled fields of a LoaderProfile. "File type", "Separator is regex" and
// "Decimal" are read-only drop-downs, the others text fields; with the file type "excel" the
// text-only fields are disabled and the sheet fields enabled, and the reverse otherwise.
class ProfileForm : public QWidget {
    Q_OBJECT
public:
    explicit ProfileForm(QWidget* parent = nullptr);

    // Shows a profile's values (the default for a missing key), then applies the file-type rules.
    void set_profile(const Json& profile);
    // The field texts, one per key.
    ProfileFormTexts texts() const;
    // The field of a key (a QComboBox or a QLineEdit), nullptr for another key.
    QWidget* field(const std::string& key) const;
    // Sets a field's text (a drop-down shows a value outside its list as an extra entry).
    void set_text(const std::string& key, const QString& text);
    // The label texts in form order.
    QStringList labels() const;

    void _apply_file_type_rules();

private:
    std::map<std::string, QWidget*> fields_;
    QStringList labels_;
};

class InputLoaderManagerWindow : public QDialog {
    Q_OBJECT
public:
    // Opens the manager on `config_path` (the user's input_loader.json by default), creating a
    // missing file from `default_copy` (the installed copy by default), repairing the entries
    // and showing the first profile in case-insensitive order. The boxes of an unreadable file
    // show during construction. `update_callback` (may be empty) runs after every write.
    InputLoaderManagerWindow(QWidget* master, std::function<void()> update_callback,
                             std::filesystem::path config_path = {}, std::filesystem::path default_copy = {});

    // The window's copy of the file and the profile shown.
    const Json& loaders() const { return loaders_; }
    const std::optional<std::string>& current_name() const { return current_name_; }

    QComboBox* profile_combo() const { return combo_; }
    ProfileForm* form() const { return form_; }
    // "Add", "Duplicate", "Save", "Delete", "From file...", "Close".
    QPushButton* button(const QString& caption) const;

    // Shows the named profile; a name not in the copy does nothing. Unsaved edits are dropped.
    void _show_profile(const std::string& name);
    void _on_save();
    void _on_add();
    void _on_duplicate();
    void _on_delete();
    // Proposes a profile from a chosen sample file, lets the user correct it and adds it.
    void _on_from_file();
    // Writes the whole copy with backup; "Save failed" on failure. True when written.
    bool _write_copy();

private:
    void _create_widgets();
    void _refresh_names(const std::string& select);
    void _add_and_show(const std::string& name, const Json& profile);

    std::filesystem::path config_path_;
    std::function<void()> update_callback_;
    Json loaders_ = Json::object();
    std::optional<std::string> current_name_;
    QComboBox* combo_ = nullptr;
    ProfileForm* form_ = nullptr;
    std::map<QString, QPushButton*> buttons_;
};

// "Profile from file": a proposed profile with its name, every field correctable, and the
// first rows of the file as the edited profile reads them. Save checks the form and the name
// (`name_taken` tells a name in use) and accepts; the result is then in name() and profile().
class ProfileFromFileDialog : public QDialog {
    Q_OBJECT
public:
    ProfileFromFileDialog(std::filesystem::path file, const ProfileProposal& proposal, const QString& name,
                          std::function<bool(const std::string&)> name_taken, QWidget* parent = nullptr);

    QLineEdit* name_edit() const { return name_; }
    ProfileForm* form() const { return form_; }
    QTableWidget* table() const { return table_; }
    QLabel* check_label() const { return check_; }
    QPushButton* preview_button() const { return preview_button_; }
    QPushButton* save_button() const { return save_button_; }

    const std::string& name() const { return chosen_name_; }
    const Json& profile() const { return chosen_profile_; }

    // Reads the form and shows the file's first rows and how many points it reads; a form or
    // file that does not fit is said in the check line.
    void _refresh_preview();
    void _on_save();

private:
    void _show_preview(const ProfilePreview& preview);

    std::filesystem::path file_;
    std::function<bool(const std::string&)> name_taken_;
    QLineEdit* name_ = nullptr;
    ProfileForm* form_ = nullptr;
    QTableWidget* table_ = nullptr;
    QLabel* check_ = nullptr;
    QPushButton* preview_button_ = nullptr;
    QPushButton* save_button_ = nullptr;
    std::string chosen_name_;
    Json chosen_profile_;
};

}  // namespace varelix
