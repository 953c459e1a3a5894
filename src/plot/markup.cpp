/*
 * Turns label text with TeX-like $...$ segments into plain Unicode text. render() splits the text
 * at the dollar signs and gives each mathematical piece to its own MathParser, which reads it once
 * from left to right with a single cursor. Sequences are made of atoms, an atom may be a group or
 * a command, and these read further sequences, so nesting is handled by recursion. Raised and
 * lowered parts go through shift(), and command names through the symbol table. Unknown commands
 * and unmatched dollar signs stay in the text instead of raising an error.
 */
#include "plot/markup.h"

#include <QHash>
#include <QStringList>

namespace varelix::markup {

namespace {

// Keyed by command name without the backslash, and case-sensitive: "delta" and "Delta" differ.
// command() looks here last, so a name it handles earlier, such as "frac" or "bar", would have no
// effect in this table. Function names map to themselves because an unlisted name would print with
// its backslash.
const QHash<QString, QString>& symbols()
{
    static const QHash<QString, QString> table = {
        // Greek, lower case
        {"alpha", "α"}, {"beta", "β"}, {"gamma", "γ"}, {"delta", "δ"}, {"epsilon", "ϵ"},
        {"varepsilon", "ε"}, {"zeta", "ζ"}, {"eta", "η"}, {"theta", "θ"}, {"vartheta", "ϑ"},
        {"iota", "ι"}, {"kappa", "κ"}, {"lambda", "λ"}, {"mu", "μ"}, {"nu", "ν"}, {"xi", "ξ"},
        {"omicron", "ο"}, {"pi", "π"}, {"varpi", "ϖ"}, {"rho", "ρ"}, {"varrho", "ϱ"},
        {"sigma", "σ"}, {"varsigma", "ς"}, {"tau", "τ"}, {"upsilon", "υ"}, {"phi", "ϕ"},
        {"varphi", "φ"}, {"chi", "χ"}, {"psi", "ψ"}, {"omega", "ω"},
        // Greek, upper case
        {"Alpha", "Α"}, {"Beta", "Β"}, {"Gamma", "Γ"}, {"Delta", "Δ"}, {"Epsilon", "Ε"},
        {"Zeta", "Ζ"}, {"Eta", "Η"}, {"Theta", "Θ"}, {"Iota", "Ι"}, {"Kappa", "Κ"},
        {"Lambda", "Λ"}, {"Mu", "Μ"}, {"Nu", "Ν"}, {"Xi", "Ξ"}, {"Omicron", "Ο"}, {"Pi", "Π"},
        {"Rho", "Ρ"}, {"Sigma", "Σ"}, {"Tau", "Τ"}, {"Upsilon", "Υ"}, {"Phi", "Φ"},
        {"Chi", "Χ"}, {"Psi", "Ψ"}, {"Omega", "Ω"},
        // Symbols
        {"circ", "∘"}, {"degree", "°"}, {"cdot", "·"}, {"times", "×"}, {"div", "÷"},
        {"pm", "±"}, {"mp", "∓"}, {"AA", "Å"}, {"angstrom", "Å"}, {"infty", "∞"},
        {"approx", "≈"}, {"sim", "∼"}, {"simeq", "≃"}, {"propto", "∝"}, {"equiv", "≡"},
        {"leq", "≤"}, {"le", "≤"}, {"geq", "≥"}, {"ge", "≥"}, {"neq", "≠"}, {"ne", "≠"},
        {"ll", "≪"}, {"gg", "≫"}, {"rightarrow", "→"}, {"to", "→"}, {"leftarrow", "←"},
        {"leftrightarrow", "↔"}, {"Rightarrow", "⇒"}, {"Leftarrow", "⇐"}, {"uparrow", "↑"},
        {"downarrow", "↓"}, {"partial", "∂"}, {"nabla", "∇"}, {"sum", "∑"}, {"prod", "∏"},
        {"int", "∫"}, {"oint", "∮"}, {"prime", "′"}, {"ell", "ℓ"}, {"hbar", "ℏ"}, {"perp", "⊥"},
        {"parallel", "∥"}, {"ldots", "…"}, {"dots", "…"}, {"cdots", "⋯"}, {"bullet", "•"},
        {"star", "⋆"}, {"ast", "∗"}, {"dagger", "†"}, {"in", "∈"}, {"notin", "∉"},
        {"subset", "⊂"}, {"cup", "∪"}, {"cap", "∩"}, {"forall", "∀"}, {"exists", "∃"},
        {"emptyset", "∅"}, {"langle", "⟨"}, {"rangle", "⟩"}, {"vert", "|"}, {"Vert", "‖"},
        {"mid", "|"}, {"backslash", "\\"}, {"percent", "%"},
        // Spacing
        {"quad", "\u2003"}, {"qquad", "\u2003\u2003"},
        // Function names print upright and as they are
        {"sin", "sin"}, {"cos", "cos"}, {"tan", "tan"}, {"log", "log"}, {"ln", "ln"},
        {"exp", "exp"}, {"max", "max"}, {"min", "min"}, {"lim", "lim"},
    };
    return table;
}

const QHash<QChar, QChar>& superscripts()
{
    static const QHash<QChar, QChar> table = [] {
        QHash<QChar, QChar> t;
        // The two strings are paired by position, so an addition must go at the same place in
        // both. Each character must fit one QChar; one that needs a surrogate pair would shift the
        // pairs after it. The true minus sign is listed beside the hyphen because atom() has
        // already replaced hyphens.
        const QString from = QStringLiteral("0123456789+-−=()niabcdefghjklmoprstuvwxyz"
                                            "ABDEGHIJKLMNOPRTUVWαβγδφχθ∘° ");
        // The ring operator becomes a degree sign, so 25^\circ reads 25°.
        const QString to = QStringLiteral("⁰¹²³⁴⁵⁶⁷⁸⁹⁺⁻⁻⁼⁽⁾ⁿⁱᵃᵇᶜᵈᵉᶠᵍʰʲᵏˡᵐᵒᵖʳˢᵗᵘᵛʷˣʸᶻ"
                                          "ᴬᴮᴰᴱᴳᴴᴵᴶᴷᴸᴹᴺᴼᴾᴿᵀᵁⱽᵂᵅᵝᵞᵟᵠᵡᶿ°° ");
        Q_ASSERT(from.size() == to.size());
        for (qsizetype i = 0; i < from.size(); ++i) t.insert(from[i], to[i]);
        t.insert(QChar(0x2032), QChar(0x2032));  // a prime is already raised
        return t;
    }();
    return table;
}

const QHash<QChar, QChar>& subscripts()
{
    static const QHash<QChar, QChar> table = [] {
        QHash<QChar, QChar> t;
        // Paired by position like the superscripts. The set is smaller, with no capitals, so a
        // subscript B comes out as _B.
        const QString from = QStringLiteral("0123456789+-−=()aehijklmnoprstuvxβγρφχ ");
        const QString to = QStringLiteral("₀₁₂₃₄₅₆₇₈₉₊₋₋₌₍₎ₐₑₕᵢⱼₖₗₘₙₒₚᵣₛₜᵤᵥₓᵦᵧᵨᵩᵪ ");
        Q_ASSERT(from.size() == to.size());
        for (qsizetype i = 0; i < from.size(); ++i) t.insert(from[i], to[i]);
        return t;
    }();
    return table;
}

QString shift(const QString& content, bool up)
{
    // All or nothing: one character without a raised or lowered form discards the converted part,
    // so that a label never mixes both sizes. As subscripts, "max" becomes ₘₐₓ, but "exc" has no
    // lowered c and becomes _(exc).
    const auto& table = up ? superscripts() : subscripts();
    QString out;
    bool ok = !content.isEmpty();
    for (QChar c : content) {
        auto it = table.find(c);
        if (it == table.end()) {
            ok = false;
            break;
        }
        out += *it;
    }
    if (ok) return out;
    const QString mark = up ? QStringLiteral("^") : QStringLiteral("_");
    if (content.size() == 1) return mark + content;
    return mark + '(' + content + ')';
}

bool is_font_command(const QString& name)
{
    static const QStringList names = {"mathrm", "text", "textrm", "mathit", "mathbf", "mathsf",
                                      "mathtt", "mathcal", "mathbb", "mathfrak", "operatorname",
                                      "mbox", "textbf", "textit", "rm", "it", "bf"};
    return names.contains(name);
}

// Returns a combining mark, which has to follow the letter it sits on, or a null QChar when the
// name is not an accent.
QChar accent_mark(const QString& name)
{
    if (name == "bar" || name == "overline") return QChar(0x0304);
    if (name == "hat" || name == "widehat") return QChar(0x0302);
    if (name == "tilde" || name == "widetilde") return QChar(0x0303);
    if (name == "dot") return QChar(0x0307);
    if (name == "ddot") return QChar(0x0308);
    if (name == "vec") return QChar(0x20D7);
    if (name == "acute") return QChar(0x0301);
    if (name == "grave") return QChar(0x0300);
    return QChar();
}

// Recursive reader of one $...$ segment.
class MathParser {
public:
    explicit MathParser(const QString& s) : s_(s) {}

    QString parse_all()
    {
        QString out = sequence(false);
        // sequence() stops at a brace without consuming it. Each pass takes that brace itself, so
        // the loop always advances: "a}b" comes back unchanged.
        while (pos_ < s_.size()) {  // a stray closing brace: keep it and go on
            out += s_[pos_++];
            out += sequence(false);
        }
        return out;
    }

private:
    // A reference, so the string must outlive the parser; render() keeps its pieces in a list for
    // that time.
    const QString& s_;
    // The cursor shared by all methods. Each leaves it just past what it read, except sequence(),
    // which stays on a closing brace for its caller to take.
    qsizetype pos_ = 0;

    bool at_end() const { return pos_ >= s_.size(); }

    void skip_blanks()
    {
        while (!at_end() && s_[pos_].isSpace()) ++pos_;
    }

    // Reads items up to a closing brace (not consumed) or the end.
    QString sequence(bool text_mode)
    {
        QString out;
        while (!at_end() && s_[pos_] != '}') {
            const QChar c = s_[pos_];
            if (c == '^' || c == '_') {
                ++pos_;
                skip_blanks();
                // A mark with nothing after it to raise or lower is kept as an ordinary character.
                if (at_end() || s_[pos_] == '}') {
                    out += c;
                    continue;
                }
                // Without braces only one item is shifted: x^10 gives x¹0, while x^{10} gives x¹⁰.
                const QString arg = atom(text_mode);
                out += shift(arg, c == '^');
            } else if (c.isSpace() && !text_mode) {
                // Blanks carry no meaning in mathematics, so "a b" prints as "ab"; in text mode
                // they pass through atom() and stay.
                ++pos_;
            } else {
                out += atom(text_mode);
            }
        }
        return out;
    }

    // A group {...} read in `text_mode`.
    QString group(bool text_mode)
    {
        // The caller has checked that the cursor is on the opening brace.
        ++pos_;  // '{'
        QString inner = sequence(text_mode);
        // A group left open simply ends with the segment.
        if (!at_end()) ++pos_;  // '}'
        return inner;
    }

    // One argument of a command: a group or a single item.
    QString argument(bool text_mode)
    {
        skip_blanks();
        if (at_end()) return {};
        if (s_[pos_] == '{') return group(text_mode);
        return atom(text_mode);
    }

    QString atom(bool text_mode)
    {
        // Must not be called at the end of the input. At least one character is consumed in every
        // branch, which is what lets the loop in sequence() finish.
        const QChar c = s_[pos_];
        if (c == '{') return group(text_mode);
        if (c == '\\') return command(text_mode);
        ++pos_;
        if (c == '-') return QStringLiteral("−");
        if (c == '~') return QStringLiteral("\u00a0");
        if (c == '*') return QStringLiteral("∗");
        // Characters beyond the 16-bit range take two QChars; both are returned together so that
        // the pair is not split.
        if (c.isHighSurrogate() && !at_end() && s_[pos_].isLowSurrogate()) return QString(c) + s_[pos_++];
        return QString(c);
    }

    QString command(bool text_mode)
    {
        ++pos_;  // backslash
        if (at_end()) return QStringLiteral("\\");
        if (!s_[pos_].isLetter()) {
            const QChar c = s_[pos_++];
            // toLatin1() gives 0 for a character outside Latin-1, which then reaches the default
            // and is returned as it is.
            switch (c.toLatin1()) {
            case ',': return QStringLiteral("\u2009");
            case ':':
            case '>': return QStringLiteral("\u2005");
            case ';': return QStringLiteral("\u2004");
            case '!': return QString();
            case ' ': return QStringLiteral(" ");
            case '\\': return QStringLiteral("\n");
            default: return QString(c);  // \$ \% \_ \{ \} \& \#
            }
        }
        // The name ends at the first character that is not an ASCII letter, so \mu2 is the command
        // mu followed by a 2.
        qsizetype start = pos_;
        while (!at_end() && s_[pos_].isLetter() && s_[pos_].unicode() < 128) ++pos_;
        const QString name = s_.mid(start, pos_ - start);

        if (is_font_command(name)) {
            skip_blanks();
            // Text mode keeps the blanks inside, so \mathrm{arb. u.} stays "arb. u.".
            if (!at_end() && s_[pos_] == '{') return group(true);
            return QString();  // \rm and friends switch the font only
        }
        if (name == "frac" || name == "dfrac" || name == "tfrac") {
            // The numerator must be declared first, since both calls move the same cursor. Only
            // parts longer than one character get brackets: \frac{a}{b+1} gives a/(b+1), and
            // \frac12 gives 1/2.
            const QString num = argument(text_mode), den = argument(text_mode);
            auto wrap = [](const QString& t) { return t.size() > 1 ? '(' + t + ')' : t; };
            return wrap(num) + '/' + wrap(den);
        }
        if (name == "sqrt") {
            const QString arg = argument(text_mode);
            return QStringLiteral("√") + (arg.size() > 1 ? '(' + arg + ')' : arg);
        }
        if (name == "left" || name == "right" || name == "big" || name == "Big" || name == "bigg" ||
            name == "Bigg") {
            skip_blanks();
            // A dot stands for an invisible delimiter, so it is swallowed here; any other
            // delimiter is left for the next atom.
            if (!at_end() && s_[pos_] == '.') {
                ++pos_;
                return QString();
            }
            return QString();  // the delimiter that follows prints by itself
        }
        const QChar mark = accent_mark(name);
        if (!mark.isNull()) {
            QString arg = argument(text_mode);
            if (arg.isEmpty()) return QString(mark);
            // The mark goes after the first character only: \bar{xy} puts the bar on x.
            return arg.left(1) + mark + arg.mid(1);
        }
        auto it = symbols().find(name);
        if (it != symbols().end()) return *it;
        return QStringLiteral("\\") + name;  // unknown: kept as written
    }
};

}  // namespace

// For example, "cm$^{-1}$" splits into "cm", "^{-1}" and an empty piece. The pieces at odd
// positions are mathematics, so the result is "cm⁻¹".
QString render(const QString& text)
{
    // Split at unescaped dollar signs.
    QStringList parts;
    QString current;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '$') {
            // The backslash is kept for now. Outside mathematics plain() removes it, and inside a
            // segment command() reads the pair as a literal dollar.
            current += QStringLiteral("\\$");
            ++i;
        } else if (text[i] == '$') {
            parts << current;
            current.clear();
        } else {
            current += text[i];
        }
    }
    parts << current;

    auto plain = [](QString s) { return s.replace(QStringLiteral("\\$"), QStringLiteral("$")); };
    // No mathematics, or an unmatched dollar sign: the text as written.
    if (parts.size() == 1 || parts.size() % 2 == 0) return plain(text);

    QString out;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i % 2 == 0) {
            out += plain(parts[i]);
        } else {
            MathParser parser(parts[i]);
            out += parser.parse_all();
        }
    }
    return out;
}

QString render(const std::string& utf8) { return render(QString::fromUtf8(utf8)); }

}  // namespace varelix::markup
