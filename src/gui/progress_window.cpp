/*
 * Shows a modal progress dialog that the working code keeps alive: each label or value update
 * processes the pending events, which repaints the window and delivers a click on Cancel.
 * Cancelling only sets a flag that the work polls through the handle; the window stays up until
 * finish() hides it. QtProgressHandle deletes the window but holds it by QPointer, since a parent
 * may destroy it first.
 */
#include "gui/progress_window.h"

#include <algorithm>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace varelix {

ProgressWindow::ProgressWindow(const QString& title, const QString& label, int maximum, bool cancellable,
                               QWidget* parent)
    : QDialog(parent), cancellable_(cancellable) {
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(title);
    setModal(true);
    setMinimumWidth(360);
    auto* layout = new QVBoxLayout(this);
    label_ = new QLabel(label, this);
    layout->addWidget(label_);
    bar_ = new QProgressBar(this);
    // A maximum of 0 or less gives the range 0 to 0, which Qt shows as a busy indicator rather
    // than an empty bar.
    bar_->setRange(0, std::max(0, maximum));
    bar_->setValue(0);
    layout->addWidget(bar_);
    if (cancellable_) {
        auto* row = new QHBoxLayout;
        row->addStretch();
        cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
        connect(cancel_, &QPushButton::clicked, this, [this] { press_cancel(); });
        row->addWidget(cancel_);
        layout->addLayout(row);
    }
    show();
    raise();
    pump();
}

ProgressWindow::~ProgressWindow() = default;

void ProgressWindow::set_label(const QString& text) {
    label_->setText(text);
    pump();
}

void ProgressWindow::set_value(int value) {
    // QProgressBar ignores values outside its range, so an overshoot is clamped: 12 on a bar of 10
    // shows it full instead of leaving the old value.
    bar_->setValue(std::clamp(value, bar_->minimum(), bar_->maximum()));
    pump();
}

void ProgressWindow::finish() {
    // Until this is set, closeEvent refuses to close the window and at most treats the attempt as
    // Cancel.
    finished_ = true;
    hide();
}

void ProgressWindow::reject() {
    // Not QDialog::reject: the window closes when the work has stopped, not before.
    if (cancellable_) press_cancel();
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    if (finished_) {
        event->accept();
        return;
    }
    event->ignore();
    if (cancellable_) press_cancel();
}

void ProgressWindow::press_cancel() {
    // A repeated press, say Escape after the button, would append the cancelling line a second
    // time.
    if (cancelled_) return;
    cancelled_ = true;
    if (cancel_) cancel_->setEnabled(false);
    label_->setText(label_->text() + QStringLiteral("\nCancelling…"));
}

void ProgressWindow::pump() {
    // The window is modal, so the user's input reaches only the Cancel button.
    QCoreApplication::processEvents();
}

QtProgressHandle::QtProgressHandle(const QString& title, const QString& label, int maximum, bool cancellable,
                                   QWidget* parent)
    : window_(new ProgressWindow(title, label, maximum, cancellable, parent)) {}

QtProgressHandle::~QtProgressHandle() {
    finish();
    // Null when the parent has already destroyed the window, and deleting null does nothing.
    delete window_.data();
}

void QtProgressHandle::set_label(const QString& text) {
    // After Cancel the window says that it is cancelling.
    if (window_ && !window_->cancelled()) window_->set_label(text);
}

void QtProgressHandle::set_value(int value) {
    // Unlike the label, the bar keeps moving after Cancel while the running work winds down.
    if (window_) window_->set_value(value);
}

// A window closed under the run stops it.
bool QtProgressHandle::cancelled() const { return !window_ || window_->cancelled(); }

void QtProgressHandle::finish() {
    if (window_) window_->finish();
}

}  // namespace varelix
