// `varelix-cli plot`: the main figure written as PNG, PDF or SVG without a display, its size and
// resolution, what it draws (model, compare spectrum, configured labels) and its exit statuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "support/core/cli_test.h"

namespace fs = std::filesystem;
using namespace varelix::test;

namespace {

class CliPlot : public CliCommandTest {
protected:
    // Runs with neither a display nor a chosen Qt platform, as on a headless machine.
    ProgramRun plot(std::vector<std::string> args) {
        return run_command("plot", std::move(args), {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    }
    std::vector<std::string> basic(const std::string& image) const {
        return {"--profile", "Generic_TXT", kLorentzSpectrum.string(), "--out", (out / image).string()};
    }
};

struct PngSize {
    std::uint32_t width = 0, height = 0;
};
// Width and height from the IHDR chunk that follows the signature.
PngSize png_size(const std::string& bytes) {
    auto be32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
        return v;
    };
    if (bytes.size() < 24 || bytes.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {};
    return {be32(16), be32(20)};
}

}  // namespace

TEST_F(CliPlot, WritesTheFormTheExtensionNamesWithoutADisplay) {
    for (const char* name : {"a.png", "a.pdf", "a.svg", "b.PNG"}) {
        const ProgramRun r = plot(basic(name));
        ASSERT_EQ(r.status, 0) << name << ": " << r.err;
        EXPECT_TRUE(r.out.empty());
    }
    EXPECT_GT(png_size(read_bytes(out / "a.png")).width, 0u);
    EXPECT_TRUE(read_bytes(out / "a.pdf").starts_with("%PDF"));
    EXPECT_TRUE(contains(read_bytes(out / "a.svg"), "<svg"));
    EXPECT_EQ(read_bytes(out / "b.PNG"), read_bytes(out / "a.png"));
}

// 6 x 4 inches: at most 1800 x 1200 pixels at the default 300 dpi, cropped to the content
// (which fills most of it); the resolution and the size scale it.
TEST_F(CliPlot, SizeAndResolution) {
    ASSERT_EQ(plot(basic("d.png")).status, 0);
    std::vector<std::string> a = basic("low.png");
    a.insert(a.end(), {"--dpi", "100"});
    ASSERT_EQ(plot(a).status, 0);
    a = basic("wide.png");
    a.insert(a.end(), {"--dpi", "100", "--size", "12x4"});
    ASSERT_EQ(plot(a).status, 0);

    const PngSize d = png_size(read_bytes(out / "d.png"));
    const PngSize low = png_size(read_bytes(out / "low.png"));
    const PngSize wide = png_size(read_bytes(out / "wide.png"));
    EXPECT_LE(d.width, 1800u);
    EXPECT_LE(d.height, 1200u);
    EXPECT_GT(d.width, 1500u);
    EXPECT_GT(d.height, 1000u);
    EXPECT_LE(low.width, 600u);
    EXPECT_GT(low.width, 500u);
    EXPECT_NEAR(double(d.width) / low.width, 3.0, 0.1);
    EXPECT_GT(wide.width, 1100u);
    EXPECT_LE(wide.width, 1200u);
    EXPECT_LE(wide.height, 400u);
}

// The SVG keeps its texts, so the legend and the labels show what was drawn.
TEST_F(CliPlot, DrawsTheModelTheCompareSpectrumAndTheConfiguredLabels) {
    write_bytes(out / "other.txt", "500 300\n520 900\n540 300\n");
    std::vector<std::string> a = basic("full.svg");
    a.insert(a.end(), {"--model", kLorentzModel.string(), "--compare", (out / "other.txt").string()});
    const ProgramRun r = plot(a);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string svg = read_bytes(out / "full.svg");
    for (const char* text : {"lorentz_linear.txt", "other.txt", "Composite", "Peak", "Base", "Residual"})
        EXPECT_TRUE(contains(svg, text)) << text;

    ASSERT_EQ(plot(basic("plain.svg")).status, 0);
    const std::string plain = read_bytes(out / "plain.svg");
    EXPECT_TRUE(contains(plain, "lorentz_linear.txt"));
    EXPECT_FALSE(contains(plain, "Composite"));

    // plot_config.json is read as the main window reads it: the axis label follows it.
    const fs::path config = appdata.path() / "Varelix" / "plot_config.json";
    std::string text = read_bytes(config);
    const std::string from = "\"X axis label\": null";
    ASSERT_NE(text.find(from), std::string::npos) << text;
    text.replace(text.find(from), from.size(), "\"X axis label\": \"Wavenumber shift\"");
    write_bytes(config, text);
    ASSERT_EQ(plot(basic("labelled.svg")).status, 0);
    EXPECT_TRUE(contains(read_bytes(out / "labelled.svg"), "Wavenumber shift"));
    EXPECT_FALSE(contains(plain, "Wavenumber shift"));
}

TEST_F(CliPlot, FailuresAndWrongCalls) {
    write_bytes(out / "empty.txt", "");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{"--profile", "No_such", kLorentzSpectrum.string(), "--out", (out / "x.png").string()}, 1, "No_such"},
        {{"--profile", "Generic_TXT", (out / "missing.txt").string(), "--out", (out / "x.png").string()}, 1,
         "missing.txt"},
        {{"--profile", "Generic_TXT", (out / "empty.txt").string(), "--out", (out / "x.png").string()}, 1, ""},
        {{"--profile", "Generic_TXT", kLorentzSpectrum.string(), "--model", (out / "missing.json").string(), "--out",
          (out / "x.png").string()},
         1, "missing.json"},
        {{"--profile", "Generic_TXT", kLorentzSpectrum.string(), "--out", (out / "nodir" / "x.png").string()}, 1, "x.png"},
        {{"--profile", "Generic_TXT", kLorentzSpectrum.string()}, 2, "--out IMAGE is required"},
        {{"--profile", "Generic_TXT", kLorentzSpectrum.string(), "--out", "x.jpg"}, 2, "ending in .png, .pdf or .svg"},
        {{"--profile", "Generic_TXT", kLorentzSpectrum.string(), "--out", "x.png", "--dpi", "0"}, 2, "--dpi must be above 0"},
        {{"--profile", "Generic_TXT", kLorentzSpectrum.string(), "--out", "x.png", "--dpi", "100000"}, 2,
         "more than 100 million pixels"},
        {{"--profile", "Generic_TXT", kLorentzSpectrum.string(), "--out", "x.png", "--size", "6"}, 2, "--size needs"},
        {{"--profile", "Generic_TXT", kLorentzSpectrum.string(), "--out", "x.png", "--size", "0x4"}, 2, "--size: each side"},
    };
    for (const Case& c : cases) {
        const ProgramRun r = plot(c.args);
        EXPECT_EQ(r.status, c.status) << c.message << "\n" << r.err;
        EXPECT_TRUE(contains(r.err, c.message)) << r.err;
        if (c.status == 2) EXPECT_TRUE(contains(r.err, "usage: varelix-cli plot")) << r.err;
    }
    EXPECT_FALSE(fs::exists(out / "x.png"));
    EXPECT_FALSE(fs::exists("x.png"));
}

// Ten peaks with long labels: their legend needs more than 6 x 4 inches, which the default
// size grows to give it; a size given with --size stays, with a note.
TEST_F(CliPlot, TheDefaultSizeMakesRoomForTheLegend) {
    std::string model = "[";
    for (int i = 0; i < 10; ++i) {
        model += std::string(i ? "," : "") + R"({"model_name": "Lorentzian", "label": "A rather long peak label )" +
                 std::to_string(i) + R"(", "params": {"intensity": 500, "center": )" + std::to_string(420 + 20 * i) +
                 R"(, "fwhm": 8}, "bounds": {}})";
    }
    write_bytes(out / "ten.json", model + "]");
    std::vector<std::string> a = basic("grown.png");
    a.insert(a.end(), {"--model", (out / "ten.json").string(), "--dpi", "100"});
    const ProgramRun grown = plot(a);
    ASSERT_EQ(grown.status, 0) << grown.err;
    EXPECT_FALSE(contains(grown.err, "legend")) << grown.err;
    const PngSize g = png_size(read_bytes(out / "grown.png"));
    EXPECT_TRUE(g.width > 600 || g.height > 400) << g.width << "x" << g.height;

    a = basic("fixed.png");
    a.insert(a.end(), {"--model", (out / "ten.json").string(), "--dpi", "100", "--size", "6x4"});
    const ProgramRun fixed = plot(a);
    ASSERT_EQ(fixed.status, 0) << fixed.err;
    EXPECT_TRUE(contains(fixed.err, "The legend does not fit inside the plot at 6x4 inches")) << fixed.err;
    const PngSize f = png_size(read_bytes(out / "fixed.png"));
    EXPECT_LE(f.width, 600u);
    EXPECT_LE(f.height, 400u);
}
