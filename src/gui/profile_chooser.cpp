/*
 * Builds a fixed-size modal dialog around a drop-down of names and records the one the user
 * confirms. The Continue button and the Enter key both end in _on_continue, which stores the text
 * before accepting, so a caller that sees the dialog accepted can read the choice at once. Cancel
 * and Escape go through reject and leave chosen_ as it was.
 */
#include "gui/profile_chooser.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/dialogs.h"

namespace varelix {

ProfileChooser::ProfileChooser(const QString& title, const QStringList& profile_names, QWidget* parent)
    : QDialog(parent), title_(title) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("profile_chooser"));
    setModal(true);
    setFixedSize(380, 170);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->addWidget(new QLabel(QStringLiteral("Select import format:"), this));

    combo_ = new QComboBox(this);
    combo_->setEditable(false);
    combo_->addItems(profile_names);
    // With an empty list no entry is current, so currentText() is empty and _on_continue warns
    // instead of accepting.
    if (!profile_names.isEmpty()) combo_->setCurrentIndex(0);
    layout->addWidget(combo_);
    layout->addStretch(1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    continue_ = new QPushButton(QStringLiteral("Continue"), this);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    // Enter is answered in keyPressEvent wherever the focus is.
    continue_->setAutoDefault(false);
    cancel_->setAutoDefault(false);
    buttons->addWidget(continue_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    connect(continue_, &QPushButton::clicked, this, &ProfileChooser::_on_continue);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    combo_->setFocus(Qt::OtherFocusReason);
}

void ProfileChooser::_on_continue() {
    // As chosen: a profile's name may begin or end with a blank.
    const QString name = combo_->currentText();
    if (name.isEmpty()) {
        dialogs().warning(title_, QStringLiteral("Please select a format."));
        return;
    }
    chosen_ = name;
    accept();
}

void ProfileChooser::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter arrives with KeypadModifier set, so that bit is masked out before the
    // test; Ctrl+Enter or Shift+Enter still fails it and goes on to QDialog.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        _on_continue();
        return;
    }
    QDialog::keyPressEvent(event);  // Escape rejects
}

}  // namespace varelix
