// The figure canvas: sizes in inches, renders at a dpi, tight crops and saved files.
#include <QtTest>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include "core/base/error.h"
#include "plot/figure.h"
#include "plot/plotting.h"

using varelix::Figure;

namespace {

// A figure with one plot area and one line, so there is drawn content to crop to.
void draw_something(Figure& fig)
{
    // x runs from 100 to 149 while y climbs from 0 to 18 in steps of 3 and drops back every
    // seventh point, so the line has height as well as width.
    varelix::Spectrum s;
    for (int i = 0; i < 50; ++i) {
        s.x.values.push_back(100 + i);
        s.y.values.push_back((i % 7) * 3.0);
    }
    varelix::Plotting::plot_spectrum_plain(&fig, s, "run1.txt", nullptr, "");
}

// A file that cannot be opened gives an empty array, so a missing file shows up as a failed
// comparison in the calling test.
QByteArray file_bytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

// Each test builds its own Figure, so nothing drawn or resized in one can reach another. Expected
// pixel sizes are inches times dpi throughout.
class TestFigure : public QObject {
    Q_OBJECT
private slots:
    void defaults_and_size()
    {
        Figure fig;
        QCOMPARE(fig.dpi(), 100.0);
        QCOMPARE(fig.size_inches(), QSizeF(6, 4));
        QCOMPARE(fig.pixel_size(), QSize(600, 400));
        QVERIFY(fig.main_axis_rect() == nullptr);  // a new figure is empty

        fig.set_size_inches(8.5, 3.2);
        QCOMPARE(fig.size_inches(), QSizeF(8.5, 3.2));
        QCOMPARE(fig.pixel_size(), QSize(850, 320));
        // A bad width refuses the whole call: the height of 5 is valid, yet 3.2 stays.
        fig.set_size_inches(0, 5);  // refused
        fig.set_size_inches(-1, 5);
        QCOMPARE(fig.size_inches(), QSizeF(8.5, 3.2));
    }

    void render_sizes_follow_dpi()
    {
        Figure fig;
        draw_something(fig);
        QCOMPARE(fig.render_image(100, false).size(), QSize(600, 400));
        // The dpi passed in counts here, not the figure's own 100: 6 * 300 = 1800 by 4 * 300 =
        // 1200.
        QCOMPARE(fig.render_image(300, false).size(), QSize(1800, 1200));
        fig.set_size_inches(3, 2);
        QCOMPARE(fig.render_image(150, false).size(), QSize(450, 300));
    }

    void tight_crop_is_smaller_and_keeps_content()
    {
        Figure fig;
        draw_something(fig);
        const QImage full = fig.render_image(300, false);
        const QImage tight = fig.render_image(300, true);
        QVERIFY(tight.width() <= full.width() && tight.height() <= full.height());
        // The check above also passes when nothing was cropped, so the area has to shrink
        // strictly.
        QVERIFY(tight.width() * tight.height() < full.width() * full.height());
        // The pad leaves a white border all around.
        QCOMPARE(QColor(tight.pixel(0, 0)), QColor(Qt::white));
        QCOMPARE(QColor(tight.pixel(tight.width() - 1, tight.height() - 1)), QColor(Qt::white));
        // An empty figure keeps its size: there is nothing to crop to.
        Figure empty;
        QCOMPARE(empty.render_image(100, true).size(), QSize(600, 400));
    }

    void clear_figure_leaves_nothing()
    {
        Figure fig;
        draw_something(fig);
        QVERIFY(fig.main_axis_rect() != nullptr);
        QCOMPARE(fig.graphCount(), 1);
        fig.clear_figure();
        QVERIFY(fig.main_axis_rect() == nullptr);
        QCOMPARE(fig.graphCount(), 0);
        QCOMPARE(fig.plotLayout()->elementCount(), 0);
        const QImage img = fig.render_image(100, false);
        // Both sides are RGB32 because images of different formats do not compare equal.
        QCOMPARE(img.convertToFormat(QImage::Format_RGB32), [] {
            QImage white(600, 400, QImage::Format_RGB32);
            white.fill(Qt::white);
            return white;
        }());
    }

    void save_formats()
    {
        QTemporaryDir dir;
        Figure fig;
        draw_something(fig);

        const QString png = dir.filePath("plot.png");
        fig.save(png, 200);
        QImage decoded;
        QVERIFY(decoded.load(png, "PNG"));
        // Uncropped, 200 dpi would give 6 * 200 = 1200 by 4 * 200 = 800, so these are upper limits
        // for the cropped file.
        QVERIFY(decoded.width() <= 1200 && decoded.height() <= 800);
        QVERIFY(decoded.width() > 900);  // the content spans most of the figure
        // Saving crops the way render_image does when its second argument is true, so the sizes
        // must agree exactly.
        QCOMPARE(decoded.size(), fig.render_image(200, true).size());

        const QString pdf = dir.filePath("plot.pdf");
        fig.save(pdf);
        QVERIFY(file_bytes(pdf).startsWith("%PDF"));

        // The upper-case suffix shows that the format is picked without regard to letter case.
        const QString svg = dir.filePath("plot.SVG");
        fig.save(svg);
        const QByteArray svg_bytes = file_bytes(svg);
        // The reader has to run to the end, since an error late in the document is only found once
        // it is reached.
        QXmlStreamReader xml(svg_bytes);
        while (!xml.atEnd()) xml.readNext();
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QSvgRenderer renderer(svg_bytes);
        QVERIFY(renderer.isValid());

        // No temporary files are left beside the targets.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 3);
    }

    void save_failures_throw_and_keep_the_old_file()
    {
        QTemporaryDir dir;
        Figure fig;
        draw_something(fig);
        const QString jpg = dir.filePath("plot.jpg");
        {
            // The inner block closes the file, so its bytes are on disk before save() is tried on
            // the same path.
            QFile f(jpg);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("old");
        }
        QVERIFY_THROWS_EXCEPTION(varelix::Error, fig.save(jpg));
        QCOMPARE(file_bytes(jpg), QByteArray("old"));
        try {
            // The suffix is fine here but the folder does not exist, so this failure comes from
            // the path and not from the format.
            fig.save(dir.filePath("missing/sub/plot.png"));
            QFAIL("no error");
        } catch (const varelix::Error& e) {
            QVERIFY(QString(e.what()).startsWith("Could not save the figure to "));
        }
    }
};

QTEST_MAIN(TestFigure)
#include "test_figure.moc"
