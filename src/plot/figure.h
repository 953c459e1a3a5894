#pragma once
// The canvas every drawing goes into: one QCustomPlot whose layout holds the plot areas.
// Sizes are kept in inches at a dots-per-inch value, so a saved image at dpi D is
// (width_in * D) x (height_in * D) pixels, whatever the widget's current on-screen size.
#include <QImage>
#include <QString>
#include <QSizeF>
#include <QPointer>
#include <qcustomplot.h>

namespace varelix {

class Figure : public QCustomPlot {
    Q_OBJECT
public:
    static constexpr double kDefaultDpi = 100.0;
    static constexpr double kDefaultWidthInches = 6.0;
    static constexpr double kDefaultHeightInches = 4.0;

    // A new figure is empty (no plot area), 6 x 4 inches at 100 dpi.
    explicit Figure(QWidget* parent = nullptr);

    // Sets the figure size in inches (both > 0, else nothing changes) and resizes the widget
    // to the matching pixel size at dpi().
    void set_size_inches(double width, double height);
    QSizeF size_inches() const { return size_in_; }
    double dpi() const { return dpi_; }
    // Pixel size of the figure at its own dpi (rounded).
    QSize pixel_size() const;

    // Removes every plottable, item, legend, title and plot area: an empty white figure.
    void clear_figure();

    // The main plot area: the one a drawing marked with set_main_axis_rect() while it is
    // still in the figure, else the first plot area of the layout; nullptr when none.
    QCPAxisRect* main_axis_rect() const;
    void set_main_axis_rect(QCPAxisRect* rect) { main_rect_ = rect; }

    // Renders the figure on white at `dpi` (scale = dpi / 100 relative to the figure's
    // pixel size at 100 dpi). With `tight`, the image is cropped to the drawn (non-white)
    // content plus a small pad; an empty figure then stays at its full size.
    QImage render_image(double dpi, bool tight) const;

    // Saves the figure by the file's extension: .png (at `dpi`), .pdf or .svg (vector, the
    // figure's size at 100 dpi), all with a tight bounding box; a PNG saved with `tight` false
    // keeps the figure's full size (width_in * dpi x height_in * dpi). Writes a temporary file
    // in the same folder and renames it over the target. Throws varelix::Error on an unknown
    // extension or a write failure; the previous file then stays intact.
    void save(const QString& path, double dpi = 100.0, bool tight = true) const;

    // PNG images saved from now on are compressed with one of zlib's fastest levels: about
    // twice as fast to write, for files some 5 % larger. For images made by the hundred.
    void set_fast_png(bool fast) { fast_png_ = fast; }

    // Computes the layout (plot area geometry) at the figure's own size, without drawing,
    // so pixel positions of data points can be asked before the first paint.
    void layout_at_figure_size();

private:
    void relayout_for_widget() const;

    double dpi_ = kDefaultDpi;
    QSizeF size_in_{kDefaultWidthInches, kDefaultHeightInches};
    QPointer<QCPAxisRect> main_rect_;
    bool fast_png_ = false;
};

}  // namespace varelix
