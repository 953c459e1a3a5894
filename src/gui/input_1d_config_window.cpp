/*
 * Lets the user edit the axis types held by an Input1DConfigManager, through a table window and a
 * modal entry dialog. Add and Edit run the dialog, pass its checked entry to the manager and
 * rebuild the table from the manager's data; the table itself is never edited or read back for
 * values. Each row carries its axis type's name as hidden item data, which is how a selection
 * leads back to an entry. Loading and saving the file happen on their own buttons, and closing
 * runs the refresh callback once.
 */
#include "gui/input_1d_config_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/io/axis_types.h"
#include "gui/dialogs.h"

namespace varelix {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Reads one member as display text. Strings come back as they are and numbers in their shortest
// form; an absent member or one of another type gives an empty text, so an incomplete entry can
// still be shown and edited.
QString member(const Json& entry, const char* key)
{
    const Json* v = entry.find(key);
    if (!v) return {};
    if (v->is_string()) return q(v->as_string());
    if (v->is_number()) return q(num::shortest(v->as_double()));
    return {};
}

}  // namespace

// ---- Entry dialog --------------------------------------------------------------------------

AxisTypeEntryDialog::AxisTypeEntryDialog(QWidget* parent, const QString& title, const std::string& name,
                                         const Json* entry)
    : QDialog(parent)
{
    setWindowTitle(title);
    setModal(true);
    setFixedSize(440, 260);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(10, 10, 10, 10);
    auto* grid = new QGridLayout();
    grid->setColumnStretch(1, 1);
    name_ = new QLineEdit(q(name), this);
    units_ = new QLineEdit(entry ? member(*entry, "units") : QString(), this);
    location_ = new QComboBox(this);
    location_->addItems({QStringLiteral("before"), QStringLiteral("behind")});
    // The list is not editable, so a location that matches neither item leaves the selection on
    // the first one, "before". A new entry starts with "behind".
    location_->setCurrentText(entry ? member(*entry, "location") : QStringLiteral("behind"));
    label_ = new QLineEdit(entry ? member(*entry, "label") : QString(), this);
    scaling_ = new QLineEdit(entry ? member(*entry, "scaling") : QStringLiteral("1"), this);
    const std::pair<const char*, QWidget*> rows[] = {
        {"Name:", name_}, {"Units:", units_}, {"Location:", location_}, {"Axis label:", label_}, {"Scaling:", scaling_}};
    int r = 0;
    for (const auto& [text, field] : rows) {
        grid->addWidget(new QLabel(QString::fromLatin1(text), this), r, 0);
        // The object name is the caption without its colon, for example "Units" for "Units:".
        field->setObjectName(QString::fromLatin1(text).chopped(1));
        grid->addWidget(field, r++, 1);
    }
    outer->addLayout(grid);
    outer->addSpacing(12);
    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    outer->addLayout(buttons);
    outer->addStretch(1);
    connect(ok_, &QPushButton::clicked, this, &AxisTypeEntryDialog::_on_ok);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
}

// Checks the trimmed fields one after another and stops at the first one that fails, with a
// message and the dialog still open, so the user can correct it without retyping the rest. result_
// is set only after all checks have passed, right before accept().
void AxisTypeEntryDialog::_on_ok()
{
    const QString name = name_->text().trimmed();
    const QString units = units_->text().trimmed();
    const QString location = location_->currentText().trimmed();
    const QString label = label_->text().trimmed();
    const QString scaling = scaling_->text().trimmed();
    std::optional<double> factor = num::parse_double(scaling.toStdString());
    if (name.isEmpty()) return dialogs().error(QStringLiteral("Invalid name"), QStringLiteral("Name cannot be empty."));
    if (location != QLatin1String("before") && location != QLatin1String("behind"))
        return dialogs().error(QStringLiteral("Invalid location"), QStringLiteral("Location must be 'before' or 'behind'."));
    if (!factor || scaling.isEmpty())
        return dialogs().error(QStringLiteral("Invalid scaling"), QStringLiteral("Scaling must be a number."));
    if (units.isEmpty()) return dialogs().error(QStringLiteral("Invalid units"), QStringLiteral("Units cannot be empty."));
    if (label.isEmpty())
        return dialogs().error(QStringLiteral("Invalid label"), QStringLiteral("Axis label cannot be empty."));
    Json entry = Json::object();
    entry.set("units", units.toStdString());
    entry.set("location", location.toStdString());
    entry.set("label", label.toStdString());
    // Scaling is stored as a number, the other members as strings; member() turns it back into
    // text for the table and the dialog.
    entry.set("scaling", *factor);
    result_ = AxisTypeEntry{name.toStdString(), std::move(entry)};
    accept();
}

// ---- Editor window -------------------------------------------------------------------------

Input1DConfigWindow::Input1DConfigWindow(QWidget* master, Input1DConfigManager& manager,
                                         std::function<void()> on_close_refresh)
    : QWidget(master, Qt::Window), manager_(manager), on_close_refresh_(std::move(on_close_refresh))
{
    // Qt deletes the window once it has closed, so a pointer to it must not be used after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("1D Axis Types Configuration"));
    resize(760, 430);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(12);

    table_ = new QTreeWidget(this);
    table_->setRootIsDecorated(false);
    table_->setColumnCount(4);
    table_->setHeaderLabels({QStringLiteral("Units"), QStringLiteral("Location"), QStringLiteral("Label"),
                             QStringLiteral("Scaling")});
    table_->header()->setSectionResizeMode(QHeaderView::Stretch);
    for (int c = 0; c < 4; ++c) table_->header()->resizeSection(c, 160);
    // Several rows can be selected at once, but Edit and Delete act on one; see _selected_name.
    table_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    table_->setMinimumHeight(12 * table_->fontMetrics().height());
    layout->addWidget(table_, 1);

    auto* column = new QVBoxLayout();
    column->setSpacing(6);
    using W = Input1DConfigWindow;
    const std::pair<const char*, void (W::*)()> buttons[] = {{"Add", &W::_on_add},         {"Edit", &W::_on_edit},
                                                             {"Delete", &W::_on_delete},   {"Reload file", &W::_on_reload},
                                                             {"Save file", &W::_on_save},  {"Close", &W::_on_close}};
    for (const auto& [text, slot] : buttons) {
        auto* b = new QPushButton(QString::fromLatin1(text), this);
        // The caption doubles as the object name, and button() finds the button by it. Changing a
        // caption therefore changes the lookup key as well.
        b->setObjectName(QString::fromLatin1(text));
        // The init-capture copies the member pointer into the lambda, since the local array is
        // gone by the time a button is clicked.
        connect(b, &QPushButton::clicked, this, [this, slot = slot] { (this->*slot)(); });
        column->addWidget(b);
        if (QString::fromLatin1(text) == QLatin1String("Delete")) column->addSpacing(10);  // 16 px with the spacing
    }
    column->addStretch(1);
    layout->addLayout(column);
    _refresh_table();
    show();
}

QPushButton* Input1DConfigWindow::button(const QString& caption) const
{
    return findChild<QPushButton*>(caption);
}

// The names in table order, taken from the hidden item data because no column shows them.
QStringList Input1DConfigWindow::row_names() const
{
    QStringList out;
    for (int i = 0; i < table_->topLevelItemCount(); ++i) out << table_->topLevelItem(i)->data(0, Qt::UserRole).toString();
    return out;
}

// Rebuilds all rows from the manager. Clearing deletes the old items, so the selection is lost and
// item pointers from before must not be kept.
void Input1DConfigWindow::_refresh_table()
{
    table_->clear();
    for (const std::string& name : manager_.keys()) {
        // Each key is expected to have an entry in data, so the result of find is dereferenced
        // directly.
        const Json& e = *manager_.data.find(name);
        auto* item = new QTreeWidgetItem(
            QStringList{member(e, "units"), member(e, "location"), member(e, "label"), member(e, "scaling")});
        // The name sits in column 0 under UserRole; row_names and _selected_name read it from the
        // same place.
        item->setData(0, Qt::UserRole, q(name));
        table_->addTopLevelItem(item);
    }
}

std::optional<std::string> Input1DConfigWindow::_selected_name() const
{
    // The topmost selected row wins: with the second and fourth rows selected, the name of the
    // second is returned.
    for (int i = 0; i < table_->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = table_->topLevelItem(i);
        if (item->isSelected()) return item->data(0, Qt::UserRole).toString().toStdString();
    }
    return std::nullopt;
}

// Blocks in exec() until the dialog is closed. The dialog lives on the stack, so its result is
// handed out by the return value before it is destroyed.
std::optional<AxisTypeEntry> Input1DConfigWindow::run_entry_dialog(QWidget* parent, const QString& title,
                                                                   const std::string& name, const Json* entry)
{
    AxisTypeEntryDialog dialog(parent, title, name, entry);
    dialog.exec();
    return dialog.result();
}

void Input1DConfigWindow::_on_add()
{
    // No name and no entry: the dialog opens with its defaults, "behind" and a scaling of 1.
    const auto result = entry_dialog_(this, QStringLiteral("Add axis type"), {}, nullptr);
    if (!result) return;
    try {
        manager_.upsert(result->name, result->entry);
    } catch (const Error& e) {
        // The manager can refuse an entry by throwing Error. The table is then left alone and the
        // entry has to be typed again, as the dialog is already closed.
        dialogs().error(QStringLiteral("Error"), QString::fromUtf8(e.what()));
        return;
    }
    _refresh_table();
}

void Input1DConfigWindow::_on_edit()
{
    const auto name = _selected_name();
    if (!name) return dialogs().info(QStringLiteral("Edit"), QStringLiteral("Select an axis type first."));
    // A copy, so that the pointer given to the dialog does not point into the store.
    const Json entry = *manager_.data.find(*name);
    const auto result = entry_dialog_(this, QStringLiteral("Edit axis type"), *name, &entry);
    if (!result) return;
    // A refused entry leaves the store as it was, the old name included.
    const Json before = manager_.data;
    try {
        // A rename is a removal followed by an insertion. If the insertion throws, the old name is
        // already gone, which is why the handler puts the whole snapshot back. With an unchanged
        // name there is nothing to remove.
        if (result->name != *name) manager_.remove(*name);
        manager_.upsert(result->name, result->entry);
    } catch (const Error& e) {
        manager_.data = before;
        dialogs().error(QStringLiteral("Error"), QString::fromUtf8(e.what()));
        return;
    }
    _refresh_table();
}

void Input1DConfigWindow::_on_delete()
{
    const auto name = _selected_name();
    if (!name) return dialogs().info(QStringLiteral("Delete"), QStringLiteral("Select an axis type first."));
    // The question names the one entry that will go, which matters when several rows are selected.
    if (!dialogs().ask_yes_no(QStringLiteral("Delete"), QStringLiteral("Delete axis type:\n\n%1 ?").arg(q(*name)))) return;
    manager_.remove(*name);
    _refresh_table();
}

// Loads without asking first, then shows whatever the manager holds afterwards.
void Input1DConfigWindow::_on_reload()
{
    manager_.load();
    _refresh_table();
}

void Input1DConfigWindow::_on_save()
{
    // The confirmation with the path appears only if save() did not throw; after a failure the
    // window stays open with the table unchanged.
    try {
        manager_.save();
    } catch (const Error& e) {
        dialogs().error(QStringLiteral("Save error"), QString::fromUtf8(e.what()));
        return;
    }
    dialogs().info(QStringLiteral("Saved"), QStringLiteral("Saved to:\n%1").arg(QString::fromStdString(path_to_utf8(manager_.path))));
}

void Input1DConfigWindow::_on_close() { close(); }

void Input1DConfigWindow::closeEvent(QCloseEvent* event)
{
    if (!closing_) {
        // Set before the callback runs, so that a second close event, even one raised from inside
        // the callback, does not run it again. Closing asks no question about unsaved changes.
        closing_ = true;
        if (on_close_refresh_) on_close_refresh_();
    }
    event->accept();
}

}  // namespace varelix
