// Colour names and codes accepted by the drawings.
#include <QtTest>

#include "core/base/error.h"
#include "core/base/json.h"
#include "plot/colors.h"

using varelix::Json;
namespace colors = varelix::colors;

// Checks which colour texts and JSON values are accepted, which are refused, and the order of the
// default cycle. Qt Test pairs a method ending in _data with the test of the same name and runs
// that test once per row, so the tables hold the cases and the bodies one check each. The tests
// share no state.
class TestColors : public QObject {
    Q_OBJECT
private slots:
    void parse_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");  // #aarrggbb
        auto row = [](const char* in, const char* out) { QTest::newRow(in) << QString(in) << QString(out); };
        row("blue", "#ff0000ff");
        row("green", "#ff008000");
        row("red", "#ffff0000");
        row("black", "#ff000000");
        row("gray", "#ff808080");
        row("grey", "#ff808080");
        row("Blue", "#ff0000ff");
        row("  red ", "#ffff0000");
        row("darkorange", "#ffff8c00");
        row("lightsteelblue", "#ffb0c4de");
        row("#1f77b4", "#ff1f77b4");
        row("#1F77B4", "#ff1f77b4");
        row("#f00", "#ffff0000");
        // Alpha comes last in the input, as #rrggbbaa, but first in the HexArgb text it is
        // compared with, so 80 moves from the end to the front.
        row("#ff000080", "#80ff0000");
        row("b", "#ff0000ff");
        row("g", "#ff008000");
        row("r", "#ffff0000");
        row("c", "#ff00bfbf");
        row("m", "#ffbf00bf");
        row("y", "#ffbfbf00");
        row("k", "#ff000000");
        row("w", "#ffffffff");
        row("C0", "#ff1f77b4");
        // The cycle index wraps at ten: C11 takes entry 11 % 10 = 1, the orange #ff7f0e.
        row("C11", "#ffff7f0e");
        row("tab:orange", "#ffff7f0e");
        // A bare number is a gray level from 0 to 1: 0.5 * 255 = 127.5, rounded up to 128 = 0x80.
        // A level of 1.5 is refused below.
        row("0.5", "#ff808080");
        row("none", "#00000000");
    }
    void parse()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(colors::parse(input.toStdString()).name(QColor::HexArgb), expected);
    }

    void unknown_colours_throw_data()
    {
        QTest::addColumn<QString>("input");
        for (const char* bad : {"bluu", "", "#12345", "#gggggg", "1.5", "C-1", "tab:teal", "x"})
            QTest::newRow(bad) << QString(bad);
    }
    void unknown_colours_throw()
    {
        QFETCH(QString, input);
        try {
            colors::parse(input.toStdString());
            QFAIL("no error");
        } catch (const varelix::Error& e) {
            // Only the start is compared, so more text may follow. The input must be quoted as it
            // was given, even when it is empty.
            QVERIFY(QString(e.what()).startsWith("Unknown color \"" + input + "\""));
        }
    }

    void json_values()
    {
        QCOMPARE(colors::from_json(Json(), "blue"), QColor(0, 0, 255));
        QCOMPARE(colors::from_json(Json("#2ca02c"), "blue"), QColor(0x2c, 0xa0, 0x2c));
        // Array components are fractions, so 1.0 becomes 255. The 2.0 further down must throw
        // rather than be clamped.
        QCOMPARE(colors::from_json(Json(Json::Array{Json(1.0), Json(0), Json(0)}), "blue"), QColor(255, 0, 0));
        QVERIFY_THROWS_EXCEPTION(varelix::Error, colors::from_json(Json(12), "blue"));
        QVERIFY_THROWS_EXCEPTION(varelix::Error, colors::from_json(Json(Json::Array{Json(2.0), Json(0), Json(0)}), "blue"));
    }

    void default_cycle()
    {
        const QStringList expected = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                      "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
        QCOMPARE(colors::default_cycle().size(), std::size_t(10));
        for (int i = 0; i < 10; ++i) QCOMPARE(colors::cycle_color(i).name(), expected[i]);
        QCOMPARE(colors::cycle_color(10).name(), expected[0]);
    }
};

QTEST_MAIN(TestColors)
#include "test_colors.moc"
