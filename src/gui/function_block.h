#pragma once
// One block of the model builder: the editor of one Component. The user picks a line shape,
// types a label, a value for every parameter and optional bounds, and presses Save; Guess asks
// the owner for a span of the main plot and fills the fields from it. The fields hold text;
// numbers exist only in the Component that Save produces.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <QGroupBox>
#include <QString>

#include "core/base/json.h"
#include "core/model/component.h"

class QCheckBox;
class QComboBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QWidget;

namespace varelix {

class FunctionBlock;

// An input record of the builder (an existing Component or a prefill). Every member is
// optional; a bound side that is nullopt or not finite shows as an empty field.
struct BuilderRecord {
    std::optional<int> index;
    std::optional<std::string> model_name;
    std::optional<std::string> label;
    std::vector<std::pair<std::string, double>> params;
    std::optional<std::vector<std::pair<std::string, BoundPair>>> bounds;
    // Fixed parameters: an entry `true` under a parameter's name checks its "fix" box; the
    // other entries are kept and saved back with the Component.
    Json locks = Json::object();

    // The record of a Component of the model at 1-based position `index`: its label (the shape
    // name when it has none), params, bounds and "locks" (an empty map when absent).
    static BuilderRecord from_component(const Component& c, int index);
};

// The builder's callbacks, shared by all its blocks.
// Guess: the owner arms a span selection and later answers with receive_span_selection.
using SpanRequestCallback = std::function<void(FunctionBlock* block, int index, const QString& model_name)>;
// Save (with the new Component) and Delete (with nullopt).
using SaveCallback = std::function<void(int index, const std::optional<Component>& component)>;
using ClearCallback = std::function<void()>;

class FunctionBlock : public QGroupBox {
    Q_OBJECT
public:
    // The three text fields of one parameter and its "fix" box.
    struct ParamEntry {
        QString name;
        QLineEdit* val = nullptr;
        QLineEdit* min = nullptr;
        QLineEdit* max = nullptr;
        QCheckBox* fix = nullptr;
    };

    FunctionBlock(int index, SpanRequestCallback span_request_callback, SaveCallback save_callback,
                  std::function<void(FunctionBlock*)> remove_callback, QWidget* parent = nullptr);

    int index() const { return index_; }
    // The chosen shape name, "" until one is picked.
    QString model_name() const;
    QString label() const { return label_; }
    const std::vector<ParamEntry>& entries() const { return entries_; }
    // The entry of a parameter, or nullptr.
    const ParamEntry* entry(const QString& param) const;
    QComboBox* shape_box() const { return shape_box_; }
    QLineEdit* label_field() const { return label_field_; }
    QPushButton* guess_button() const { return guess_; }
    QPushButton* save_button() const { return save_; }
    QPushButton* delete_button() const { return delete_; }

    // Selects a shape as the drop-down does (rebuilding the fields); an unknown name selects
    // nothing and leaves the parameter area empty.
    void set_model_name(const QString& name);
    // (Re)creates the parameter area for the chosen shape: empty fields, buttons enabled.
    void build_fields();
    // Fills the fields from a record (building them first when there are none).
    void prefill_from_data(const BuilderRecord& record);

    void on_guess();
    void on_save();
    void on_delete();
    // The answer to Guess: the span's ends (xmin <= xmax) and the selected points with the
    // residual at them (equal lengths, possibly empty).
    void receive_span_selection(double xmin, double xmax, std::span<const double> x, std::span<const double> y,
                                std::span<const double> residual);

    // The value-field texts (trimmed) of every parameter, in the shape's order.
    QStringList value_texts() const;

private:
    void _clear_param_area();

    int index_;
    SpanRequestCallback span_request_callback_;
    SaveCallback save_callback_;
    std::function<void(FunctionBlock*)> remove_callback_;

    QString label_;
    QComboBox* shape_box_ = nullptr;
    QWidget* param_area_ = nullptr;
    QGridLayout* param_grid_ = nullptr;
    QLineEdit* label_field_ = nullptr;
    std::vector<ParamEntry> entries_;
    Json locks_ = Json::object();  // the prefilled record's "locks", updated from the boxes on Save
    QPushButton* guess_ = nullptr;
    QPushButton* save_ = nullptr;
    QPushButton* delete_ = nullptr;
};

}  // namespace varelix
