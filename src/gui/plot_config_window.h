#pragma once
// "Plot Config": one text field per member of plot_config.json, in the file's order; Apply
// writes the edited values back and lets the opener redraw. The window knows no keys, so new
// keys need no change here. Reading, value texts and the file form live in
// core/config/plot_config_edit.h; this window only shows and gathers the texts.
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <QWidget>

#include "core/base/json.h"

class QLineEdit;
class QPushButton;

namespace varelix {

class PlotConfigWindow : public QWidget {
    Q_OBJECT

public:
    // Builds nothing yet: open() reads the file. `update_callback` is called after each
    // successful save (the opener's redraw); it may be empty.
    PlotConfigWindow(QWidget* parent, std::filesystem::path config_path, std::function<void()> update_callback);

    // The usual entry: a new window on `config_path`, opened and shown, deleted when closed.
    // When the file is missing, unreadable or not a JSON object it shows the error box
    // "Plot Config" / "Cannot open the plot configuration file:\n{error}" and returns nullptr.
    static PlotConfigWindow* open_window(QWidget* parent, const std::filesystem::path& config_path,
                                         std::function<void()> update_callback);

    // Reads the file, builds one row per member and shows the window (not modal). On failure
    // shows the error box above and returns false; the window stays hidden.
    bool open();

    // The "Apply" button: stores each field's value, writes the file, calls the callback, shows
    // "Success" / "Configuration updated!" and closes. When writing fails it shows
    // "Plot Config" / "Could not save the configuration:\n{error}", keeps the file as it was and
    // stays open with the edits; returns false.
    bool save_config();

    // The keys in field order and the field of a key (nullptr when absent), for tests and callers.
    QStringList keys() const;
    QLineEdit* field(const QString& key) const;
    QPushButton* apply_button() const { return apply_button_; }

private:
    void _create_widgets();

    std::filesystem::path config_path_;
    std::function<void()> update_callback_;
    Json config_;  // the copy taken when the window opened
    std::vector<std::pair<std::string, QLineEdit*>> fields_;
    QPushButton* apply_button_ = nullptr;
    bool opened_ = false;
};

}  // namespace varelix
