#include "gui/fit_progress.h"

#include <QCoreApplication>
#include <QProgressBar>
#include <QVBoxLayout>

namespace varelix {

FitProgressWindow::FitProgressWindow(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("FitProgressWindow"));
    setWindowTitle(QStringLiteral("Fitting…"));
    setFixedSize(300, 50);
    setModal(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    bar_ = new QProgressBar(this);
    // Minimum and maximum 0: the busy indicator.
    bar_->setRange(0, 0);
    bar_->setTextVisible(false);
    layout->addWidget(bar_);
    show();
    raise();
    // Draw it before the fit takes the event loop.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

FitProgressWindow::~FitProgressWindow() = default;

void FitProgressWindow::finish() {
    bar_->setRange(0, 1);
    bar_->setValue(0);
    hide();
    close();
}

}  // namespace varelix
