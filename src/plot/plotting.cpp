/*
 * Puts two simple drawings into a Figure, turns a finished figure into bitmap bytes for the
 * clipboard, and reads on/off switches from JSON settings. Both drawings follow one path: clear
 * the figure, lay out a new axis rect, register it as the main one, fill it, then queue a replot.
 * Clipboard copying and figure_dib share figure_bitmap, which reports trouble by throwing; the
 * copy turns that into a printed message, an optional box and a false result, while figure_dib
 * lets it through. The one piece of shared state is the configuration path, which set_config_paths
 * has to fill before it is read.
 */
#include "plot/plotting.h"

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <algorithm>
#include <cctype>
#include <iostream>

#include "core/base/error.h"
#include "core/config/file_utils.h"
#include "plot/draw_helpers.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/markup.h"

namespace varelix {

std::filesystem::path Plotting::PLOT_CONFIG_FILE;

void Plotting::set_config_paths() { PLOT_CONFIG_FILE = File_utils::user_config_path("plot_config.json"); }

bool Plotting::get_bool(const Json& config, const std::string& key, bool def)
{
    const Json* v = config.find(key);
    if (!v) return def;
    switch (v->type()) {
    // A key that is present but null is off even when def is true; def counts only for a key that
    // is not there.
    case Json::Type::Null: return false;
    case Json::Type::Bool: return v->as_bool();
    case Json::Type::Int: return v->as_int() != 0;
    case Json::Type::Double: return v->as_double() != 0.0;  // NaN counts as on
    case Json::Type::BigInt: return true;                    // beyond int64, so not 0
    case Json::Type::String: {
        std::string s = v->as_string();
        // The character is taken as unsigned char because std::isspace and std::tolower are
        // undefined for negative values, which the bytes of UTF-8 text can be where char is
        // signed.
        const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
        s.erase(s.begin(), std::find_if_not(s.begin(), s.end(), blank));
        // The reverse search stops at the last non-blank character, and base() points just past
        // it, so the erase removes only the trailing blanks. " On " is "On " after the line above,
        // "On" here and "on" after lower-casing, which counts as on.
        s.erase(std::find_if_not(s.rbegin(), s.rend(), blank).base(), s.end());
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        return s == "true" || s == "1" || s == "yes" || s == "on" || s == "visible";
    }
    case Json::Type::Array:
    case Json::Type::Object: return v->size() > 0;
    }
    return def;
}

namespace {

struct Bitmap {
    QImage rgb;       // the 300-dpi tight render, 24-bit RGB
    QByteArray dib;   // BITMAPINFOHEADER + pixel rows
};

// Renders once and returns both forms of the picture, so the image and the DIB on the clipboard
// show the same pixels. Each failed step throws, so a returned Bitmap has both members filled.
Bitmap figure_bitmap(Figure* fig)
{
    if (!fig) throw Error("No figure available to copy.");
    Bitmap out;
    // The tight 300-dpi render is already on white; RGB888 drops any alpha channel.
    out.rgb = fig->render_image(300.0, true).convertToFormat(QImage::Format_RGB888);
    // Converting a null image gives a null image again, so this one test covers a failed render as
    // well as a failed conversion.
    if (out.rgb.isNull()) throw Error("the figure could not be rendered");
    QByteArray bmp;
    QBuffer buffer(&bmp);
    buffer.open(QIODevice::WriteOnly);
    if (!out.rgb.save(&buffer, "BMP")) throw Error("the figure could not be encoded as a bitmap");
    constexpr int kFileHeader = 14;  // BITMAPFILEHEADER; what follows is the DIB
    // 40 bytes is the size of a BITMAPINFOHEADER, so a usable result needs more than 14 + 40 = 54
    // bytes; anything shorter would be headers without pixel rows.
    if (bmp.size() <= kFileHeader + 40) throw Error("the bitmap encoder returned too little data");
    out.dib = bmp.mid(kFileHeader);
    return out;
}

}  // namespace

QByteArray Plotting::figure_dib(Figure* fig) { return figure_bitmap(fig).dib; }

// Every outcome is printed, and the box appears only when show_message is set and show holds a
// function, so an empty MessageFn is allowed. A missing figure is caught before the try block
// because it is reported as Info, whereas figure_bitmap's exception for it would come out as
// Error.
bool Plotting::copy_figure_to_clipboard(Figure* fig, bool show_message, const MessageFn& show)
{
    const QString title = QStringLiteral("Clipboard");
    if (!fig) {
        const QString text = QStringLiteral("⚠️ No figure available to copy.");
        std::cout << text.toStdString() << std::endl;
        if (show_message && show) show(MessageKind::Info, title, text);
        return false;
    }
    try {
        const Bitmap bitmap = figure_bitmap(fig);
        // QGuiApplication::clipboard needs a running GUI application, so the type of the
        // application object is tested first; the cast also gives null when there is no
        // application at all.
        if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
            throw Error("no clipboard is available (the application has no GUI)");
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!clipboard) throw Error("no clipboard is available");
        // The system clipboard is reached through Qt rather than the Windows API: the image
        // itself (which Qt offers as CF_DIB on Windows and as image/png elsewhere) and the
        // device-independent bitmap bytes under "image/bmp", so the same 300-dpi DIB reaches
        // the clipboard on every platform. Qt's clipboard needs no open/close pairing.
        auto* mime = new QMimeData;
        mime->setImageData(bitmap.rgb);
        mime->setData(QStringLiteral("image/bmp"), bitmap.dib);
        clipboard->setMimeData(mime);  // the clipboard owns the data from here on
    } catch (const std::exception& e) {
        const QString text = QStringLiteral("⚠️ Failed to copy figure to clipboard: ") + QString::fromUtf8(e.what());
        std::cout << text.toStdString() << std::endl;
        if (show_message && show) show(MessageKind::Error, title, text);
        return false;
    }
    const QString text = QStringLiteral("✅ Figure copied to clipboard as image.");
    std::cout << text.toStdString() << std::endl;
    if (show_message && show) show(MessageKind::Info, title, text);
    return true;
}

namespace {

// Gives the text of a setting: the fallback when the key is absent or null, a string as it stands,
// and any other value as its compact JSON text, so a number can serve as a label.
QString config_text(const Json& config, const std::string& key, const char* fallback)
{
    const Json* v = config.find(key);
    if (!v || v->is_null()) return QString::fromUtf8(fallback);
    if (v->is_string()) return QString::fromUtf8(v->as_string());
    return QString::fromStdString(write_json_compact(*v));
}

}  // namespace

void Plotting::draw_initial_figure(Figure* fig, const Json& plot_config)
{
    if (!fig) return;
    // Clearing comes first because the elements below go into fixed layout cells: the title into
    // row 0 and the plot area into row 1.
    fig->clear_figure();
    QCPAxisRect* rect = draw::new_axis_rect(fig);
    fig->plotLayout()->addElement(0, 0, draw::new_title(fig, QStringLiteral("Spectrum")));
    fig->plotLayout()->addElement(1, 0, rect);
    fig->set_main_axis_rect(rect);
    draw::set_label(rect->axis(QCPAxis::atBottom), config_text(plot_config, "X axis label", "Raman shift (cm$^{-1}$)"));
    draw::set_label(rect->axis(QCPAxis::atLeft), config_text(plot_config, "Y axis label", "Intensity (arb. u.)"));
    rect->axis(QCPAxis::atBottom)->setRange(0, 1);
    rect->axis(QCPAxis::atLeft)->setRange(0, 1);
    // A queued replot is put off to the event loop, so several requests made in a row end in one
    // repaint.
    fig->replot(QCustomPlot::rpQueuedReplot);
}

void Plotting::plot_spectrum_plain(Figure* fig, const Spectrum& display, const std::string& filename,
                                   const Spectrum* compare, const std::string& compare_filename)
{
    if (!fig) return;
    // Checked before clear_figure, so a rejected spectrum leaves the previous drawing in place.
    if (display.empty()) throw Error("The spectrum to draw holds no points.");
    fig->clear_figure();
    QCPAxisRect* rect = draw::new_axis_rect(fig);
    fig->plotLayout()->addElement(0, 0, rect);
    fig->set_main_axis_rect(rect);
    QCPAxis* xa = rect->axis(QCPAxis::atBottom);
    QCPAxis* ya = rect->axis(QCPAxis::atLeft);
    QList<QCPGraph*> lines;
    lines << draw::add_line(xa, ya, display.x.values, display.y.values, {QColor(Qt::blue)},
                            QString::fromUtf8(filename + " (raw)"));
    // A null or empty compare spectrum is skipped without an error, unlike an empty main one. Both
    // lines use the same pair of axes, so they are autoscaled after the second line has been
    // added.
    if (compare && !compare->empty())
        lines << draw::add_line(xa, ya, compare->x.values, compare->y.values, {QColor(0, 128, 0)},
                                QString::fromUtf8(compare_filename + " (raw)"));
    draw::set_label(xa, QStringLiteral("Raman shift (cm$^{-1}$)"));
    draw::set_label(ya, QStringLiteral("Intensity (arb. u.)"));
    draw::autoscale(xa);
    draw::autoscale(ya);
    if (QCPLegend* legend = draw::add_legend(rect, lines, std::nullopt)) place_legend_best(fig, rect, legend);
    fig->replot(QCustomPlot::rpQueuedReplot);
}

}  // namespace varelix
