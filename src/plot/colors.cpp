/*
 * Turns colour texts and JSON colour values into QColor and holds the default colour cycle. A text
 * is trimmed and lower-cased, then tried against one notation after another; a form that does not
 * match falls through to the next, and what is left at the end is an error. JSON strings take the
 * same path, while JSON arrays are read as channel fractions.
 */
#include "plot/colors.h"

#include <QString>
#include <cmath>

#include "core/base/error.h"

namespace varelix::colors {

namespace {

const char* const kCycle[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                              "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};
// Runs parallel to kCycle: the position of a name here is the index of its colour there, so both
// lists must change together.
const char* const kTabNames[] = {"blue", "orange", "green", "red", "purple",
                                 "brown", "pink", "gray", "olive", "cyan"};

// Being [[noreturn]], it can end a branch of a function that returns a colour without a dummy
// return.
[[noreturn]] void unknown(const std::string& text)
{
    throw Error("Unknown color \"" + text +
                "\": use a color name such as blue or gray, or a hex code such as #1f77b4");
}

// Upper case is rejected, so the text must be lower-cased first. An empty text passes; parse()
// turns it down by its length.
bool hex_digits(const QString& s)
{
    for (QChar c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

const std::vector<QColor>& default_cycle()
{
    static const std::vector<QColor> cycle = [] {
        std::vector<QColor> v;
        for (const char* c : kCycle) v.emplace_back(QString::fromLatin1(c));
        return v;
    }();
    return cycle;
}

QColor cycle_color(std::size_t i)
{
    const auto& c = default_cycle();
    return c[i % c.size()];
}

QColor parse(const std::string& text)
{
    const QString s = QString::fromUtf8(text).trimmed().toLower();
    if (s.isEmpty()) unknown(text);

    if (s.startsWith('#')) {
        const QString d = s.mid(1);
        if (!hex_digits(d)) unknown(text);
        auto hex = [&](int pos, int len) {
            int v = d.mid(pos, len).toInt(nullptr, 16);
            // A single digit stands for itself doubled, which is a multiplication by 17: "8"
            // becomes 0x88 = 136 and "f" becomes 255.
            return len == 1 ? v * 17 : v;
        };
        switch (d.size()) {
        case 3: return QColor(hex(0, 1), hex(1, 1), hex(2, 1));
        case 4: return QColor(hex(0, 1), hex(1, 1), hex(2, 1), hex(3, 1));
        case 6: return QColor(hex(0, 2), hex(2, 2), hex(4, 2));
        case 8: return QColor(hex(0, 2), hex(2, 2), hex(4, 2), hex(6, 2));
        default: unknown(text);
        }
    }

    // Other single characters go on to the later forms, so "0" and "1" still work as grey levels.
    if (s.size() == 1) {
        switch (s[0].toLatin1()) {
        case 'b': return QColor(0, 0, 255);
        case 'g': return QColor(0, 128, 0);
        case 'r': return QColor(255, 0, 0);
        case 'c': return QColor(0, 191, 191);
        case 'm': return QColor(191, 0, 191);
        case 'y': return QColor(191, 191, 0);
        case 'k': return QColor(0, 0, 0);
        case 'w': return QColor(255, 255, 255);
        default: break;
        }
    }

    if (s.size() >= 2 && s[0] == 'c') {
        bool ok = false;
        const int n = s.mid(1).toInt(&ok);
        // Comparing with the number written back rejects spellings such as "c01" and "c+1". Larger
        // indices wrap: "c12" gives colour 2. Names such as "cyan" fail the conversion and are
        // looked up further down.
        if (ok && n >= 0 && s.mid(1) == QString::number(n)) return cycle_color(static_cast<std::size_t>(n));
    }

    if (s.startsWith("tab:")) {
        const QString name = s.mid(4);
        // Index 7 is "gray", which may also be spelled "grey".
        for (std::size_t i = 0; i < std::size(kTabNames); ++i)
            if (name == kTabNames[i] || (name == "grey" && i == 7)) return default_cycle()[i];
        unknown(text);
    }

    if (s == "none" || s == "transparent") return QColor(0, 0, 0, 0);

    // A grey level written as a number between 0 and 1.
    if (s[0].isDigit() || s[0] == '.') {
        bool ok = false;
        const double level = s.toDouble(&ok);
        if (ok) {
            if (!(level >= 0.0 && level <= 1.0)) unknown(text);
            // Rounded to the nearest step: "0.5" gives 127.5, which becomes 128.
            const int v = static_cast<int>(std::lround(level * 255.0));
            return QColor(v, v, v);
        }
    }

    // QColor knows the SVG 1.0 names, which are the CSS and X11 names.
    if (QColor::isValidColorName(s) && !s.startsWith('#')) return QColor::fromString(s);
    unknown(text);
}

// A fallback that parse() cannot read throws just as a bad value does.
QColor from_json(const Json& value, const std::string& fallback)
{
    if (value.is_null()) return parse(fallback);
    if (value.is_string()) return parse(value.as_string());
    if (value.is_array() && (value.size() == 3 || value.size() == 4)) {
        // Alpha starts at 1, so an array of three numbers is opaque.
        double c[4] = {0, 0, 0, 1};
        std::size_t i = 0;
        for (const Json& v : value.as_array()) {
            if (!v.is_number()) break;
            const double d = v.as_double();
            if (!(d >= 0.0 && d <= 1.0)) break;
            c[i++] = d;
        }
        // The loop stops at the first element that is not a number in 0..1, leaving i short of the
        // size; such an array then ends in the error below.
        if (i == value.size()) return QColor::fromRgbF(float(c[0]), float(c[1]), float(c[2]), float(c[3]));
    }
    unknown(write_json_compact(value));
}

}  // namespace varelix::colors
