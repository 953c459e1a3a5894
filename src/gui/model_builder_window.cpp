#include "gui/model_builder_window.h"

#include <algorithm>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "core/model/line_shapes.h"

namespace varelix {

namespace {
// Pixels per scroll step of the block list (one notch of a standard wheel).
constexpr int kScrollStep = 30;
}  // namespace

ModelBuilderWindow::ModelBuilderWindow(QWidget* master, SpanRequestCallback span_request_callback,
                                       SaveCallback save_callback, ClearCallback clear_callback,
                                       const std::vector<BuilderRecord>& existing,
                                       const std::optional<BuilderRecord>& prefill)
    : QWidget(master, Qt::Window),
      span_request_callback_(std::move(span_request_callback)),
      save_callback_(std::move(save_callback)),
      clear_callback_(std::move(clear_callback)) {
    setObjectName(QStringLiteral("ModelBuilderWindow"));
    setWindowTitle(QStringLiteral("Model Builder"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(460, 620);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    auto* column = new QVBoxLayout;
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(6);
    const std::pair<const char*, void (ModelBuilderWindow::*)()> buttons[] = {
        {"Add Function", nullptr}, {"Clear Model", &ModelBuilderWindow::clear_model},
        {"Clip Params", &ModelBuilderWindow::clip_params}};
    for (const auto& [caption, slot] : buttons) {
        auto* b = new QPushButton(QString::fromLatin1(caption), this);
        b->setObjectName(b->text());
        column->addWidget(b);
        if (slot) connect(b, &QPushButton::clicked, this, [this, s = slot] { (this->*s)(); });
        else connect(b, &QPushButton::clicked, this, [this] { add_function(); });
    }
    column->addStretch(1);
    row->addLayout(column);

    scroll_ = new QScrollArea(this);
    scroll_->setObjectName(QStringLiteral("blocks"));
    // The inner area is as wide as the visible area; the scroll region follows its height.
    scroll_->setWidgetResizable(true);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->verticalScrollBar()->setSingleStep(kScrollStep);
    inner_ = new QWidget(scroll_);
    inner_->setObjectName(QStringLiteral("inner"));
    list_ = new QVBoxLayout(inner_);
    list_->setSpacing(5);
    list_->addStretch(1);
    scroll_->setWidget(inner_);
    auto* right = new QVBoxLayout;
    right->setContentsMargins(8, 8, 8, 8);
    right->addWidget(scroll_);
    row->addLayout(right, 1);

    for (const BuilderRecord& r : existing) add_block(r);
    if (prefill) add_block(*prefill);
    // Wide enough, when it opens, for every field to show its whole text.
    const int blocks = inner_->minimumSizeHint().width() + 2 * scroll_->frameWidth() +
                       scroll_->verticalScrollBar()->sizeHint().width();
    scroll_->setMinimumWidth(blocks);
    const int need = minimumSizeHint().width();
    scroll_->setMinimumWidth(0);
    if (need > width()) resize(need, height());

    qApp->installEventFilter(this);
}

ModelBuilderWindow::~ModelBuilderWindow() {
    if (qApp) qApp->removeEventFilter(this);
}

QPushButton* ModelBuilderWindow::button(const QString& caption) const {
    return findChild<QPushButton*>(caption, Qt::FindDirectChildrenOnly);
}

FunctionBlock* ModelBuilderWindow::block(int index) const {
    for (FunctionBlock* b : function_blocks_)
        if (b->index() == index) return b;
    return nullptr;
}

FunctionBlock* ModelBuilderWindow::_create_block(int index) {
    auto* b = new FunctionBlock(index, span_request_callback_, save_callback_,
                                [this](FunctionBlock* blk) { remove_block(blk); }, inner_);
    // Above the stretch that keeps the blocks at the top.
    list_->insertWidget(list_->count() - 1, b);
    function_blocks_.push_back(b);
    return b;
}

FunctionBlock* ModelBuilderWindow::add_function() {
    int next = 1;
    for (const FunctionBlock* b : function_blocks_) next = std::max(next, b->index() + 1);
    return _create_block(next);
}

FunctionBlock* ModelBuilderWindow::add_block(const BuilderRecord& record) {
    FunctionBlock* b = record.index ? _create_block(*record.index) : add_function();
    if (record.model_name && find_shape(*record.model_name)) {
        b->set_model_name(QString::fromStdString(*record.model_name));
        b->prefill_from_data(record);
    }
    return b;
}

void ModelBuilderWindow::remove_block(FunctionBlock* block) {
    auto it = std::find(function_blocks_.begin(), function_blocks_.end(), block);
    if (it == function_blocks_.end()) return;
    const int index = block->index();
    function_blocks_.erase(it);
    block->hide();
    // Later: this runs from the block's own Delete button.
    block->deleteLater();
    if (save_callback_) save_callback_(index, std::nullopt);
}

void ModelBuilderWindow::clear_model() {
    for (FunctionBlock* b : function_blocks_) {
        b->hide();
        b->deleteLater();
    }
    function_blocks_.clear();
    if (clear_callback_) clear_callback_();
}

QString ModelBuilderWindow::clip_text() const {
    QStringList items;
    for (const FunctionBlock* b : function_blocks_) items << b->value_texts();
    return items.join(QLatin1Char('\t'));
}

void ModelBuilderWindow::clip_params() { QGuiApplication::clipboard()->setText(clip_text()); }

void ModelBuilderWindow::scroll_steps(int steps) {
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(bar->value() + steps * bar->singleStep());
}

bool ModelBuilderWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !watched->isWidgetType() || !isVisible())
        return QWidget::eventFilter(watched, event);
    auto* wheel = static_cast<QWheelEvent*>(event);
    auto* target = static_cast<QWidget*>(watched);
    const bool inside = target == this || isAncestorOf(target);

    // An event that the widget under the pointer ignores travels on to its parents as copies
    // with the same time stamp; only the first copy scrolls.
    const bool repeat = wheel->timestamp() == last_wheel_time_ && last_target_ && target != last_target_.data() &&
                        target->isAncestorOf(last_target_.data());
    last_wheel_time_ = wheel->timestamp();
    last_target_ = target;
    if (!repeat) {
        const QPoint delta = wheel->angleDelta();
        if (delta.y() != 0) {
            scroll_steps(-delta.y() / 120);  // integer division truncates toward zero
        } else if (delta.x() == 0) {
            // A wheel event that carries no delta at all: one step up.
            scroll_steps(-1);
        }
        // A purely horizontal wheel turn is not a vertical scroll.
    }
    // Inside the builder the scroll above is the whole answer: the drop-downs must not change
    // the shape under a turning wheel, nor the scroll area scroll a second time.
    return inside;
}

}  // namespace varelix
