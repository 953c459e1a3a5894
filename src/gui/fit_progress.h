#pragma once
// The small window shown while a fit runs: "Fitting…" with an indeterminate progress bar. It
// holds the input grab and stays above its parent; the fit blocks the event loop meanwhile, so
// the bar does not move.
#include <QDialog>

class QProgressBar;

namespace varelix {

class FitProgressWindow : public QDialog {
    Q_OBJECT
public:
    // Shown at once and drawn before the constructor returns.
    explicit FitProgressWindow(QWidget* parent);
    ~FitProgressWindow() override;

    QProgressBar* bar() const { return bar_; }
    // Stops the bar and closes the window.
    void finish();

private:
    QProgressBar* bar_ = nullptr;
};

}  // namespace varelix
