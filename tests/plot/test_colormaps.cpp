// The colormap registry against Matplotlib's own lookup, and the image resampler on tiny grids.
#include <QtTest>
#include <cmath>

#include "core/base/error.h"
#include "plot/colormaps.h"
#include "plot/resample.h"

namespace colormaps = varelix::colormaps;
namespace resample = varelix::resample;
using resample::Interpolation;

// Checks colour lookup and grid resampling as plain computation, with no window involved. Two
// tests are table driven: Qt Test calls the slot ending in _data first, then runs its namesake
// once per row, and the metatype declaration lets an Interpolation travel in such a table. The
// others use grids small enough to work out by hand. The draw_grid tests join both halves, since
// cells are resampled, scaled between two limits and then coloured through a map.
Q_DECLARE_METATYPE(Interpolation)

class TestColormaps : public QObject {
    Q_OBJECT
private slots:
    // Values from tools/reference/colormap_reference.py (Matplotlib 3.6.3, cmap(t, bytes=True)).
    void colours_match_matplotlib_data()
    {
        // Column names and types must match the QFETCH calls in the test slot, and each row
        // streams its values in this order.
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("t");
        QTest::addColumn<uint>("rgb");
        auto row = [](const char* name, double t, uint rgb) {
            QTest::addRow("%s@%g", name, t) << QString(name) << t << rgb;
        };
        // Positions outside 0 to 1 are held at the ends: -0.5 must equal 0.0, and 1.5 must equal
        // 1.0.
        row("viridis", -0.5, 0x440154);
        row("viridis", 0.0, 0x440154);
        row("viridis", 0.1, 0x482374);
        row("viridis", 0.37, 0x2c708e);
        row("viridis", 0.5, 0x20908c);
        row("viridis", 0.999, 0xfde724);
        row("viridis", 1.0, 0xfde724);
        row("viridis", 1.5, 0xfde724);
        row("cividis", -0.5, 0x00224d);
        row("cividis", 0.0, 0x00224d);
        row("cividis", 0.1, 0x083370);
        row("cividis", 0.37, 0x5f636e);
        row("cividis", 0.5, 0x7c7b78);
        row("cividis", 0.999, 0xfde737);
        row("cividis", 1.0, 0xfde737);
        row("cividis", 1.5, 0xfde737);
        row("plasma", -0.5, 0x0c0786);
        row("plasma", 0.0, 0x0c0786);
        row("plasma", 0.1, 0x40039c);
        row("plasma", 0.37, 0xa72197);
        row("plasma", 0.5, 0xcb4777);
        row("plasma", 0.999, 0xeff821);
        row("plasma", 1.0, 0xeff821);
        row("plasma", 1.5, 0xeff821);
        // A position picks a table entry and is not blended. In a table of 256, 0.5 takes entry
        // 128, which sits at 128/255 = 0.502, just past pure red, hence fe0100 and not ff0000.
        row("brg", -0.5, 0x0000ff);
        row("brg", 0.0, 0x0000ff);
        row("brg", 0.1, 0x3200cd);
        row("brg", 0.37, 0xbc0042);
        row("brg", 0.5, 0xfe0100);
        row("brg", 0.999, 0x00ff00);
        row("brg", 1.0, 0x00ff00);
        row("brg", 1.5, 0x00ff00);
        row("nipy_spectral", -0.5, 0x000000);
        row("nipy_spectral", 0.0, 0x000000);
        row("nipy_spectral", 0.1, 0x870098);
        row("nipy_spectral", 0.37, 0x00aa9d);
        row("nipy_spectral", 0.5, 0x00bc00);
        row("nipy_spectral", 0.999, 0xcccccc);
        row("nipy_spectral", 1.0, 0xcccccc);
        row("nipy_spectral", 1.5, 0xcccccc);
        row("inferno", -0.5, 0x000003);
        row("inferno", 0.0, 0x000003);
        row("inferno", 0.1, 0x160b39);
        row("inferno", 0.37, 0x86216a);
        row("inferno", 0.5, 0xbb3754);
        row("inferno", 0.999, 0xfcfea4);
        row("inferno", 1.0, 0xfcfea4);
        row("inferno", 1.5, 0xfcfea4);
        row("YlOrBr", -0.5, 0xffffe5);
        row("YlOrBr", 0.0, 0xffffe5);
        row("YlOrBr", 0.1, 0xfff8c4);
        row("YlOrBr", 0.37, 0xfec552);
        row("YlOrBr", 0.5, 0xfd9828);
        row("YlOrBr", 0.999, 0x662505);
        row("YlOrBr", 1.0, 0x662505);
        row("YlOrBr", 1.5, 0x662505);
        // The ends mirror YlOrBr but the middle does not: 0.5 takes entry 128 in both tables, and
        // entry 128 here corresponds to entry 127 of the forward map.
        row("YlOrBr_r", -0.5, 0x662505);
        row("YlOrBr_r", 0.0, 0x662505);
        row("YlOrBr_r", 0.1, 0x8e3004);
        row("YlOrBr_r", 0.37, 0xea6e13);
        row("YlOrBr_r", 0.5, 0xfe9929);
        row("YlOrBr_r", 0.999, 0xffffe5);
        row("YlOrBr_r", 1.0, 0xffffe5);
        row("YlOrBr_r", 1.5, 0xffffe5);
        // A map of ten flat colours: the position times 10, rounded down, is the index. 0.1 gives
        // the second colour, 0.37 the fourth (3.7 to 3) and 0.999 the last.
        row("tab10", -0.5, 0x1f77b4);
        row("tab10", 0.0, 0x1f77b4);
        row("tab10", 0.1, 0xff7f0e);
        row("tab10", 0.37, 0xd62728);
        row("tab10", 0.5, 0x8c564b);
        row("tab10", 0.999, 0x17becf);
        row("tab10", 1.0, 0x17becf);
        row("tab10", 1.5, 0x17becf);
        // The grey ramp makes the index visible: 0.37 * 256 = 94.72 takes entry 94, and 255 - 94 =
        // 161 = 0xa1.
        row("gray_r", -0.5, 0xffffff);
        row("gray_r", 0.0, 0xffffff);
        row("gray_r", 0.1, 0xe6e6e6);
        row("gray_r", 0.37, 0xa1a1a1);
        row("gray_r", 0.5, 0x7f7f7f);
        row("gray_r", 0.999, 0x000000);
        row("gray_r", 1.0, 0x000000);
        row("gray_r", 1.5, 0x000000);
        row("jet", -0.5, 0x00007f);
        row("jet", 0.0, 0x00007f);
        row("jet", 0.1, 0x0000f1);
        row("jet", 0.37, 0x0ff8e7);
        row("jet", 0.5, 0x7cff79);
        row("jet", 0.999, 0x7f0000);
        row("jet", 1.0, 0x7f0000);
        row("jet", 1.5, 0x7f0000);
        // A cyclic map: its two ends differ by one level of blue, so only the middle rows tell the
        // direction apart.
        row("twilight_r", -0.5, 0xe1d8e1);
        row("twilight_r", 0.0, 0xe1d8e1);
        row("twilight_r", 0.1, 0xcfb19c);
        row("twilight_r", 0.37, 0x771f4f);
        row("twilight_r", 0.5, 0x2f1337);
        row("twilight_r", 0.999, 0xe1d8e2);
        row("twilight_r", 1.0, 0xe1d8e2);
        row("twilight_r", 1.5, 0xe1d8e2);
    }
    void colours_match_matplotlib()
    {
        QFETCH(QString, name);
        QFETCH(double, t);
        QFETCH(uint, rgb);
        const QRgb c = colormaps::get(name.toStdString()).color(t);
        // The mask drops alpha, which the reference values lack and the next line checks.
        // Comparing hex text makes a failure readable as a colour; leading zeros vanish on both
        // sides alike, so 0x00224d becomes "224d".
        QCOMPARE(QString::number(c & 0xFFFFFF, 16), QString::number(rgb, 16));
        QCOMPARE(qAlpha(c), 255);
    }

    void registry_names()
    {
        const auto& names = colormaps::names();
        // Everything the map windows offer, and the picker's order (plain character codes).
        for (const char* n : {"viridis", "cividis", "plasma", "brg", "nipy_spectral", "inferno", "YlOrBr", "YlOrBr_r"})
            QVERIFY2(colormaps::has(n), n);
        // std::string compares by character code, which puts every upper-case letter before the
        // lower-case ones; a sort that ignored case would fail here.
        QVERIFY(std::is_sorted(names.begin(), names.end()));
        QVERIFY(names.front() < std::string("a"));  // upper-case names come first
        for (const auto& n : names) {
            // Reversed maps are reached through their forward partner. The length test comes first
            // because size() - 2 is unsigned and would wrap for a one-letter name, making compare
            // throw.
            if (n.size() > 2 && n.compare(n.size() - 2, 2, "_r") == 0) continue;
            QVERIFY2(colormaps::has(n + "_r"), n.c_str());
            // Matplotlib's own reversed tables: the reversal, up to one level of rounding.
            const auto& fwd = colormaps::get(n).table();
            const auto& rev = colormaps::get(n + "_r").table();
            QCOMPARE(rev.size(), fwd.size());
            // Entry i is compared with entry n - 1 - i of the reversed table. This form of
            // std::equal takes the second length on trust, so the size check above has to come
            // first.
            QVERIFY(std::equal(fwd.begin(), fwd.end(), rev.rbegin(), [](QRgb a, QRgb b) {
                return std::abs(qRed(a) - qRed(b)) <= 1 && std::abs(qGreen(a) - qGreen(b)) <= 1 &&
                       std::abs(qBlue(a) - qBlue(b)) <= 1;
            }));
        }
        // A missing value has no place on the scale and becomes fully transparent, not the lowest
        // colour.
        QCOMPARE(qAlpha(colormaps::get("viridis").color(std::nan(""))), 0);
        // Lookup is case sensitive, a second _r is not resolved, and an unknown name throws
        // instead of falling back to some default map. QFAIL is reached only when get() returns.
        for (const char* bad : {"Viridis", "viridis_r_r", "", "nope"}) {
            try {
                colormaps::get(bad);
                QFAIL(bad);
            } catch (const varelix::Error& e) {
                QCOMPARE(QString(e.what()), QString("'%1' is not a known colormap name.").arg(bad));
            }
        }
    }

    void preview_is_a_gradient_from_low_to_high()
    {
        const auto& cmap = colormaps::get("plasma");
        const QImage img = colormaps::preview(cmap, 160, 18);
        QCOMPARE(img.size(), QSize(160, 18));
        QCOMPARE(img.pixel(0, 0), cmap.color(0.0));
        QCOMPARE(img.pixel(159, 17), cmap.color(1.0));
        // Column x shows position x / (width - 1), so both end colours appear: in 160 columns,
        // column 80 is 80/159, about 0.503.
        QCOMPARE(img.pixel(80, 5), cmap.color(80.0 / 159));
        for (int y = 1; y < 18; ++y) QCOMPARE(img.pixel(37, y), img.pixel(37, 0));
        // A width of zero yields a null image, not an error.
        QVERIFY(colormaps::preview(cmap, 0, 18).isNull());
    }

    // Weights from tools/reference/colormap_reference.py: the general Mitchell-Netravali form and
    // scipy's Bessel functions, independent of the resampler's own formulas.
    void kernels_match_reference_data()
    {
        QTest::addColumn<Interpolation>("kind");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("weight");
        auto krow = [](Interpolation kind, double x, double w) {
            QTest::addRow("%d@%g", static_cast<int>(kind), x) << kind << x << w;
        };
        // The three cubics are one formula with different parameters, and the weight at 0 tells
        // them apart: 2/3 here, 1 for Catrom, 8/9 for Mitchell. Below 1 at the centre and with no
        // negative weights listed, this one smooths the data.
        krow(Interpolation::Bicubic, 0.0, 0.66666666666666663);
        krow(Interpolation::Bicubic, 0.3, 0.59016666666666662);
        krow(Interpolation::Bicubic, 0.75, 0.31510416666666669);
        krow(Interpolation::Bicubic, 1.2, 0.085333333333333705);
        krow(Interpolation::Bicubic, 1.8, 0.0013333333333331865);
        krow(Interpolation::Bicubic, 2.5, 0);
        krow(Interpolation::Bicubic, 3.1, 0);
        // Weight 1 at the centre keeps the original samples, and the negative weights past x = 1
        // let results overshoot the data near sharp steps.
        krow(Interpolation::Catrom, 0.0, 1);
        krow(Interpolation::Catrom, 0.3, 0.8155);
        krow(Interpolation::Catrom, 0.75, 0.2265625);
        krow(Interpolation::Catrom, 1.2, -0.064000000000000057);
        krow(Interpolation::Catrom, 1.8, -0.016000000000000607);
        krow(Interpolation::Catrom, 2.5, 0);
        krow(Interpolation::Catrom, 3.1, 0);
        krow(Interpolation::Mitchell, 0.0, 0.88888888888888884);
        krow(Interpolation::Mitchell, 0.3, 0.74038888888888887);
        krow(Interpolation::Mitchell, 0.75, 0.25607638888888884);
        krow(Interpolation::Mitchell, 1.2, -0.014222222222222136);
        krow(Interpolation::Mitchell, 1.8, -0.010222222222222577);
        krow(Interpolation::Mitchell, 2.5, 0);
        krow(Interpolation::Mitchell, 3.1, 0);
        // The narrowest kernel in this table: its weight is already 0 at x = 1.2.
        krow(Interpolation::Kaiser, 0.0, 1);
        krow(Interpolation::Kaiser, 0.3, 0.76581507119773984);
        krow(Interpolation::Kaiser, 0.75, 0.14615860718820106);
        krow(Interpolation::Kaiser, 1.2, 0);
        krow(Interpolation::Kaiser, 1.8, 0);
        krow(Interpolation::Kaiser, 2.5, 0);
        krow(Interpolation::Kaiser, 3.1, 0);
        // The kernel is J1(pi x) / (2x), which is 0/0 at x = 0, so the centre needs its limit,
        // pi/4 = 0.785398. Its reach goes beyond 3.1.
        krow(Interpolation::Bessel, 0.0, 0.78539816339744828);
        krow(Interpolation::Bessel, 0.3, 0.70136149240801537);
        krow(Interpolation::Bessel, 0.75, 0.35282689227815639);
        krow(Interpolation::Bessel, 1.2, 0.010448518566643868);
        krow(Interpolation::Bessel, 1.8, -0.091421447658104338);
        krow(Interpolation::Bessel, 2.5, 0.042252686200722672);
        krow(Interpolation::Bessel, 3.1, 0.017333465248613882);
        // The product sinc(x) * sinc(x / 4): at 0.3 that is 0.8584 * 0.9908 = 0.8505. The centre
        // again needs a limit, here 1, and the weight at 3.1 is still not zero.
        krow(Interpolation::Lanczos, 0.0, 1);
        krow(Interpolation::Lanczos, 0.3, 0.85047320346103372);
        krow(Interpolation::Lanczos, 0.75, 0.28304904236657258);
        krow(Interpolation::Lanczos, 1.2, -0.13383634991914339);
        krow(Interpolation::Lanczos, 1.8, -0.072619599276130792);
        krow(Interpolation::Lanczos, 2.5, 0.059909483377262887);
        krow(Interpolation::Lanczos, 3.1, -0.0084637658165516456);
        // exp(-2 x^2) * sqrt(2 / pi), cut off by hand: at 2.5 the formula would still give about
        // 3e-6, far above the tolerance, so the zero proves the cut.
        krow(Interpolation::Gaussian, 0.0, 0.79788456080286541);
        krow(Interpolation::Gaussian, 0.3, 0.66644920578359934);
        krow(Interpolation::Gaussian, 0.75, 0.25903519133178349);
        krow(Interpolation::Gaussian, 1.2, 0.044789060589685799);
        krow(Interpolation::Gaussian, 1.8, 0.0012238038602275438);
        krow(Interpolation::Gaussian, 2.5, 0);
        krow(Interpolation::Gaussian, 3.1, 0);
    }
    void kernels_match_reference()
    {
        QFETCH(Interpolation, kind);
        QFETCH(double, x);
        QFETCH(double, weight);
        // The tolerance is absolute because several expected weights are 0, where a relative one
        // has no meaning. Seventeen digits in the message are enough to identify the double
        // exactly.
        QVERIFY2(std::abs(resample::kernel_weight(kind, x) - weight) <= 1e-12,
                 qPrintable(QString::number(resample::kernel_weight(kind, x), 'g', 17)));
    }

    void interpolation_names_round_trip()
    {
        const auto& names = resample::interpolation_names();
        QCOMPARE(names.size(), std::size_t{17});
        QCOMPARE(QString::fromStdString(names.front()), QString("none"));
        QCOMPARE(QString::fromStdString(names.back()), QString("lanczos"));
        // Two lookups share the names: interpolation() throws on an unknown one, while
        // find_interpolation() returns an empty result that can be tested. The dereference relies
        // on every listed name being found.
        for (const auto& n : names) QCOMPARE(resample::interpolation(n), *resample::find_interpolation(n));
        QVERIFY(!resample::find_interpolation("Bilinear"));
        // A name Matplotlib accepts but this list does not, so it must be refused, not mapped to a
        // near match.
        QVERIFY_THROWS_EXCEPTION(varelix::Error, resample::interpolation("antialiased"));
    }

    // One row [0, 1] drawn four pixels wide: nearest gives blocks, bilinear the line between
    // the cell centres with the edges held.
    void tiny_grid_upsampled()
    {
        // Grid takes rows, columns, then the values row by row.
        const resample::Grid g{1, 2, {0.0, 1.0}};
        QCOMPARE(resample::resample_values(g, 4, 1, Interpolation::None), (std::vector<double>{0, 0, 1, 1}));
        QCOMPARE(resample::resample_values(g, 4, 1, Interpolation::Nearest), (std::vector<double>{0, 0, 1, 1}));
        // Pixel centres fall at 0.25, 0.75, 1.25 and 1.75 in cell units, cell centres at 0.5 and
        // 1.5. Pixel 1 is 0.25 past the first centre, giving 0.25; pixel 0 lies before it and
        // keeps 0.
        QCOMPARE(resample::resample_values(g, 4, 1, Interpolation::Bilinear), (std::vector<double>{0, 0.25, 0.75, 1}));
        // Rows run the same way: two rows [0], [1] drawn four pixels high.
        const resample::Grid col{2, 1, {0.0, 1.0}};
        QCOMPARE(resample::resample_values(col, 1, 4, Interpolation::Bilinear), (std::vector<double>{0, 0.25, 0.75, 1}));
    }

    void every_kernel_keeps_a_constant_grid_constant()
    {
        // Raw weights need not add up to 1, so they must be divided by their sum. The Gaussian
        // ones add up to about 1.014 at an inner cell centre, which would turn 2.5 into more than
        // 2.53.
        const resample::Grid g{3, 4, std::vector<double>(12, 2.5)};
        for (const auto& name : resample::interpolation_names()) {
            // For 4 columns by 3 rows, these sizes enlarge both axes, shrink both, and map cells
            // to pixels one to one.
            for (const QSize size : {QSize(17, 11), QSize(2, 2), QSize(4, 3)}) {
                const auto out = resample::resample_values(g, size.width(), size.height(), resample::interpolation(name));
                QCOMPARE(out.size(), std::size_t(size.width() * size.height()));
                for (double v : out) QVERIFY2(std::abs(v - 2.5) < 1e-12, name.c_str());
            }
        }
    }

    void downsampling_smooth_kernels_average_every_cell()
    {
        // Eight alternating cells into two pixels: a smooth kernel widened to the ratio sees them
        // all and lands near the mean; nearest keeps picking single cells.
        const resample::Grid g{1, 8, {0, 1, 0, 1, 0, 1, 0, 1}};
        // The ratio of 4 stretches the bilinear reach from 1 cell to 4 on each side, so a cell 0.5
        // away weighs 1 - 0.5/4 = 0.875. The grid's border cuts this tent short, so the result is
        // only near 0.5 and needs the margin.
        for (double v : resample::resample_values(g, 2, 1, Interpolation::Bilinear)) QVERIFY(std::abs(v - 0.5) < 0.1);
        // Nearest copies a cell unchanged, so exact comparison is right here.
        for (double v : resample::resample_values(g, 2, 1, Interpolation::Nearest)) QVERIFY(v == 0.0 || v == 1.0);
    }

    void empty_cells_stay_blank_and_do_not_spread()
    {
        const double nan = std::nan("");
        const resample::Grid g{1, 3, {1.0, nan, 3.0}};
        const auto out = resample::resample_values(g, 6, 1, Interpolation::Bicubic);
        // Each cell covers two of the six pixels, so pixels 2 and 3 belong to the empty cell and
        // stay NaN even though finite neighbours are in reach.
        QVERIFY(std::isnan(out[2]) && std::isnan(out[3]));
        // The empty cell must be left out of the weighted sum altogether: NaN times any weight,
        // even 0, is NaN and would spoil the neighbours.
        for (int i : {0, 1, 4, 5}) QVERIFY(std::isfinite(out[static_cast<std::size_t>(i)]));
        // Pixel 0 is centred at 0.25 and the right cell at 2.5, a distance of 2.25 against a
        // kernel reach of 2. Dividing by the remaining weight gives back exactly 1.
        QCOMPARE(out[0], 1.0);  // only the finite left cell is in reach
        // With limits 1 and 3, the outer cells land on the two ends of the map, and the blank one
        // has to come out transparent.
        const QImage img = resample::draw_grid(g, QSize(6, 1), colormaps::get("viridis"), 1.0, 3.0, Interpolation::None);
        QCOMPARE(qAlpha(img.pixel(2, 0)), 0);
        QCOMPARE(img.pixel(0, 0), colormaps::get("viridis").color(0.0));
        QCOMPARE(img.pixel(5, 0), colormaps::get("viridis").color(1.0));
    }

    void draw_grid_scales_and_places_rows()
    {
        const auto& cmap = colormaps::get("gray");
        const resample::Grid g{2, 2, {0.0, 10.0, 20.0, 30.0}};
        // Values are scaled as (v - vmin) / (vmax - vmin): 10 becomes 0.5, and 30 becomes 1.5,
        // which the map holds at its top colour.
        const QImage img = resample::draw_grid(g, QSize(2, 2), cmap, 0.0, 20.0, Interpolation::None);
        QCOMPARE(img.pixel(0, 0), cmap.color(0.0));  // row 0 at the top, column 0 at the left
        QCOMPARE(img.pixel(1, 0), cmap.color(0.5));
        QCOMPARE(img.pixel(0, 1), cmap.color(1.0));
        QCOMPARE(img.pixel(1, 1), cmap.color(1.0));  // beyond vmax: the top colour
        // Equal limits leave no range to divide by. Even the cell holding 30, above both limits,
        // takes the bottom colour.
        const QImage flat = resample::draw_grid(g, QSize(2, 2), cmap, 5.0, 5.0, Interpolation::None);
        QCOMPARE(flat.pixel(1, 1), cmap.color(0.0));
        // A grid without cells gives a null image, so callers have to check for one before
        // drawing.
        QVERIFY(resample::draw_grid(resample::Grid{}, QSize(2, 2), cmap, 0, 1, Interpolation::None).isNull());
    }
};

// QImage and QRgb work without a GUI application object, so the test runs with no display or
// platform plugin.
QTEST_GUILESS_MAIN(TestColormaps)
#include "test_colormaps.moc"
