#include "plot/figure.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSaveFile>
#include <QSvgGenerator>
#include <algorithm>
#include <cmath>

#include "core/base/error.h"
#include "core/base/files.h"

namespace varelix {

namespace {

// Pad around the drawn content of a tight bounding box, in inches.
constexpr double kTightPadInches = 0.1;

// Bounding box of the pixels that are not pure white; a null rect when everything is white.
QRect content_box(const QImage& img)
{
    const QImage rgb = img.convertToFormat(QImage::Format_RGB32);
    const int w = rgb.width(), h = rgb.height();
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        int first = -1, last = -1;
        for (int x = 0; x < w; ++x) {
            if ((row[x] & 0xFFFFFF) != 0xFFFFFF) {
                if (first < 0) first = x;
                last = x;
            }
        }
        if (first >= 0) {
            left = std::min(left, first);
            right = std::max(right, last);
            top = std::min(top, y);
            bottom = y;
        }
    }
    if (right < 0) return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect padded(const QRect& box, int pad, const QSize& bounds)
{
    if (box.isNull()) return QRect(QPoint(0, 0), bounds);
    return box.adjusted(-pad, -pad, pad, pad).intersected(QRect(QPoint(0, 0), bounds));
}

QString file_error(const QString& path, const QString& reason)
{
    return QStringLiteral("Could not save the figure to %1: %2").arg(QDir::toNativeSeparators(path), reason);
}

}  // namespace

Figure::Figure(QWidget* parent) : QCustomPlot(parent)
{
    setBackground(QBrush(Qt::white));
    setLocale(QLocale::c());  // tick labels always use a decimal point
    // Each drawing fills its legends itself (and leaves some lines out of them).
    setAutoAddPlottableToLegend(false);
    clear_figure();
    resize(pixel_size());
}

QSize Figure::pixel_size() const
{
    return QSize(std::max(1, static_cast<int>(std::lround(size_in_.width() * dpi_))),
                 std::max(1, static_cast<int>(std::lround(size_in_.height() * dpi_))));
}

void Figure::set_size_inches(double width, double height)
{
    if (!(width > 0) || !(height > 0) || !std::isfinite(width) || !std::isfinite(height)) return;
    size_in_ = QSizeF(width, height);
    resize(pixel_size());
}

void Figure::clear_figure()
{
    clearPlottables();
    clearItems();
    plotLayout()->clear();
    plotLayout()->simplify();
    // Margin groups belong to the figure, not to the layout; drop them with their areas.
    qDeleteAll(findChildren<QCPMarginGroup*>(QString(), Qt::FindDirectChildrenOnly));
    plotLayout()->setRowSpacing(5);
    plotLayout()->setColumnSpacing(5);
    main_rect_ = nullptr;
}

QCPAxisRect* Figure::main_axis_rect() const
{
    const QList<QCPAxisRect*> rects = axisRects();
    if (main_rect_ && rects.contains(main_rect_.data())) return main_rect_.data();
    return rects.isEmpty() ? nullptr : rects.first();
}

QImage Figure::render_image(double dpi, bool tight) const
{
    if (!(dpi > 0) || !std::isfinite(dpi)) dpi = dpi_;
    const double scale = dpi / dpi_;
    const QSize logical = pixel_size();
    const QSize device(std::max(1, static_cast<int>(std::lround(logical.width() * scale))),
                       std::max(1, static_cast<int>(std::lround(logical.height() * scale))));
    QImage img(device, QImage::Format_RGB32);
    img.fill(Qt::white);
    {
        QCPPainter painter(&img);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        // toPainter lays the figure out at `logical` and restores the widget's viewport after.
        const_cast<Figure*>(this)->toPainter(&painter, logical.width(), logical.height());
    }
    relayout_for_widget();
    const int dots_per_meter = static_cast<int>(std::lround(dpi / 0.0254));
    img.setDotsPerMeterX(dots_per_meter);
    img.setDotsPerMeterY(dots_per_meter);
    if (!tight) return img;
    const QRect box = padded(content_box(img), static_cast<int>(std::lround(kTightPadInches * dpi)), img.size());
    QImage cropped = img.copy(box);
    cropped.setDotsPerMeterX(dots_per_meter);
    cropped.setDotsPerMeterY(dots_per_meter);
    return cropped;
}

void Figure::save(const QString& path, double dpi, bool tight) const
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext != "png" && ext != "pdf" && ext != "svg")
        throw Error(file_error(path, QStringLiteral("unsupported file type \"%1\" (use .png, .pdf or .svg)").arg(ext))
                        .toStdString());
    if (!(dpi > 0) || !std::isfinite(dpi)) throw Error(file_error(path, QStringLiteral("invalid resolution")).toStdString());

    QByteArray bytes;
    if (ext == "png") {
        const QImage img = render_image(dpi, tight);
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "PNG");
        // Qt maps a PNG quality of 80 to one of zlib's fastest levels.
        if (fast_png_) writer.setQuality(80);
        if (!writer.write(img)) throw Error(file_error(path, QStringLiteral("PNG encoding failed")).toStdString());
    } else {
        // Vector output: the crop box comes from a raster render at the figure's own dpi, so
        // one figure pixel is 1/dpi inch on the page.
        const QImage raster = render_image(dpi_, false);
        const QRect box = padded(content_box(raster), static_cast<int>(std::lround(kTightPadInches * dpi_)),
                                 raster.size());
        const QSize logical = pixel_size();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        if (ext == "pdf") {
            QPdfWriter writer(&buffer);
            writer.setCreator(QStringLiteral("Varelix"));
            writer.setResolution(static_cast<int>(dpi_));
            const QSizeF page_pt(box.width() * 72.0 / dpi_, box.height() * 72.0 / dpi_);
            writer.setPageLayout(QPageLayout(QPageSize(page_pt, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                             QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
            QCPPainter painter;
            if (!painter.begin(&writer)) throw Error(file_error(path, QStringLiteral("PDF writer failed")).toStdString());
            painter.setMode(QCPPainter::pmVectorized);
            painter.setWindow(box);
            painter.setViewport(QRect(0, 0, writer.width(), writer.height()));
            const_cast<Figure*>(this)->toPainter(&painter, logical.width(), logical.height());
            painter.end();
            relayout_for_widget();
        } else {
            QSvgGenerator generator;
            generator.setOutputDevice(&buffer);
            generator.setResolution(static_cast<int>(dpi_));
            generator.setSize(box.size());
            generator.setViewBox(QRect(QPoint(0, 0), box.size()));
            generator.setTitle(QStringLiteral("Varelix figure"));
            QCPPainter painter;
            if (!painter.begin(&generator)) throw Error(file_error(path, QStringLiteral("SVG writer failed")).toStdString());
            painter.setMode(QCPPainter::pmVectorized);
            painter.translate(-box.topLeft());
            const_cast<Figure*>(this)->toPainter(&painter, logical.width(), logical.height());
            painter.end();
            relayout_for_widget();
        }
    }

    // A temporary file beside the target, synced and renamed over it. (QSaveFile loses the error
    // of a last buffered write that fails, so on a full disk it could put a cut image in place.)
    const std::string target = path.toStdString();
    try {
        write_file_atomic(utf8_to_path(target), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const Error& e) {
        std::string reason = e.what();
        const std::string own = "Cannot write " + target + ": ";
        if (reason.rfind(own, 0) == 0) reason.erase(0, own.size());
        throw Error(file_error(path, QString::fromStdString(reason)).toStdString());
    }
}

}  // namespace varelix

namespace varelix {

void Figure::layout_at_figure_size()
{
    const QRect old = viewport();
    setViewport(QRect(QPoint(0, 0), pixel_size()));
    updateLayout();
    // Keeps the computed geometry until the widget's next replot lays it out again.
    if (old.size() != pixel_size() && isVisible()) {
        setViewport(old);
        replot(rpQueuedReplot);
    }
}

void Figure::relayout_for_widget() const
{
    // Rendering lays the plot areas out at the figure's size; a shown widget of another size
    // needs its own geometry back for mouse positions and the next paint.
    if (isVisible() && size() != pixel_size()) const_cast<Figure*>(this)->replot(rpQueuedReplot);
}

}  // namespace varelix
