/*
 * Shows a modal dialog for choosing a filter and typing its parameters, then hands the choice to
 * its owner through two callbacks; it does no filtering itself. Picking a name rebuilds the
 * parameter rows from the filter's description, and Apply reads those rows back into a JSON
 * object. The rows live in two parallel lists, entries_ and entry_names_, which have to be changed
 * together. Neither button closes the dialog, so a filter can be applied repeatedly with different
 * values.
 */
#include "gui/filter_window.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/processing/filtering.h"
#include "gui/dialogs.h"

namespace varelix {

namespace {
QString qstr(const std::string& s) { return QString::fromStdString(s); }
}  // namespace

FilterWindow::FilterWindow(QWidget* master, ApplyCallback apply_callback, DisableCallback disable_callback,
                           const std::optional<ActiveFilter>& initial)
    : QDialog(master), apply_callback_(std::move(apply_callback)), disable_callback_(std::move(disable_callback)) {
    setWindowTitle(QStringLiteral("Filter Data"));
    setObjectName(QStringLiteral("Filter Data"));
    setModal(true);
    setFixedSize(250, 150);
    _create_widgets();

    // An absent or unknown initial filter leaves the dialog with nothing chosen and no rows.
    if (initial && Filtering::find_filter(initial->function_name)) {
        const int index = combo_->findText(qstr(initial->function_name));
        {
            // The rows are built here with their stored values, not by the list's signal.
            const QSignalBlocker block(combo_);
            combo_->setCurrentIndex(index);
        }
        _build_param_rows(initial->function_name);
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            // A stored value is shown only if params is an object and the entry is a number;
            // otherwise the field stays empty, and Apply will ask for it.
            const Json* v = initial->params.is_object() ? initial->params.find(entry_names_[i]) : nullptr;
            if (v && v->is_number()) entries_[i]->setText(qstr(Filtering::param_text(*v)));
        }
    }
}

void FilterWindow::_create_widgets() {
    auto* layout = new QVBoxLayout(this);

    auto* choose_row = new QHBoxLayout;
    choose_row->addWidget(new QLabel(QStringLiteral("Choose filter:"), this));
    combo_ = new QComboBox(this);
    combo_->setObjectName(QStringLiteral("filter"));
    combo_->setEditable(false);
    for (const std::string& name : Filtering::filter_names_sorted()) combo_->addItem(qstr(name));
    // "none" names no filter: it is shown while nothing is chosen and cannot be picked.
    combo_->setPlaceholderText(QStringLiteral("none"));
    // Adding the first item selects it, so the selection has to be cleared for the placeholder to
    // appear.
    combo_->setCurrentIndex(-1);
    choose_row->addWidget(combo_, 1);
    layout->addLayout(choose_row);

    param_area_ = new QWidget(this);
    param_area_->setObjectName(QStringLiteral("parameters"));
    param_layout_ = new QVBoxLayout(param_area_);
    param_layout_->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(param_area_, 1);

    auto* buttons = new QHBoxLayout;
    apply_ = new QPushButton(QStringLiteral("Apply"), this);
    disable_ = new QPushButton(QStringLiteral("Disable"), this);
    // Buttons in a QDialog are auto-default, so without this Enter in a parameter field could
    // press one of them.
    apply_->setAutoDefault(false);
    disable_->setAutoDefault(false);
    buttons->addWidget(apply_, 1);
    buttons->addWidget(disable_, 1);
    layout->addLayout(buttons);

    // Connected after the list is filled, so that adding items does not build rows.
    connect(combo_, &QComboBox::currentTextChanged, this,
            [this](const QString& name) { _build_param_rows(name.toStdString()); });
    connect(apply_, &QPushButton::clicked, this, &FilterWindow::_on_apply);
    connect(disable_, &QPushButton::clicked, this, &FilterWindow::_on_disable);
}

// Empties the parameter area, then adds one row per parameter of the named filter. An unknown or
// empty name leaves the area blank.
void FilterWindow::_build_param_rows(const std::string& func_name) {
    while (QLayoutItem* item = param_layout_->takeAt(0)) {
        if (QLayout* row = item->layout()) {
            while (QLayoutItem* cell = row->takeAt(0)) {
                // takeAt hands over the item but not its widget, which belongs to param_area_, so
                // both are deleted. For the row's stretch widget() is null, and deleting null does
                // nothing.
                delete cell->widget();
                delete cell;
            }
        }
        delete item->widget();
        delete item;
    }
    // The old pointers refer to widgets just deleted, so the lists are cleared before any return.
    entries_.clear();
    entry_names_.clear();

    const FilterInfo* info = Filtering::find_filter(func_name);
    if (!info) return;
    for (const FilterParam& p : info->params) {
        auto* row = new QHBoxLayout;
        auto* label = new QLabel(qstr(p.name) + QLatin1Char(':'), param_area_);
        auto* entry = new QLineEdit(param_area_);
        entry->setObjectName(qstr(p.name));
        // Twelve characters wide, plus the frame.
        entry->setFixedWidth(entry->fontMetrics().averageCharWidth() * 12 + 8);
        row->addWidget(label);
        row->addWidget(entry);
        row->addStretch(1);
        param_layout_->addLayout(row);
        // Both lists grow together: index i must name the same parameter in each, as the
        // constructor and _on_apply rely on it.
        entries_.push_back(entry);
        entry_names_.push_back(p.name);
    }
}

std::string FilterWindow::chosen_filter() const {
    if (combo_->currentIndex() < 0) return {};
    return combo_->currentText().toStdString();
}

void FilterWindow::_on_apply() {
    const std::string name = chosen_filter();
    if (!Filtering::find_filter(name)) {
        dialogs().error(QStringLiteral("Filter Error"), QStringLiteral("Invalid filter chosen."));
        return;
    }
    // The fields are checked in order and the first empty or unreadable one ends the command, so
    // the callback receives either a complete set of parameters or nothing.
    Json params = Json::object();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const QString param = qstr(entry_names_[i]);
        const QString text = entries_[i]->text().trimmed();
        if (text.isEmpty()) {
            dialogs().error(QStringLiteral("Filter Error"),
                            QStringLiteral("Please enter a value for '") + param + QStringLiteral("'."));
            return;
        }
        const std::optional<Json> value = Filtering::parse_param_text(text.toStdString());
        if (!value) {
            dialogs().error(QStringLiteral("Filter Error"),
                            QStringLiteral("Invalid number for '") + param + QStringLiteral("': ") + text);
            return;
        }
        params.set(entry_names_[i], *value);
    }
    if (apply_callback_) apply_callback_(name, params);
}

void FilterWindow::keyPressEvent(QKeyEvent* event) {
    // Swallows Escape, which QDialog would otherwise treat as reject and close the window.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FilterWindow::_on_disable() {
    // The chosen filter and typed values stay in place, so Apply can turn the same filter on
    // again.
    if (disable_callback_) disable_callback_();
}

}  // namespace varelix
