// Plotting helpers: switches, the initial figure, legend placement and the clipboard copy.
#include <QtTest>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <iostream>
#include <sstream>

#include "core/base/json.h"
#include "plot/draw_helpers.h"
#include "plot/figure.h"
#include "plot/legend.h"
#include "plot/plotting.h"

using varelix::Figure;
using varelix::Json;
using varelix::MessageKind;
using varelix::Plotting;

namespace {

// Exercises the Plotting and drawing helpers: on/off switches read from JSON, the placeholder
// figure, legend placement, lines joined in row order, and the clipboard copy. Most drawing checks
// read state back from a Figure; the row order test also renders it and probes pixels. The copy
// tests pass a callback that records its calls as Shown entries instead of opening a message box,
// and catch the console output alongside. The clipboard is state shared beyond the test, so it is
// cleared before the copy that is checked.
struct Shown {
    MessageKind kind;
    QString title;
    QString text;
};

// Captures what is written to std::cout while it lives.
class CoutCapture {
public:
    // Swapping the stream buffer and keeping the old one happen in one step, since rdbuf(new)
    // returns the previous buffer.
    CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
    // The destructor body runs before the members are destroyed, so std::cout is back on its own
    // buffer before buffer_ goes away.
    ~CoutCapture() { std::cout.rdbuf(old_); }
    QString text() const { return QString::fromStdString(buffer_.str()); }

private:
    // Must stay declared before old_: members are initialised in declaration order, and the
    // initialiser of old_ already uses this stream.
    std::ostringstream buffer_;
    std::streambuf* old_;
};

// A plot area in the drawings' style filling `fig`.
QCPAxisRect* sole_rect(Figure& fig)
{
    QCPAxisRect* rect = varelix::draw::new_axis_rect(&fig);
    // The layout takes ownership of the rect, so callers use the returned pointer without deleting
    // it.
    fig.plotLayout()->addElement(0, 0, rect);
    return rect;
}

// Reads four bytes, lowest first, so 28 00 00 00 in hex gives 40. Going through uchar keeps bytes
// of 0x80 and above from being sign-extended into the higher bits. The caller must make sure that
// four bytes exist from `at` on.
quint32 le32(const QByteArray& b, int at)
{
    return quint32(uchar(b[at])) | quint32(uchar(b[at + 1])) << 8 | quint32(uchar(b[at + 2])) << 16 |
           quint32(uchar(b[at + 3])) << 24;
}
// The two-byte counterpart of le32: the shift is done in int, and the cast brings the result back
// to 16 bits.
quint16 le16(const QByteArray& b, int at) { return quint16(uchar(b[at]) | uchar(b[at + 1]) << 8); }

}  // namespace

class TestPlotting : public QObject {
    Q_OBJECT
private slots:
    void get_bool_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("def");
        QTest::addColumn<bool>("expected");
        auto row = [](const char* name, const char* json, bool def, bool expected) {
            QTest::newRow(name) << QString(json) << def << expected;
        };
        row("absent gives default on", "{}", true, true);
        row("absent gives default off", "{}", false, false);
        // Null is a value of its own and reads as off even when the default is on; the default
        // stands in for an absent key.
        row("null is off", R"({"k": null})", true, false);
        row("true", R"({"k": true})", false, true);
        row("false", R"({"k": false})", true, false);
        row("Visible with blanks", R"({"k": "  Visible "})", false, true);
        row("yes", R"({"k": "YES"})", false, true);
        row("on", R"({"k": "on"})", false, true);
        row("text 1", R"({"k": "1"})", false, true);
        row("text no", R"({"k": "no"})", true, false);
        row("text 0", R"({"k": "0"})", true, false);
        row("empty text", R"({"k": ""})", true, false);
        row("number 0", R"({"k": 0})", true, false);
        row("number 0.0", R"({"k": 0.0})", true, false);
        row("number 2", R"({"k": 2})", false, true);
        // A negative fraction is on as well, so numbers are compared with zero and neither
        // truncated nor tested for being positive.
        row("number -0.5", R"({"k": -0.5})", false, true);
        row("empty array", R"({"k": []})", true, false);
        // Arrays and objects go by whether they have members, not by what these are: [0] is on
        // although a bare 0 is off.
        row("array", R"({"k": [0]})", false, true);
        row("empty object", R"({"k": {}})", true, false);
        row("object", R"({"k": {"a": 1}})", false, true);
    }
    void get_bool()
    {
        QFETCH(QString, json);
        QFETCH(bool, def);
        QFETCH(bool, expected);
        QCOMPARE(Plotting::get_bool(varelix::parse_json(json.toStdString()), "k", def), expected);
    }

    void initial_figure_labels()
    {
        Figure fig;
        // Null labels fall back to built-in texts, and the built-in X label comes out with its
        // markup already rendered.
        Plotting::draw_initial_figure(&fig, varelix::parse_json(R"({"X axis label": null, "Y axis label": null})"));
        QCPAxisRect* rect = fig.main_axis_rect();
        QVERIFY(rect);
        QCOMPARE(fig.axisRectCount(), 1);
        QCOMPARE(rect->axis(QCPAxis::atBottom)->label(), QString::fromUtf8("Raman shift (cm⁻¹)"));
        QCOMPARE(rect->axis(QCPAxis::atLeft)->label(), QString("Intensity (arb. u.)"));
        auto* title = qobject_cast<QCPTextElement*>(fig.plotLayout()->element(0, 0));
        QVERIFY(title);
        QCOMPARE(title->text(), QString("Spectrum"));

        // The delimiter j is needed because the text contains a closing parenthesis followed by a
        // quote, which would end a plain raw string. The doubled backslash is JSON's escape and
        // reaches the label code as a single one.
        Plotting::draw_initial_figure(&fig, varelix::parse_json(R"j({"X axis label": "Wavelength $\\lambda$ (nm)", "Y axis label": "Counts"})j"));
        // Drawing into the same figure again replaces the old content, so there is still one plot
        // area and not two.
        QCOMPARE(fig.axisRectCount(), 1);
        QCOMPARE(fig.main_axis_rect()->axis(QCPAxis::atBottom)->label(), QString::fromUtf8("Wavelength λ (nm)"));
        QCOMPARE(fig.main_axis_rect()->axis(QCPAxis::atLeft)->label(), QString("Counts"));
    }

    void best_legend_picks_the_empty_corner()
    {
        Figure fig;
        QCPAxisRect* rect = sole_rect(fig);
        // Points on a grid over the whole area except its lower left quarter.
        std::vector<double> x, y;
        // The grid step is 2: (44, 44) is left out while (46, 0) and (0, 46) are kept, so a legend
        // in any other corner would cover points.
        for (int i = 0; i <= 100; i += 2)
            for (int j = 0; j <= 100; j += 2)
                if (!(i < 45 && j < 45)) {
                    x.push_back(i);
                    y.push_back(j);
                }
        QCPGraph* g = varelix::draw::add_line(rect->axis(QCPAxis::atBottom), rect->axis(QCPAxis::atLeft), x, y,
                                              {}, "points");
        // Fixed ranges make the data square fill the plot area exactly, so the gap in the data is
        // also the empty corner on screen.
        rect->axis(QCPAxis::atBottom)->setRange(0, 100);
        rect->axis(QCPAxis::atLeft)->setRange(0, 100);
        QCPLegend* legend = varelix::draw::add_legend(rect, {g}, std::nullopt);
        QVERIFY(legend);
        QCOMPARE(varelix::best_legend_alignment(&fig, rect, legend), Qt::AlignBottom | Qt::AlignLeft);

        // A hidden graph does not count: every candidate is then free and the first one wins.
        g->setVisible(false);
        QCOMPARE(varelix::best_legend_alignment(&fig, rect, legend), Qt::AlignTop | Qt::AlignRight);

        g->setVisible(true);
        varelix::place_legend_best(&fig, rect, legend);
        // The inset layout keeps alignments by index, so the legend's index has to be found by
        // pointer first; -1 means that it is not in this layout.
        const int index = [&] {
            for (int i = 0; i < rect->insetLayout()->elementCount(); ++i)
                if (rect->insetLayout()->elementAt(i) == legend) return i;
            return -1;
        }();
        QVERIFY(index >= 0);
        QCOMPARE(rect->insetLayout()->insetAlignment(index), Qt::AlignBottom | Qt::AlignLeft);
    }

    void lines_join_points_in_row_order()
    {
        Figure fig;
        QCPAxisRect* rect = sole_rect(fig);
        QCPAxis* xa = rect->axis(QCPAxis::atBottom);
        QCPAxis* ya = rect->axis(QCPAxis::atLeft);
        // Rows (0, 0), (10, 0), (5, 10): a bottom edge and a rise back to the middle, where
        // joining by rising X would draw a peak instead.
        QCPGraph* g = varelix::draw::add_line(xa, ya, {0, 10, 5}, {0, 0, 10}, {QColor(Qt::red), Qt::SolidLine, 1.0, 3.0},
                                              "rows");
        // A QCPGraph's container normally sorts by key, which would give 0, 5, 10. The extra
        // parentheses keep the commas inside the braces from splitting the macro's arguments.
        QCOMPARE((std::vector<double>{g->data()->at(0)->key, g->data()->at(1)->key, g->data()->at(2)->key}),
                 (std::vector<double>{0, 10, 5}));
        bool found = false;
        // With unsorted keys the first and last points no longer bound the range: they would give
        // 0 to 5 here instead of 0 to 10.
        QCOMPARE(g->getKeyRange(found), QCPRange(0, 10));
        QVERIFY(found);
        // Keys from 4 to 11 take in (10, 0) and (5, 10) but not (0, 0), so the values span 0 to
        // 10. This needs a look at all points, since a binary search relies on sorted keys.
        QCOMPARE(g->getValueRange(found, QCP::sdBoth, QCPRange(4, 11)), QCPRange(0, 10));

        xa->setRange(-1, 11);
        ya->setRange(-1, 11);
        fig.resize(400, 300);
        // The image has the same size as the widget, so that the pixel positions given by the axes
        // below fit the image.
        const QImage image = fig.toPixmap(400, 300).toImage();
        const auto red_at = [&](double x, double y) {
            // The colour must match exactly, so the probes aim at the line's core; (7.5, 5), for
            // example, is halfway between (10, 0) and (5, 10).
            return image.pixelColor(int(std::lround(xa->coordToPixel(x))), int(std::lround(ya->coordToPixel(y)))) ==
                   QColor(Qt::red);
        };
        QVERIFY(red_at(7.5, 0));    // the second row's segment along the bottom
        QVERIFY(red_at(7.5, 5));    // the way back up to (5, 10)
        QVERIFY(!red_at(2.5, 5));   // no segment from (0, 0) straight to (5, 10)
    }

    void legend_leaves_out_underscore_labels()
    {
        Figure fig;
        QCPAxisRect* rect = sole_rect(fig);
        QCPAxis* xa = rect->axis(QCPAxis::atBottom);
        QCPAxis* ya = rect->axis(QCPAxis::atLeft);
        QCPGraph* a = varelix::draw::add_line(xa, ya, {1, 2}, {1, 2}, {}, "_hidden");
        QCPGraph* b = varelix::draw::add_line(xa, ya, {1, 2}, {2, 1}, {}, "shown");
        // When no label is left to list, add_legend returns null instead of an empty legend, so
        // callers have to check the result.
        QVERIFY(varelix::draw::add_legend(rect, {a}, std::nullopt) == nullptr);
        QCPLegend* legend = varelix::draw::add_legend(rect, {a, b}, std::nullopt);
        QCOMPARE(legend->itemCount(), 1);
        QVERIFY(legend->hasItemWithPlottable(b));
    }

    void dib_header()
    {
        Figure fig;
        // An empty object has none of the label keys, and the initial figure must still be drawn
        // from it.
        Plotting::draw_initial_figure(&fig, Json::object());
        const QByteArray dib = Plotting::figure_dib(&fig);
        // The DIB is expected to hold this same render, so its size supplies the expected header
        // fields.
        const QImage tight = fig.render_image(300, true);
        QCOMPARE(le32(dib, 0), quint32(40));                  // BITMAPINFOHEADER
        QCOMPARE(qint32(le32(dib, 4)), tight.width());        // width
        QCOMPARE(qint32(le32(dib, 8)), tight.height());       // height, positive: rows bottom-up
        QCOMPARE(le16(dib, 12), quint16(1));                  // planes
        QCOMPARE(le16(dib, 14), quint16(24));                 // bits per pixel
        QCOMPARE(le32(dib, 16), quint32(0));                  // BI_RGB, uncompressed
        // Rows in a DIB are padded to a multiple of 4 bytes: 5 pixels take 15 bytes, and (15 + 3)
        // / 4 * 4 makes 16.
        const int row_bytes = (tight.width() * 3 + 3) / 4 * 4;
        // The data starts directly with the 40-byte info header. The 14-byte header of a BMP file
        // is left out, as is usual for a DIB on the Windows clipboard.
        QCOMPARE(dib.size(), 40 + row_bytes * tight.height());
        QVERIFY(tight.width() > 1500 && tight.height() > 1000);  // 300 dpi of a 6 x 4 inch figure
    }

    void copy_without_figure()
    {
        QList<Shown> shown;
        const varelix::MessageFn record = [&](MessageKind k, const QString& t, const QString& x) {
            shown.append({k, t, x});
        };
        // Stays in place for both calls, which is why the expected text at the end holds the same
        // line twice.
        CoutCapture out;
        QVERIFY(!Plotting::copy_figure_to_clipboard(nullptr, true, record));
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessageKind::Info);
        QCOMPARE(shown[0].title, QString("Clipboard"));
        QCOMPARE(shown[0].text, QString::fromUtf8("⚠️ No figure available to copy."));
        // Turning the box off changes nothing else: the call still returns false and still writes
        // its line to the console.
        QVERIFY(!Plotting::copy_figure_to_clipboard(nullptr, false, record));
        QCOMPARE(shown.size(), 1);  // silent
        QCOMPARE(out.text(), QString::fromUtf8("⚠️ No figure available to copy.\n⚠️ No figure available to copy.\n"));
    }

    void copy_puts_the_image_on_the_clipboard()
    {
        Figure fig;  // an empty figure is still copied
        QList<Shown> shown;
        const varelix::MessageFn record = [&](MessageKind k, const QString& t, const QString& x) {
            shown.append({k, t, x});
        };
        // Removes whatever was there before, so the image found below can only come from this
        // copy.
        QGuiApplication::clipboard()->clear();
        {
            CoutCapture out;
            QVERIFY(Plotting::copy_figure_to_clipboard(&fig, true, record));
            QCOMPARE(out.text(), QString::fromUtf8("✅ Figure copied to clipboard as image.\n"));
        }
        QCOMPARE(shown.size(), 1);
        QCOMPARE(shown[0].kind, MessageKind::Info);
        QCOMPARE(shown[0].title, QString("Clipboard"));
        QCOMPARE(shown[0].text, QString::fromUtf8("✅ Figure copied to clipboard as image."));

        // The clipboard owns this object and may drop it when its contents change, so the second
        // copy below asks for it again.
        const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
        QVERIFY(mime);
        // The expected bytes come from a fresh render, so drawing the same figure twice has to
        // give identical pixels.
        QCOMPARE(mime->data("image/bmp"), Plotting::figure_dib(&fig));
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        // The image entry is the full 6 x 4 inches at 300 dpi, hence 1800 x 1200, while the BMP
        // bytes hold the tight render.
        QCOMPARE(image.size(), QSize(1800, 1200));
        QVERIFY(!image.hasAlphaChannel());

        // Silent copy: same outcome, no box.
        Plotting::draw_initial_figure(&fig, Json::object());
        {
            CoutCapture out;
            QVERIFY(Plotting::copy_figure_to_clipboard(&fig, false, record));
        }
        // The list is shared by both copies, so a count of 1 means that the second one added no
        // message.
        QCOMPARE(shown.size(), 1);
        QCOMPARE(QGuiApplication::clipboard()->mimeData()->data("image/bmp"), Plotting::figure_dib(&fig));
    }
};

QTEST_MAIN(TestPlotting)
#include "test_plotting.moc"
