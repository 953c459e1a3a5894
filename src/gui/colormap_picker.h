#pragma once
// "Choose colorscale": every registered colormap as a row of its name (a button) and a preview
// strip; a click on either chooses it and closes the picker. Modal above its opener; while it
// is open, the mouse wheel anywhere in the application scrolls its list.
#include <functional>
#include <string>

#include <QDialog>
#include <QImage>
#include <QPixmap>

class QLabel;
class QScrollArea;

namespace varelix {

// The colormap as a horizontal gradient image, low end at the left; a null image when the
// name is unknown or a size is below 1 (a diagnostic line is printed then).
QImage _create_cmap_preview_image(const std::string& cmap_name, int width = 160, int height = 18);

class ColormapPicker : public QDialog {
    Q_OBJECT
public:
    // Shown at once; deletes itself when it closes.
    ColormapPicker(QWidget* master, const std::string& current_cmap, std::function<void(const std::string&)> on_select);
    ~ColormapPicker() override;

    QLabel* header() const { return header_; }
    QScrollArea* list() const { return scroll_; }
    // The names in row order.
    const std::vector<std::string>& names() const { return names_; }
    // Calls on_select with the name and closes the picker.
    void choose(const std::string& name);
    // Scrolls the list as a wheel event with this vertical delta does (one step per 120).
    void wheel_scroll(int delta);
    // Pixels of one scroll step.
    static constexpr int kStep = 20;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    std::function<void(const std::string&)> on_select_;
    std::vector<std::string> names_;
    QLabel* header_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    bool wheel_filter_ = false;
};

}  // namespace varelix
