#pragma once
// The model builder: a modeless tool window in which the composite model is assembled one
// Component at a time, each in its own FunctionBlock. It talks to its owner only through the
// three callbacks handed to its constructor.
#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "gui/function_block.h"

class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace varelix {

class ModelBuilderWindow : public QWidget {
    Q_OBJECT
public:
    // `master` is the main window's top-level window. One block per record of `existing`, in
    // order, then one for `prefill`. The window deletes itself when closed.
    ModelBuilderWindow(QWidget* master, SpanRequestCallback span_request_callback, SaveCallback save_callback,
                       ClearCallback clear_callback, const std::vector<BuilderRecord>& existing = {},
                       const std::optional<BuilderRecord>& prefill = std::nullopt);
    ~ModelBuilderWindow() override;

    // The blocks top to bottom, in the order they were added.
    const std::vector<FunctionBlock*>& function_blocks() const { return function_blocks_; }
    // The block with this index, or nullptr.
    FunctionBlock* block(int index) const;
    QScrollArea* scroll_area() const { return scroll_; }
    QPushButton* button(const QString& caption) const;

    // "Add Function": a new empty block numbered one above the largest index shown (1 when
    // there is none). Returns it.
    FunctionBlock* add_function();
    // A block for an input record: its index, or the next free one when it has none; a known
    // shape name selects the shape and fills the fields.
    FunctionBlock* add_block(const BuilderRecord& record);
    // Deletes a block and reports its index to the save callback with no Component.
    void remove_block(FunctionBlock* block);
    // Deletes every block, then runs the clear callback.
    void clear_model();
    // Replaces the clipboard text with every block's value fields joined by tabs.
    void clip_params();
    // The text clip_params puts on the clipboard.
    QString clip_text() const;

    // Scrolls the block list by `steps` scroll steps (negative: up).
    void scroll_steps(int steps);

protected:
    // The application-wide mouse wheel: while this window is shown, every wheel event scrolls
    // its block list.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FunctionBlock* _create_block(int index);

    SpanRequestCallback span_request_callback_;
    SaveCallback save_callback_;
    ClearCallback clear_callback_;
    std::vector<FunctionBlock*> function_blocks_;
    QScrollArea* scroll_ = nullptr;
    QWidget* inner_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    // The wheel event last answered: one event reaches the filter again for every widget it
    // propagates to, and must scroll once.
    quint64 last_wheel_time_ = 0;
    QPointer<QWidget> last_target_;
};

}  // namespace varelix
