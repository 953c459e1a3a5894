#include "gui/load_data_dialog.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/dialogs.h"

namespace varelix {

LoadDataDialog::LoadDataDialog(const QStringList& profile_names, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("Load Data"));
    setModal(true);
    _create_widgets(profile_names);
    resize(180, 120);
}

void LoadDataDialog::_create_widgets(const QStringList& profile_names) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);

    auto* label = new QLabel(QStringLiteral("Select import format:"), this);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(label);
    layout->addSpacing(6);

    combo_ = new QComboBox(this);
    combo_->setEditable(false);
    // Long names must not widen the dialog; the open list shows them in full.
    combo_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    combo_->setMinimumContentsLength(8);
    combo_->addItems(profile_names);
    if (!profile_names.isEmpty()) combo_->setCurrentIndex(0);
    layout->addWidget(combo_);
    layout->addSpacing(12);

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    buttons->addStretch(1);
    load_ = new QPushButton(QStringLiteral("Load"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Enter anywhere means Load; the combo box keeps the focus, so no button is the default
    // through focus and the key is handled in keyPressEvent.
    load_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    // Both buttons fit side by side in the 180-pixel dialog.
    load_->setMinimumWidth(50);
    cancel_->setMinimumWidth(50);
    buttons->addWidget(load_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    layout->addStretch(1);

    connect(load_, &QPushButton::clicked, this, &LoadDataDialog::_on_load);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    combo_->setFocus(Qt::OtherFocusReason);
}

void LoadDataDialog::_on_load() {
    const QString name = combo_->currentText().trimmed();
    if (name.isEmpty()) {
        dialogs().warning(QStringLiteral("Load Data"), QStringLiteral("Please select a format."));
        return;
    }
    chosen_ = name;
    accept();
}

void LoadDataDialog::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        _on_load();
        return;
    }
    // Escape rejects, as in every dialog.
    QDialog::keyPressEvent(event);
}

}  // namespace varelix
