/*
 * Turns a JSON object into a form with one text field per member and writes the edited texts back.
 * open() reads the file and builds the rows, and save_config() gathers the texts, writes them,
 * runs the owner's callback and closes the window. Both methods work on one ordered list that
 * pairs each key with its field, so members are written from the same order in which they were
 * shown. Failures to read or write appear in a message box and in the return value.
 */
#include "gui/plot_config_window.h"

#include <exception>

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "core/base/files.h"
#include "core/config/plot_config_edit.h"
#include "gui/dialogs.h"

namespace varelix {

namespace {

const QString kTitle = QStringLiteral("Plot Config");

QString qs(const std::string& utf8) { return QString::fromStdString(utf8); }

}  // namespace

// Qt::Window gives it a frame of its own although it has a parent, which still deletes it if the
// parent goes first.
PlotConfigWindow::PlotConfigWindow(QWidget* parent, std::filesystem::path config_path,
                                   std::function<void()> update_callback)
    : QWidget(parent, Qt::Window),
      config_path_(std::move(config_path)),
      update_callback_(std::move(update_callback)) {
    setWindowTitle(kTitle);
}

PlotConfigWindow* PlotConfigWindow::open_window(QWidget* parent, const std::filesystem::path& config_path,
                                                std::function<void()> update_callback) {
    auto* w = new PlotConfigWindow(parent, config_path, std::move(update_callback));
    // Set only on this path. A window constructed directly is not deleted on close and stays with
    // its creator or parent.
    w->setAttribute(Qt::WA_DeleteOnClose);
    if (!w->open()) {
        delete w;
        return nullptr;
    }
    return w;
}

bool PlotConfigWindow::open() {
    // The file is read once per window. Building the rows again would add a second set of fields.
    if (opened_) {  // already open: bring it forward
        show();
        raise();
        activateWindow();
        return true;
    }
    try {
        config_ = read_plot_config_for_edit(config_path_);
    } catch (const std::exception& e) {
        dialogs().error(kTitle, QStringLiteral("Cannot open the plot configuration file:\n") + qs(e.what()));
        return false;
    }
    _create_widgets();
    // Set only after the rows exist, so a failed read leaves the window unopened and open() can be
    // tried again.
    opened_ = true;
    adjustSize();
    show();
    return true;
}

void PlotConfigWindow::_create_widgets() {
    auto* grid = new QGridLayout(this);
    // 5 pixels around every label and field, as padding on each side.
    grid->setContentsMargins(5, 5, 5, 5);
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);

    // The row counter outlives the loop to place the button: three members fill rows 0 to 2 and
    // Apply lands in row 3.
    int row = 0;
    for (const auto& [key, value] : config_.as_object()) {
        auto* label = new QLabel(qs(key), this);
        auto* edit = new QLineEdit(qs(plot_config_value_text(value)), this);
        // The default entry width: 20 average characters.
        edit->setMinimumWidth(edit->fontMetrics().horizontalAdvance(QLatin1Char('0')) * 20 + 8);
        // A new QLineEdit has its cursor at the end, which would scroll a long value so that its
        // start is hidden.
        edit->setCursorPosition(0);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        // The key is copied, so the list does not depend on config_, which save_config replaces.
        fields_.emplace_back(key, edit);
        ++row;
    }

    apply_button_ = new QPushButton(QStringLiteral("Apply"), this);
    // Centred across both columns, 10 pixels above (the row spacing) and below.
    grid->addWidget(apply_button_, row, 0, 1, 2, Qt::AlignHCenter);
    grid->setContentsMargins(5, 5, 5, 10);
    connect(apply_button_, &QPushButton::clicked, this, [this] { save_config(); });
}

bool PlotConfigWindow::save_config() {
    std::vector<std::pair<std::string, std::string>> texts;
    texts.reserve(fields_.size());
    for (const auto& [key, edit] : fields_) texts.emplace_back(key, edit->text().toStdString());
    const Json updated = plot_config_from_texts(texts);
    try {
        write_plot_config(config_path_, updated);
    } catch (const std::exception& e) {
        dialogs().error(kTitle, QStringLiteral("Could not save the configuration:\n") + qs(e.what()));
        return false;
    }
    // Updated only after the write succeeded, so a failed save leaves the previous copy in place.
    config_ = updated;
    // Calling an empty std::function throws, so an owner without a redraw is skipped.
    if (update_callback_) {
        try {
            update_callback_();
        } catch (const std::exception& e) {
            // The file is saved; the opener's redraw failing must not lose that.
            dialogs().error(kTitle, QStringLiteral("The configuration was saved, but redrawing failed:\n") +
                                        qs(e.what()));
        }
    }
    dialogs().info(QStringLiteral("Success"), QStringLiteral("Configuration updated!"));
    // Closing comes last because it may schedule this window for deletion. Qt defers that deletion
    // to the event loop, so returning from here is still valid.
    close();
    return true;
}

QStringList PlotConfigWindow::keys() const {
    QStringList out;
    for (const auto& f : fields_) out << qs(f.first);
    return out;
}

// Keys are compared exactly, including case, and the first match wins.
QLineEdit* PlotConfigWindow::field(const QString& key) const {
    const std::string k = key.toStdString();
    for (const auto& f : fields_) {
        if (f.first == k) return f.second;
    }
    return nullptr;
}

}  // namespace varelix
