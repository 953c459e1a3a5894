#pragma once
// The "Filter Data" window: picks one smoothing filter of the registry, takes its parameters as
// typed, and hands them to the main window. It keeps no state beyond its fields; the main
// window holds the active filter and passes it in again on every opening.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QDialog>

#include "core/base/json.h"
#include "core/data/workspace.h"

class QComboBox;
class QKeyEvent;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace varelix {

class FilterWindow : public QDialog {
    Q_OBJECT
public:
    using ApplyCallback = std::function<void(const std::string& func_name, const Json& params)>;
    using DisableCallback = std::function<void()>;

    // `initial` is the active filter, or nullopt; a name the registry does not know opens the
    // window with no filter chosen.
    FilterWindow(QWidget* master, ApplyCallback apply_callback, DisableCallback disable_callback,
                 const std::optional<ActiveFilter>& initial);

    QComboBox* filter_combo() const { return combo_; }
    QPushButton* apply_button() const { return apply_; }
    QPushButton* disable_button() const { return disable_; }
    // The parameter entries of the chosen filter, in parameter order.
    const std::vector<QLineEdit*>& param_entries() const { return entries_; }
    // The filter the list names, or an empty text for none.
    std::string chosen_filter() const;

    // "Apply": checks the entries and calls the apply callback; the window stays open.
    void _on_apply();
    // "Disable": calls the disable callback; the window stays open.
    void _on_disable();

protected:
    // Escape does not close the window: it closes through its title bar only.
    void keyPressEvent(QKeyEvent* event) override;

private:
    void _create_widgets();
    // Replaces the parameter rows by empty rows of the named filter (none for an unknown name).
    void _build_param_rows(const std::string& func_name);

    ApplyCallback apply_callback_;
    DisableCallback disable_callback_;
    QComboBox* combo_ = nullptr;
    QWidget* param_area_ = nullptr;
    QVBoxLayout* param_layout_ = nullptr;
    QPushButton* apply_ = nullptr;
    QPushButton* disable_ = nullptr;
    std::vector<QLineEdit*> entries_;
    std::vector<std::string> entry_names_;
};

}  // namespace varelix
