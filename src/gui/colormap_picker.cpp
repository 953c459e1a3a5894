/*
 * Fills the colormap list in the constructor, which also shows the dialog without blocking, so the
 * result reaches the opener through the callback. Clicks on a button or a strip both end in
 * choose(), which runs the callback and then closes. An event filter on the application object
 * hands wheel events to wheel_scroll(). wheel_filter_ records that this filter is installed;
 * closeEvent() and the destructor both consult it before removing the filter.
 */
#include "gui/colormap_picker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <iostream>

#include "plot/colormaps.h"

namespace varelix {

namespace {

// A preview strip that chooses its colormap on a left click.
class PreviewLabel : public QLabel {
public:
    PreviewLabel(QWidget* parent, std::function<void()> on_click) : QLabel(parent), on_click_(std::move(on_click)) {}

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        if (e->button() == Qt::LeftButton) on_click_();
        else QLabel::mousePressEvent(e);
    }

private:
    std::function<void()> on_click_;
};

}  // namespace

QImage _create_cmap_preview_image(const std::string& cmap_name, int width, int height)
{
    if (!colormaps::has(cmap_name) || width < 1 || height < 1) {
        std::cout << "Could not create a preview of the colormap '" << cmap_name << "'." << std::endl;
        return {};
    }
    return colormaps::preview(colormaps::get(cmap_name), width, height);
}

ColormapPicker::ColormapPicker(QWidget* master, const std::string& current_cmap,
                               std::function<void(const std::string&)> on_select)
    : QDialog(master), on_select_(std::move(on_select)), names_(colormaps::names())
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Choose colorscale"));
    setModal(true);
    resize(380, 520);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(8);
    header_ = new QLabel(QStringLiteral("Current: %1").arg(QString::fromStdString(current_cmap)), this);
    layout->addWidget(header_);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(true);  // the inner width follows the visible width
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    auto* inner = new QWidget(scroll_);
    auto* rows = new QVBoxLayout(inner);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Room for 18 digits plus 12 pixels, the same in each row so that the strips line up; with
    // digits 8 pixels wide, 18 * 8 + 12 = 156.
    const int button_width = fontMetrics().horizontalAdvance(QLatin1Char('0')) * 18 + 12;
    for (const std::string& name : names_) {
        auto* row = new QWidget(inner);
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(2, 2, 2, 2);
        h->setSpacing(8);
        const QString qname = QString::fromStdString(name);
        auto* button = new QPushButton(qname, row);
        button->setObjectName(qname);
        button->setFixedWidth(button_width);
        connect(button, &QPushButton::clicked, this, [this, name] { choose(name); });
        h->addWidget(button);
        auto* preview = new PreviewLabel(row, [this, name] { choose(name); });
        const QImage image = _create_cmap_preview_image(name, 160, 18);
        if (image.isNull()) preview->setText(qname);
        else preview->setPixmap(QPixmap::fromImage(image));
        h->addWidget(preview, 1);
        rows->addWidget(row);
    }
    rows->addStretch(1);
    scroll_->setWidget(inner);
    layout->addWidget(scroll_, 1);

    // Installed after the list is built because eventFilter() works through scroll_.
    qApp->installEventFilter(this);
    wheel_filter_ = true;
    show();
}

ColormapPicker::~ColormapPicker()
{
    // Covers destruction without a close event, for instance along with the parent. qApp is null
    // once the application object is gone.
    if (wheel_filter_ && qApp) qApp->removeEventFilter(this);
}

void ColormapPicker::choose(const std::string& name)
{
    if (on_select_) on_select_(name);
    close();
}

void ColormapPicker::wheel_scroll(int delta)
{
    const int steps = -delta / 120;  // truncated toward zero: a small delta does not scroll
    QScrollBar* bar = scroll_->verticalScrollBar();
    // A delta of -240 gives 2 steps and moves the bar down 40 pixels; 120 gives -1 step, 20 pixels
    // up. setValue() clamps at both ends.
    bar->setValue(bar->value() + steps * kStep);
}

bool ColormapPicker::eventFilter(QObject* watched, QEvent* event)
{
    // Qt hands a wheel event to the native window object first, then to the widget under the
    // pointer. Passing on the first and consuming the second scrolls the list once and keeps the
    // widget from scrolling too.
    if (event->type() == QEvent::Wheel && watched->isWidgetType()) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        wheel_scroll(wheel->angleDelta().y());
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ColormapPicker::closeEvent(QCloseEvent* event)
{
    // WA_DeleteOnClose deletes the object later, from the event loop; until then a filter left in
    // place would go on swallowing wheel events.
    if (wheel_filter_ && qApp) qApp->removeEventFilter(this);
    wheel_filter_ = false;
    QDialog::closeEvent(event);
}

}  // namespace varelix
