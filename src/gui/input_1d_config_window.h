#pragma once
// The editor of the scan-axis types ("1D Axis Types Configuration"): lists the AxisTypes of a
// store, adds, edits, renames and deletes them in memory, reloads the file or saves it. The
// store belongs to the opener; the window tells it through on_close_refresh when it closes.
#include <functional>
#include <optional>
#include <string>

#include <QDialog>
#include <QWidget>

#include "core/base/json.h"

class QComboBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace varelix {

class Input1DConfigManager;

// The values the entry dialog returns when accepted.
struct AxisTypeEntry {
    std::string name;
    Json entry;  // units, location, label (trimmed texts) and scaling (a double)
};

// The modal "Add axis type" / "Edit axis type" dialog.
class AxisTypeEntryDialog : public QDialog {
    Q_OBJECT
public:
    // Fields start empty, "behind" and "1" (Add), or with `name` and `entry` (Edit).
    AxisTypeEntryDialog(QWidget* parent, const QString& title, const std::string& name = {},
                        const Json* entry = nullptr);

    QLineEdit* name_field() const { return name_; }
    QLineEdit* units_field() const { return units_; }
    QComboBox* location_field() const { return location_; }
    QLineEdit* label_field() const { return label_; }
    QLineEdit* scaling_field() const { return scaling_; }
    QPushButton* ok_button() const { return ok_; }

    // OK: checks the trimmed fields in order (name, location, scaling, units, label); the first
    // failure shows its error box and keeps the dialog open; otherwise accepts.
    void _on_ok();
    // The result once accepted, else nullopt.
    const std::optional<AxisTypeEntry>& result() const { return result_; }

private:
    QLineEdit* name_ = nullptr;
    QLineEdit* units_ = nullptr;
    QComboBox* location_ = nullptr;
    QLineEdit* label_ = nullptr;
    QLineEdit* scaling_ = nullptr;
    QPushButton* ok_ = nullptr;
    std::optional<AxisTypeEntry> result_;
};

class Input1DConfigWindow : public QWidget {
    Q_OBJECT
public:
    // Runs the entry dialog modally; nullopt when it was not accepted. Replaceable in tests.
    using EntryDialogFn = std::function<std::optional<AxisTypeEntry>(QWidget* parent, const QString& title,
                                                                     const std::string& name, const Json* entry)>;

    // Modeless; shown at once. `manager` must outlive the window.
    Input1DConfigWindow(QWidget* master, Input1DConfigManager& manager, std::function<void()> on_close_refresh = {});

    QTreeWidget* table() const { return table_; }
    QPushButton* button(const QString& caption) const;
    // The AxisType names of the rows, in row order.
    QStringList row_names() const;
    void set_entry_dialog(EntryDialogFn fn) { entry_dialog_ = std::move(fn); }

    void _on_add();
    void _on_edit();
    void _on_delete();
    void _on_reload();
    void _on_save();
    // Calls on_close_refresh and closes the window.
    void _on_close();

    // The entry dialog run with exec().
    static std::optional<AxisTypeEntry> run_entry_dialog(QWidget* parent, const QString& title, const std::string& name,
                                                         const Json* entry);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void _refresh_table();
    // The name of the first selected row, or nullopt.
    std::optional<std::string> _selected_name() const;

    Input1DConfigManager& manager_;
    std::function<void()> on_close_refresh_;
    EntryDialogFn entry_dialog_ = &Input1DConfigWindow::run_entry_dialog;
    QTreeWidget* table_ = nullptr;
    bool closing_ = false;
};

}  // namespace varelix
