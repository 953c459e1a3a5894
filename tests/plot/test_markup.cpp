// Label markup rendered as Unicode text.
#include <QtTest>

#include "plot/markup.h"

// Checks that varelix::markup::render turns label text with dollar-delimited math into plain
// Unicode. Qt Test runs render() once for each row that render_data() adds and hands over the two
// columns by name, so a new case needs only a new row. A separate slot covers the call that takes
// a std::string.
class TestMarkup : public QObject {
    Q_OBJECT
private slots:
    void render_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Decoding both texts as UTF-8 keeps characters such as ⁻¹ intact; the values must be
        // streamed in the order of the addColumn calls.
        auto row = [](const char* name, const char* in, const char* out) {
            QTest::newRow(name) << QString::fromUtf8(in) << QString::fromUtf8(out);
        };
        row("default x label", "Raman shift (cm$^{-1}$)", "Raman shift (cm⁻¹)");
        row("plain text", "Intensity (arb. u.)", "Intensity (arb. u.)");
        row("empty", "", "");
        row("single superscript", "$x^2$", "x²");
        row("single subscript", "$I_0$", "I₀");
        row("grouped subscript", "$T_{12}$", "T₁₂");
        row("greek", "$\\alpha + \\Omega$", "α+Ω");
        row("greek in superscript", "$e^{\\alpha}$", "eᵅ");
        row("degree", "T ($^{\\circ}$C)", "T (°C)");
        row("degree without braces", "$90^\\circ$", "90°");
        row("symbols", "$\\mu$m, $\\AA$, $\\pm\\infty$, $a\\times b\\cdot c$", "μm, Å, ±∞, a×b·c");
        row("minus sign", "$-5$", "−5");
        row("mathrm keeps blanks", "$\\mathrm{cm s}^{-1}$", "cm s⁻¹");
        row("blanks dropped in math", "$a b$", "ab");
        row("no superscript form", "$x^{q}$", "x^q");
        row("no superscript form, group", "$x^{1.5}$", "x^(1.5)");
        row("subscript letters", "$\\lambda_{ex}$", "λₑₓ");
        // One character without a subscript form sends the whole group back to plain text: e and x
        // have one, as the row above shows, but c has none.
        row("subscript fallback, group", "$\\lambda_{exc}$", "λ_(exc)");
        row("subscript fallback", "$I_{D}/I_{G}$", "I_D/I_G");
        row("unmatched dollar", "costs $5", "costs $5");
        row("escaped dollar", "price \\$5", "price $5");
        row("two segments", "$x_1$ and $x^2$", "x₁ and x²");
        // The blank after the command is dropped like other blanks in math, so the x closes up to
        // it.
        row("unknown command kept", "$\\foo x$", "\\foox");
        row("frac", "$\\frac{a}{b}$", "a/b");
        row("sqrt", "$\\sqrt{2}$", "√2");
        row("text outside keeps specials", "a^b_c", "a^b_c");
        // With no closing brace the group runs to the closing dollar.
        row("unbalanced brace", "$x^{2$", "x²");
    }
    void render()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        QCOMPARE(varelix::markup::render(input), expected);
    }

    void utf8_overload()
    {
        QCOMPARE(varelix::markup::render(std::string("cm$^{-1}$")), QString::fromUtf8("cm⁻¹"));
    }
};

QTEST_MAIN(TestMarkup)
#include "test_markup.moc"
