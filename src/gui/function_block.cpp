#include "gui/function_block.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

#include "core/base/numbers.h"
#include "core/model/format_number.h"
#include "core/model/guess.h"
#include "core/model/line_shapes.h"
#include "gui/dialogs.h"

namespace varelix {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

QString qstr(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
QString display(double v) { return QString::fromStdString(format_number(v)); }

// A finite number typed into a field, or nullopt (empty, not a number, inf or nan).
std::optional<double> finite_number(const QString& text) {
    const std::optional<double> v = num::parse_double(text.trimmed().toStdString());
    if (!v || !std::isfinite(*v)) return std::nullopt;
    return v;
}

// A bound side as a field shows it: empty when open.
QString bound_text(const BoundSide& side) {
    if (!side || !std::isfinite(*side)) return {};
    return display(*side);
}

// Field widths in widths of the digit 0: the least, the usual most of a value field, and the
// most a long text widens a field to.
constexpr int kFieldMinChars = 4;
constexpr int kFieldChars = 12;
constexpr int kFieldMaxChars = 40;
constexpr int kLineEditTextPad = 2;  // QLineEdit's own space on each side of its text

int char_width(const QWidget* w) { return QFontMetrics(w->font()).horizontalAdvance(QLatin1Char('0')); }
int value_field_max_width(const QWidget* w) { return char_width(w) * kFieldChars + 12; }

// The width at which a line edit shows all of `text`: the text, the edit's margins and its
// frame, as QLineEdit sizes itself.
int width_for_text(const QLineEdit* f, const QString& text) {
    QStyleOptionFrame opt;
    opt.initFrom(f);
    opt.lineWidth = f->hasFrame() ? f->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, f) : 0;
    const QMargins tm = f->textMargins(), cm = f->contentsMargins();
    const QSize contents(f->fontMetrics().horizontalAdvance(text) + 2 * kLineEditTextPad + 1 + tm.left() + tm.right() +
                             cm.left() + cm.right(),
                         f->fontMetrics().height());
    return f->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, contents, f).width();
}

// Puts `text` into a field so that all of it shows: the field is at least as wide as its text
// (the window widens to its fields when it opens), and a text too long even so shows from its
// start, where a number's leading digits are (setText alone leaves the end in view).
void show_text(QLineEdit* f, const QString& text, bool value_field) {
    f->setText(text);
    f->setCursorPosition(0);
    const int need = std::min(width_for_text(f, text), char_width(f) * kFieldMaxChars);
    if (!value_field) {
        f->setMinimumWidth(need);
        return;
    }
    f->setMinimumWidth(std::max(char_width(f) * kFieldMinChars, need));
    f->setMaximumWidth(std::max(value_field_max_width(f), need));
}

}  // namespace

BuilderRecord BuilderRecord::from_component(const Component& c, int index) {
    BuilderRecord r;
    r.index = index;
    r.model_name = c.model_name;
    r.label = c.display_label();
    r.params = c.params;
    r.bounds = c.bounds;
    for (const auto& [key, value] : c.members)
        if (key == "locks") r.locks = value;
    return r;
}

FunctionBlock::FunctionBlock(int index, SpanRequestCallback span_request_callback, SaveCallback save_callback,
                             std::function<void(FunctionBlock*)> remove_callback, QWidget* parent)
    : QGroupBox(QStringLiteral("Function %1").arg(index), parent),
      index_(index),
      span_request_callback_(std::move(span_request_callback)),
      save_callback_(std::move(save_callback)),
      remove_callback_(std::move(remove_callback)) {
    setObjectName(QStringLiteral("Function %1").arg(index));
    auto* column = new QVBoxLayout(this);

    auto* type_row = new QHBoxLayout;
    type_row->addWidget(new QLabel(QStringLiteral("Function type:"), this));
    shape_box_ = new QComboBox(this);
    shape_box_->setObjectName(QStringLiteral("shape"));
    shape_box_->setEditable(false);
    for (const LineShape& shape : model_dict()) shape_box_->addItem(qstr(shape.name));
    shape_box_->setCurrentIndex(-1);
    // `activated` also answers a pick of the shape already shown: that empties the fields too.
    connect(shape_box_, &QComboBox::activated, this, [this](int) { build_fields(); });
    type_row->addWidget(shape_box_, 1);
    column->addLayout(type_row);

    param_area_ = new QWidget(this);
    param_area_->setObjectName(QStringLiteral("param_area"));
    param_grid_ = new QGridLayout(param_area_);
    param_grid_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(param_area_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(4);
    guess_ = new QPushButton(QStringLiteral("Guess"), this);
    save_ = new QPushButton(QStringLiteral("Save"), this);
    delete_ = new QPushButton(QStringLiteral("Delete"), this);
    for (QPushButton* b : {guess_, save_, delete_}) {
        b->setObjectName(b->text());
        b->setEnabled(false);
        buttons->addWidget(b);
    }
    buttons->addStretch(1);
    column->addLayout(buttons);
    connect(guess_, &QPushButton::clicked, this, &FunctionBlock::on_guess);
    connect(save_, &QPushButton::clicked, this, &FunctionBlock::on_save);
    connect(delete_, &QPushButton::clicked, this, &FunctionBlock::on_delete);
}

QString FunctionBlock::model_name() const { return shape_box_->currentIndex() < 0 ? QString() : shape_box_->currentText(); }

const FunctionBlock::ParamEntry* FunctionBlock::entry(const QString& param) const {
    for (const ParamEntry& e : entries_)
        if (e.name == param) return &e;
    return nullptr;
}

void FunctionBlock::set_model_name(const QString& name) {
    shape_box_->setCurrentIndex(shape_box_->findText(name, Qt::MatchExactly | Qt::MatchCaseSensitive));
    build_fields();
}

void FunctionBlock::_clear_param_area() {
    entries_.clear();
    label_field_ = nullptr;
    while (QLayoutItem* item = param_grid_->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
}

void FunctionBlock::build_fields() {
    _clear_param_area();
    const LineShape* shape = find_shape(model_name().toStdString());
    if (!shape) return;

    param_grid_->addWidget(new QLabel(QStringLiteral("Label:"), param_area_), 0, 0);
    label_field_ = new QLineEdit(label_, param_area_);
    label_field_->setObjectName(QStringLiteral("label"));
    connect(label_field_, &QLineEdit::textChanged, this, [this](const QString& t) { label_ = t; });
    param_grid_->addWidget(label_field_, 0, 1, 1, 3);

    const char* headings[] = {"Value", "Min", "Max"};
    for (int c = 0; c < 3; ++c) param_grid_->addWidget(new QLabel(QString::fromLatin1(headings[c]), param_area_), 1, c + 1);

    // About 12 characters wide, narrower when the window is (the list is never wider than the
    // visible area), wider for a longer text (show_text).
    int row = 2;
    for (std::string_view p : shape->param_names) {
        ParamEntry e;
        e.name = qstr(p);
        param_grid_->addWidget(new QLabel(e.name, param_area_), row, 0);
        QLineEdit** fields[] = {&e.val, &e.min, &e.max};
        const char* roles[] = {"val", "min", "max"};
        for (int c = 0; c < 3; ++c) {
            auto* f = new QLineEdit(param_area_);
            f->setObjectName(e.name + QLatin1Char('_') + QLatin1String(roles[c]));
            f->setMinimumWidth(char_width(f) * kFieldMinChars);
            f->setMaximumWidth(value_field_max_width(f));
            param_grid_->addWidget(f, row, c + 1);
            *fields[c] = f;
        }
        // A fixed parameter keeps its value through the fit.
        e.fix = new QCheckBox(QStringLiteral("fix"), param_area_);
        e.fix->setObjectName(e.name + QStringLiteral("_fix"));
        param_grid_->addWidget(e.fix, row, 4);
        entries_.push_back(e);
        ++row;
    }
    for (QPushButton* b : {guess_, save_, delete_}) b->setEnabled(true);
}

void FunctionBlock::prefill_from_data(const BuilderRecord& record) {
    if (entries_.empty()) build_fields();
    label_ = record.label ? QString::fromStdString(*record.label) : QString();
    if (label_field_) show_text(label_field_, label_, false);
    for (const auto& [name, value] : record.params)
        if (const ParamEntry* e = entry(QString::fromStdString(name))) show_text(e->val, display(value), true);
    if (record.bounds) {
        for (const auto& [name, pair] : *record.bounds) {
            if (const ParamEntry* e = entry(QString::fromStdString(name))) {
                show_text(e->min, bound_text(pair.lower), true);
                show_text(e->max, bound_text(pair.upper), true);
            }
        }
    }
    locks_ = record.locks.is_object() ? record.locks : Json::object();
    for (const ParamEntry& e : entries_) {
        const Json* lock = locks_.find(e.name.toStdString());
        e.fix->setChecked(lock && lock->is_bool() && lock->as_bool());
    }
}

QStringList FunctionBlock::value_texts() const {
    QStringList out;
    for (const ParamEntry& e : entries_) out << e.val->text().trimmed();
    return out;
}

void FunctionBlock::on_guess() {
    const QString name = model_name();
    if (!find_shape(name.toStdString())) return;
    if (QWidget* w = window(); w && w != this) w->hide();
    if (span_request_callback_) span_request_callback_(this, index_, name);
}

void FunctionBlock::on_save() {
    const QString name = model_name().trimmed();
    const LineShape* shape = find_shape(name.toStdString());
    const QString label = label_.trimmed();
    std::vector<double> values;
    bool ok = shape && !label.isEmpty() && entries_.size() == shape->param_count();
    for (std::size_t i = 0; ok && i < entries_.size(); ++i) {
        const std::optional<double> v = finite_number(entries_[i].val->text());
        if (!v) ok = false;
        else values.push_back(*v);
    }
    if (!ok) {
        dialogs().error(QStringLiteral("Error"), QStringLiteral("Error: fill label and all values before save"));
        return;
    }

    std::vector<BoundPair> bounds;
    for (const ParamEntry& e : entries_) {
        // A bound that is not a finite number is no bound.
        bounds.push_back(BoundPair{finite_number(e.min->text()).value_or(-kInf), finite_number(e.max->text()).value_or(kInf)});
    }

    // The fields show what is saved, in its canonical form.
    label_ = label;
    if (label_field_) show_text(label_field_, label, false);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        show_text(entries_[i].val, display(values[i]), true);
        show_text(entries_[i].min, bound_text(bounds[i].lower), true);
        show_text(entries_[i].max, bound_text(bounds[i].upper), true);
    }

    // The value saved is the number the field holds (a guessed or prefilled value therefore in
    // its 3-decimal form).
    Component c = Component::make(shape->name, label.toStdString(), values, bounds);
    // "locks" is written only when it says something, so a model without fixed parameters saves
    // as before.
    for (const ParamEntry& e : entries_) {
        const std::string name = e.name.toStdString();
        if (Json* lock = locks_.find(name)) *lock = Json(e.fix->isChecked());
        else if (e.fix->isChecked()) locks_.as_object().emplace_back(name, Json(true));
    }
    bool any_lock = false;
    for (const auto& [name, value] : locks_.as_object())
        any_lock = any_lock || (value.is_bool() && value.as_bool());
    if (any_lock) c.members.emplace_back("locks", locks_);
    std::cout << "🔖 Saving component: " << write_json_compact(component_to_json(c)) << std::endl;
    if (save_callback_) save_callback_(index_, c);
}

void FunctionBlock::on_delete() {
    if (remove_callback_) remove_callback_(this);
}

void FunctionBlock::receive_span_selection(double xmin, double xmax, std::span<const double> x,
                                           std::span<const double> y, std::span<const double> residual) {
    if (QWidget* w = window()) {
        w->show();
        w->raise();
        w->activateWindow();
    }
    if (x.empty()) {
        dialogs().warning(QStringLiteral("Selection Error"), QStringLiteral("No data points in range."));
        return;
    }
    if (entries_.empty()) build_fields();
    std::vector<ParamGuess> guesses;
    try {
        guesses = guess_parameters(model_name().toStdString(), xmin, xmax, x, y, residual);
    } catch (const std::exception& e) {
        dialogs().warning(QStringLiteral("Selection Error"), QString::fromStdString(e.what()));
        return;
    }
    for (const ParamGuess& g : guesses) {
        const ParamEntry* e = entry(qstr(g.name));
        // A fixed parameter is the user's choice; a guess does not overwrite it.
        if (!e || e->fix->isChecked()) continue;
        if (g.value) show_text(e->val, display(*g.value), true);
        if (g.min) show_text(e->min, display(*g.min), true);
        if (g.max) show_text(e->max, display(*g.max), true);
    }
}

}  // namespace varelix
