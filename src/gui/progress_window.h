#pragma once
// The progress window behind Dialogs::progress: a label, a determinate bar and, for a
// cancellable run, a Cancel button. Modal over its opener; every set_label and set_value
// repaints it and delivers pending events, so Cancel works while the caller's thread does the
// bookkeeping of a run.
#include <QDialog>
#include <QPointer>

#include "gui/dialogs.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace varelix {

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    // Shown at once and drawn before the constructor returns.
    ProgressWindow(const QString& title, const QString& label, int maximum, bool cancellable, QWidget* parent);
    ~ProgressWindow() override;

    void set_label(const QString& text);
    void set_value(int value);
    bool cancelled() const { return cancelled_; }
    void finish();

    QLabel* label() const { return label_; }
    QProgressBar* bar() const { return bar_; }
    QPushButton* cancel_button() const { return cancel_; }  // null when not cancellable

    // Escape and the window's close button mean Cancel for a cancellable run; otherwise
    // the window stays until the work is done.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void press_cancel();
    void pump();

    QLabel* label_ = nullptr;
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    bool cancellable_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
};

// A ProgressHandle on a ProgressWindow; the window goes with the handle.
class QtProgressHandle : public ProgressHandle {
public:
    QtProgressHandle(const QString& title, const QString& label, int maximum, bool cancellable, QWidget* parent);
    ~QtProgressHandle() override;
    void set_label(const QString& text) override;
    void set_value(int value) override;
    bool cancelled() const override;
    void finish() override;
    // Null once the window is gone (its opener closed under it).
    ProgressWindow* window() const { return window_; }

private:
    QPointer<ProgressWindow> window_;
};

}  // namespace varelix
