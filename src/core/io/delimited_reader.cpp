#include "core/io/delimited_reader.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/base/error.h"
#include "core/base/parallel.h"
#include "core/io/cell_values.h"

namespace varelix {

namespace {

constexpr std::size_t kAllFields = std::numeric_limits<std::size_t>::max();

inline bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// Lines end at LF, CR LF or a lone CR. Lone CRs are rare, so the text is checked once and
// the common case splits on LF alone with memchr. Readers of only a few lines (the header,
// detection, previews) skip that check of the whole text and look for a CR in every line.
class LineSource {
public:
    explicit LineSource(std::string_view text, bool check_line_ends = true)
        : p_(text.data()), end_(text.data() + text.size()), lone_cr_(!check_line_ends) {
        if (lone_cr_) return;
        const char* q = p_;
        while ((q = static_cast<const char*>(std::memchr(q, '\r', static_cast<std::size_t>(end_ - q))))) {
            if (q + 1 == end_ || q[1] != '\n') { lone_cr_ = true; break; }
            q += 2;
        }
    }

    // The next line without its line end; false at the end of the text.
    bool next(std::string_view& line) {
        if (p_ == end_) return false;
        ++number_;
        const std::size_t left = static_cast<std::size_t>(end_ - p_);
        const char* nl = static_cast<const char*>(std::memchr(p_, '\n', left));
        const char* stop = nl ? nl : end_;
        if (lone_cr_) {
            const char* cr = static_cast<const char*>(std::memchr(p_, '\r', static_cast<std::size_t>(stop - p_)));
            if (cr) {
                line = std::string_view(p_, static_cast<std::size_t>(cr - p_));
                p_ = (cr + 1 != end_ && cr[1] == '\n') ? cr + 2 : cr + 1;
                return true;
            }
        }
        const char* line_end = stop;
        if (line_end != p_ && line_end[-1] == '\r') --line_end;
        line = std::string_view(p_, static_cast<std::size_t>(line_end - p_));
        p_ = nl ? nl + 1 : end_;
        return true;
    }

    std::size_t number() const { return number_; }
    // The text after the last line returned.
    std::string_view rest() const { return {p_, static_cast<std::size_t>(end_ - p_)}; }

private:
    const char* p_;
    const char* end_;
    bool lone_cr_;
    std::size_t number_ = 0;
};

// The two fields a reader wants from a line. Quoted fields are unescaped into a buffer of
// their own; all other fields are views into the text.
struct Picks {
    Picks(std::size_t a_, std::size_t b_) : a(a_), b(b_) {}
    std::size_t a, b;
    std::string_view va, vb;
    bool ha = false, hb = false;
    std::string sa, sb;

    void reset() { ha = hb = false; }
    bool wants(std::size_t i) const { return i == a || i == b; }
    void take(std::size_t i, std::string_view v) {
        if (i == a) { va = v; ha = true; }
        else if (i == b) { vb = v; hb = true; }
    }
    std::string* buffer(std::size_t i) {
        if (i == a) return &sa;
        if (i == b) return &sb;
        return nullptr;
    }
};

// Every field of a line, for previews and for telling a file's layout.
struct AllFields {
    std::vector<std::string> fields;
    std::string scratch;

    void take(std::size_t i, std::string_view v) {
        if (fields.size() <= i) fields.resize(i + 1);
        fields[i].assign(v.data(), v.size());
    }
    std::string* buffer(std::size_t) { return &scratch; }
};

// Runs of blanks and tabs separate fields; blanks at both ends of the line do not count.
struct WhitespaceSplitter {
    template <class P>
    std::size_t split(std::string_view line, std::size_t limit, P& pk) const {
        const char* p = line.data();
        const char* e = p + line.size();
        while (p != e && is_blank(*p)) ++p;
        std::size_t idx = 0;
        while (p != e) {
            if (idx >= limit) return idx;
            const char* start = p;
            while (p != e && !is_blank(*p)) ++p;
            pk.take(idx, std::string_view(start, static_cast<std::size_t>(p - start)));
            ++idx;
            while (p != e && is_blank(*p)) ++p;
        }
        return idx;
    }
};

// One delimiter (one character, possibly several UTF-8 bytes) and double-quoted fields in
// which a doubled quote stands for one. An unclosed quote runs to the end of the line; text
// after a closing quote up to the next delimiter belongs to the field.
struct CharSplitter {
    std::string delim;

    const char* find(const char* p, const char* e) const {
        const std::size_t n = delim.size();
        if (n == 1) {
            // Fields are short: a plain loop beats a memchr call until it has run a while.
            const char d = delim[0];
            const char* stop = e - p > 24 ? p + 24 : e;
            for (; p != stop; ++p)
                if (*p == d) return p;
            if (p == e) return e;
            const char* q = static_cast<const char*>(std::memchr(p, d, static_cast<std::size_t>(e - p)));
            return q ? q : e;
        }
        while (p != e) {
            const char* q = static_cast<const char*>(std::memchr(p, delim[0], static_cast<std::size_t>(e - p)));
            if (!q) return e;
            if (n == 1 || (static_cast<std::size_t>(e - q) >= n && std::memcmp(q, delim.data(), n) == 0)) return q;
            p = q + 1;
        }
        return e;
    }

    template <class P>
    std::size_t split(std::string_view line, std::size_t limit, P& pk) const {
        const char* p = line.data();
        const char* e = p + line.size();
        std::size_t idx = 0;
        for (;;) {
            if (idx >= limit) return idx;
            const char* d;
            if (p != e && *p == '"') {
                std::string* buf = pk.buffer(idx);
                if (buf) buf->clear();
                ++p;
                while (p != e) {
                    const char* q = static_cast<const char*>(std::memchr(p, '"', static_cast<std::size_t>(e - p)));
                    if (!q) {
                        if (buf) buf->append(p, e);
                        p = e;
                        break;
                    }
                    if (buf) buf->append(p, q);
                    if (q + 1 != e && q[1] == '"') {
                        if (buf) buf->push_back('"');
                        p = q + 2;
                        continue;
                    }
                    p = q + 1;
                    break;
                }
                d = find(p, e);
                if (buf) {
                    buf->append(p, d);
                    pk.take(idx, *buf);
                }
            } else {
                d = find(p, e);
                pk.take(idx, std::string_view(p, static_cast<std::size_t>(d - p)));
            }
            ++idx;
            if (d == e) return idx;
            p = d + delim.size();
        }
    }
};

struct Pcre2Deleter {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
    void operator()(pcre2_jit_stack* p) const { pcre2_jit_stack_free(p); }
};

std::string pcre2_message(int code) {
    PCRE2_UCHAR buf[256];
    const int n = pcre2_get_error_message(code, buf, sizeof buf);
    if (n < 0) return "error " + std::to_string(code);
    return std::string(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

// A regular expression: the line, trimmed of blanks at both ends, is split at every match,
// empty matches included (as a non-empty match is tried at the same place first).
class RegexSplitter {
public:
    explicit RegexSplitter(const std::string& pattern) : pattern_(pattern) {
        int err = 0;
        PCRE2_SIZE offset = 0;
        code_.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                                  PCRE2_UTF | PCRE2_UCP, &err, &offset, nullptr),
                    Pcre2Deleter{});
        if (!code_)
            throw Error("invalid regular expression '" + pattern + "': " + pcre2_message(err) +
                        " (at offset " + std::to_string(offset) + ")");
        // JIT is an optimisation only; without it the interpreter gives the same splits.
        jit_ = pcre2_jit_compile(code_.get(), PCRE2_JIT_COMPLETE) == 0;
        prepare();
    }

    // A copy for another thread: the compiled pattern (read only while matching) is shared,
    // the match data and the JIT stack are its own.
    RegexSplitter(const RegexSplitter& other) : pattern_(other.pattern_), code_(other.code_), jit_(other.jit_) {
        prepare();
    }
    RegexSplitter& operator=(const RegexSplitter&) = delete;

    std::size_t line_number = 0;  // for messages; set by the reader

    template <class P>
    std::size_t split(std::string_view line, std::size_t limit, P& pk) {
        while (!line.empty() && is_blank(line.front())) line.remove_prefix(1);
        while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(line.data());
        const std::size_t len = line.size();
        std::size_t idx = 0;
        std::size_t field_start = 0;
        std::size_t pos = 0;
        std::uint32_t retry = 0;
        // The first match checks the line's UTF-8 once; later ones skip that check, which
        // would otherwise cost the rest of the line on every match.
        std::uint32_t utf_check = 0;
        for (;;) {
            const int rc = pcre2_match(code_.get(), subject, len, pos, retry | utf_check, md_.get(), mctx_.get());
            utf_check = PCRE2_NO_UTF_CHECK;
            if (rc == PCRE2_ERROR_NOMATCH) {
                if (retry == 0) break;
                if (pos >= len) break;
                ++pos;
                while (pos < len && (static_cast<unsigned char>(line[pos]) & 0xC0) == 0x80) ++pos;
                retry = 0;
                continue;
            }
            if (rc < 0)
                throw Error("the separator '" + pattern_ + "' cannot be applied to line " +
                            std::to_string(line_number) + ": " + pcre2_message(rc));
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md_.get());
            const std::size_t ms = ov[0];
            const std::size_t me = ov[1];
            // Only \K inside an assertion could report a match outside [pos, end); refuse it
            // rather than loop or cut the line wrongly.
            if (ms < pos || me < ms || me > len)
                throw Error("the separator '" + pattern_ + "' reports a match outside line " +
                            std::to_string(line_number));
            if (idx >= limit) return idx;
            pk.take(idx, line.substr(field_start, ms - field_start));
            ++idx;
            field_start = me;
            pos = me;
            retry = (ms == me) ? (PCRE2_NOTEMPTY_ATSTART | PCRE2_ANCHORED) : 0;
        }
        if (idx >= limit) return idx;
        pk.take(idx, line.substr(field_start));
        return idx + 1;
    }

private:
    void prepare() {
        md_.reset(pcre2_match_data_create_from_pattern(code_.get(), nullptr));
        mctx_.reset(pcre2_match_context_create(nullptr));
        if (!md_ || !mctx_) throw Error("out of memory for the regular expression");
        // Bounds keep a pathological pattern from running for ever on a long line.
        pcre2_set_match_limit(mctx_.get(), 50'000'000);
        pcre2_set_depth_limit(mctx_.get(), 100'000);
        if (jit_) {
            stack_.reset(pcre2_jit_stack_create(32 * 1024, 4 * 1024 * 1024, nullptr));
            if (stack_) pcre2_jit_stack_assign(mctx_.get(), nullptr, stack_.get());
        }
    }

    std::string pattern_;
    std::shared_ptr<pcre2_code> code_;
    std::unique_ptr<pcre2_match_data, Pcre2Deleter> md_;
    std::unique_ptr<pcre2_match_context, Pcre2Deleter> mctx_;
    std::unique_ptr<pcre2_jit_stack, Pcre2Deleter> stack_;
    bool jit_ = false;
};

std::string_view cut_comment(std::string_view line, std::string_view comment) {
    if (comment.empty()) return line;
    const char* p = line.data();
    const char* e = p + line.size();
    while (p != e) {
        const char* q = static_cast<const char*>(std::memchr(p, comment[0], static_cast<std::size_t>(e - p)));
        if (!q) return line;
        if (comment.size() == 1 ||
            (static_cast<std::size_t>(e - q) >= comment.size() && std::memcmp(q, comment.data(), comment.size()) == 0))
            return line.substr(0, static_cast<std::size_t>(q - line.data()));
        p = q + 1;
    }
    return line;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
    return s;
}

bool blank_line(std::string_view line) {
    for (char c : line)
        if (!is_blank(c)) return false;
    return true;
}

// Walks the lines that carry content: skips `skip_rows` lines, cuts comments, ignores empty
// lines, and tells the header line apart. Shared by the reader, separator detection and
// previews, which read only the first few lines this way.
class ContentLines {
public:
    ContentLines(std::string_view text, const DelimitedOptions& o) : src_(text, false), o_(o) {
        std::string_view ignored;
        for (std::size_t i = 0; i < o.skip_rows && src_.next(ignored); ++i) {
        }
    }

    enum class Kind { Header, Data };

    // The next line that is the header or data; lines above the header are passed over.
    bool next(std::string_view& line, Kind& kind) {
        while (src_.next(line)) {
            line = cut_comment(line, o_.comment);
            if (blank_line(line)) continue;
            const std::size_t i = index_++;
            if (o_.header) {
                if (i < *o_.header) continue;
                if (i == *o_.header) { kind = Kind::Header; return true; }
            }
            kind = Kind::Data;
            return true;
        }
        return false;
    }

    std::size_t line_number() const { return src_.number(); }
    std::size_t content_lines() const { return index_; }
    // The text after the last line returned.
    std::string_view rest() const { return src_.rest(); }

private:
    LineSource src_;
    const DelimitedOptions& o_;
    std::size_t index_ = 0;
};

// What the data lines of one piece of text gave; their values are written to the columns.
struct PieceRows {
    std::size_t kept = 0;   // rows with X and Y
    std::size_t lines = 0;  // lines of the piece, whatever they hold
    bool x_integer = true, y_integer = true;
};

[[noreturn]] void not_a_number(std::size_t line, const char* which, std::size_t col, std::string_view text) {
    throw Error("line " + std::to_string(line) + ", field " + which + " = " + std::to_string(col) + ": '" +
                cell_excerpt(trim(text)) + "' is not a number");
}

// Converts the picked fields of data line `number`; a row with X and Y goes to xs[out.kept],
// ys[out.kept], of which there are `room`.
inline void add_row(const Picks& pk, std::size_t number, const DelimitedOptions& o, double* xs, double* ys,
                    std::size_t room, PieceRows& out) {
    const CellValue x = pk.ha ? parse_cell(pk.va, o.decimal) : CellValue{};
    const CellValue y = pk.hb ? parse_cell(pk.vb, o.decimal) : CellValue{};
    if (x.kind == CellKind::NotNumber) not_a_number(number, "x_col", o.x_col, pk.va);
    if (y.kind == CellKind::NotNumber) not_a_number(number, "y_col", o.y_col, pk.vb);
    out.x_integer = out.x_integer && x.integer;
    out.y_integer = out.y_integer && y.integer;
    if (x.kind == CellKind::Number && y.kind == CellKind::Number) {
        // Checked rather than trusted (see row_room).
        if (out.kept == room) throw Error("the text holds more rows than were counted");
        xs[out.kept] = x.value;
        ys[out.kept] = y.value;
        ++out.kept;
    }
}

// Reads every line of `piece` as a data line (the header lies above it): comments are cut and
// empty lines passed over. `lines_before` is the number of the file's lines above the piece,
// for the line numbers of messages. xs and ys have room for `room` rows (row_room).
template <class Splitter>
PieceRows read_rows(Splitter& splitter, Picks& pk, std::string_view piece, std::size_t lines_before,
                    const DelimitedOptions& o, double* xs, double* ys, std::size_t room) {
    const std::size_t need = std::max(o.x_col, o.y_col) + 1;
    PieceRows out;
    LineSource src(piece);
    std::string_view line;
    while (src.next(line)) {
        line = cut_comment(line, o.comment);
        if (blank_line(line)) continue;
        const std::size_t number = lines_before + src.number();
        if constexpr (std::is_same_v<Splitter, RegexSplitter>) splitter.line_number = number;
        pk.reset();
        splitter.split(line, need, pk);
        add_row(pk, number, o, xs, ys, room, out);
    }
    out.lines = src.number();
    return out;
}

// How many bytes of `s` equal `c`, eight at a time: a byte of w ^ c is zero exactly where the
// high bit of the mask below is set.
std::size_t count_byte(std::string_view s, char c) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7FULL;
    const std::uint64_t pattern = 0x0101010101010101ULL * static_cast<unsigned char>(c);
    const char* p = s.data();
    const char* const e = p + s.size();
    std::size_t n = 0;
    while (e - p >= 8) {
        // Each byte lane of the sum counts to at most 255; the eight lanes are then added in
        // 16-bit lanes, whose total (at most 2040) cannot overflow.
        std::uint64_t lanes = 0;
        for (int k = 0; k < 255 && e - p >= 8; ++k, p += 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            const std::uint64_t t = w ^ pattern;
            lanes += (~(((t & kLow7) + kLow7) | t | kLow7)) >> 7;
        }
        constexpr std::uint64_t kEven = 0x00FF00FF00FF00FFULL;
        const std::uint64_t pairs = (lanes & kEven) + ((lanes >> 8) & kEven);
        n += static_cast<std::size_t>((pairs * 0x0001000100010001ULL) >> 48);
    }
    for (; p != e; ++p) n += *p == c;
    return n;
}

// The lines of `piece` as LineSource splits it: ends at LF, CR LF and lone CRs, and a last
// line without an end.
std::size_t count_lines(std::string_view piece) {
    if (piece.empty()) return 0;
    std::size_t n = count_byte(piece, '\n');
    const char* p = piece.data();
    const char* const e = p + piece.size();
    while ((p = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(e - p))))) {
        ++p;
        if (p == e || *p != '\n') ++n;
    }
    if (e[-1] != '\n' && e[-1] != '\r') ++n;
    return n;
}

// The most rows `piece` can give: one a line, and a row takes at least two bytes (a number
// of one digit and a line end). The second bound keeps a file of empty lines from asking for
// sixteen bytes of columns for every byte of text.
std::size_t row_room(std::string_view piece) { return std::min(count_lines(piece), piece.size() / 2 + 1); }

// `body` cut after a line end into pieces of about `chunk` bytes (at least one byte each).
std::vector<std::string_view> pieces_of(std::string_view body, std::size_t chunk) {
    std::vector<std::string_view> out;
    chunk = std::max<std::size_t>(chunk, 1);
    const char* p = body.data();
    const char* const e = p + body.size();
    while (p != e) {
        const char* cut = e;
        if (static_cast<std::size_t>(e - p) > chunk) {
            const char* from = p + chunk - 1;
            const auto* nl = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(e - from)));
            if (nl) cut = nl + 1;
        }
        out.emplace_back(p, static_cast<std::size_t>(cut - p));
        p = cut;
    }
    return out;
}

// The rows of the data lines after the first line, appended to s.x and s.y (which hold the
// first line's row, if any). A long text is read in pieces on the worker pool, each writing
// to its own range of the columns; the ranges are closed up afterwards. A piece is read
// without knowing how many lines lie above it, which only messages need; so a piece that
// fails is read again, in order, once the pieces before it have all been read, and then fails
// with the message and line number of a read in one pass.
template <class Splitter>
void read_body(Splitter& splitter, std::string_view body, std::size_t lines_before, const DelimitedOptions& o,
               Spectrum& s, bool& x_integer, bool& y_integer) {
    const std::size_t workers = worker_count(o.threads);
    const std::vector<std::string_view> pieces =
        body.size() <= o.chunk_bytes || workers < 2 ? std::vector<std::string_view>{body} : pieces_of(body, o.chunk_bytes);
    const std::size_t n = pieces.size();

    // Piece i writes its rows from start[i].
    ParallelOptions run;
    run.threads = o.threads;
    std::vector<std::size_t> room(n);
    parallel_for(n, [&](std::size_t i, std::size_t) { room[i] = row_room(pieces[i]); }, run);
    std::vector<std::size_t> start(n + 1, s.x.values.size());
    for (std::size_t i = 0; i < n; ++i) start[i + 1] = start[i] + room[i];
    s.x.values.resize(start[n]);
    s.y.values.resize(start[n]);
    double* const xs = s.x.values.data();
    double* const ys = s.y.values.data();

    std::vector<PieceRows> rows(n);
    std::vector<char> read(n, 0);
    if (n > 1) {
        struct Worker {
            Worker(const Splitter& sp, const DelimitedOptions& opt) : splitter(sp), pk(opt.x_col, opt.y_col) {}
            Splitter splitter;
            Picks pk;
        };
        std::vector<std::optional<Worker>> state(workers);
        std::atomic<std::size_t> first_failed{n};
        parallel_for(
            n,
            [&](std::size_t i, std::size_t worker) {
                // A piece after one that failed is not needed: the read fails there.
                if (i > first_failed.load(std::memory_order_relaxed)) return;
                try {
                    if (!state[worker]) state[worker].emplace(splitter, o);
                    rows[i] = read_rows(state[worker]->splitter, state[worker]->pk, pieces[i], 0, o, xs + start[i],
                                        ys + start[i], room[i]);
                    read[i] = 1;
                } catch (...) {
                    std::size_t cur = first_failed.load();
                    while (i < cur && !first_failed.compare_exchange_weak(cur, i)) {
                    }
                }
            },
            run);
    }
    Picks pk(o.x_col, o.y_col);
    std::size_t end = start[0];
    for (std::size_t i = 0; i < n; ++i) {
        if (!read[i])
            rows[i] = read_rows(splitter, pk, pieces[i], lines_before, o, xs + start[i], ys + start[i], room[i]);
        lines_before += rows[i].lines;
        x_integer = x_integer && rows[i].x_integer;
        y_integer = y_integer && rows[i].y_integer;
        // Lines without a row leave a gap at the end of a piece's range.
        if (end != start[i]) {
            std::memmove(xs + end, xs + start[i], rows[i].kept * sizeof(double));
            std::memmove(ys + end, ys + start[i], rows[i].kept * sizeof(double));
        }
        end += rows[i].kept;
    }
    s.x.values.resize(end);
    s.y.values.resize(end);
    // Many lines without a row (blank, comments, missing values) would leave the columns
    // holding far more memory than they use for as long as the spectrum lives.
    if (end < start[n] / 2) {
        s.x.values.shrink_to_fit();
        s.y.values.shrink_to_fit();
    }
}

template <class Splitter>
Spectrum run(Splitter& splitter, std::string_view text, const DelimitedOptions& o) {
    ContentLines lines(text, o);
    std::string_view line;
    ContentLines::Kind kind;
    if (!lines.next(line, kind)) {
        if (o.header)
            throw Error("header line " + std::to_string(*o.header) + " does not exist: only " +
                        std::to_string(lines.content_lines()) + " lines are left after skipping");
        throw Error("the file holds no lines to read");
    }
    // The first line read (the header when there is one) fixes the field count.
    if constexpr (std::is_same_v<Splitter, RegexSplitter>) splitter.line_number = lines.line_number();
    Picks pk(o.x_col, o.y_col);
    const std::size_t n = splitter.split(line, kAllFields, pk);
    for (auto [name, col] : {std::pair<const char*, std::size_t>{"x_col", o.x_col}, {"y_col", o.y_col}})
        if (col >= n)
            throw Error("column " + std::string(name) + " = " + std::to_string(col) + " does not exist: line " +
                        std::to_string(lines.line_number()) + " has " + std::to_string(n) +
                        (n == 1 ? " field" : " fields"));
    Spectrum s;
    PieceRows first;
    if (kind == ContentLines::Kind::Data) {
        double x = 0, y = 0;
        add_row(pk, lines.line_number(), o, &x, &y, 1, first);
        if (first.kept) {
            s.x.values.push_back(x);
            s.y.values.push_back(y);
        }
    }
    // Every later line is data.
    bool x_integer = first.x_integer, y_integer = first.y_integer;
    read_body(splitter, lines.rest(), lines.line_number(), o, s, x_integer, y_integer);
    // An empty column has no cells to be whole numbers.
    s.x.is_integer = x_integer && !s.x.values.empty();
    s.y.is_integer = y_integer && !s.y.values.empty();
    return s;
}

}  // namespace

// Separator detection for a profile without one. Among tab, ';' and ',' (in this order,
// leaving out the decimal mark) take the first that occurs the same number of times on
// every one of the first 20 data lines; failing that, the first that occurs on all of them;
// failing that, runs of blanks ("\\s+"). The header line and the lines above it are not
// looked at, because a header is often laid out differently from the data.
std::string detect_separator(std::string_view text, const DelimitedOptions& options) {
    ContentLines lines(text, options);
    std::vector<std::string_view> sample;
    std::string_view line;
    ContentLines::Kind kind;
    while (sample.size() < 20 && lines.next(line, kind))
        if (kind == ContentLines::Kind::Data) sample.push_back(line);
    if (sample.empty()) return "\\s+";
    const char* fallback = nullptr;
    for (const char* cand : {"\t", ";", ","}) {
        if (options.decimal == cand) continue;
        bool everywhere = true;
        bool same = true;
        std::size_t first = 0;
        for (std::size_t i = 0; i < sample.size(); ++i) {
            const auto n = static_cast<std::size_t>(std::count(sample[i].begin(), sample[i].end(), cand[0]));
            if (n == 0) { everywhere = false; break; }
            if (i == 0) first = n;
            else if (n != first) same = false;
        }
        if (everywhere && same) return cand;
        if (everywhere && !fallback) fallback = cand;
    }
    return fallback ? fallback : "\\s+";
}

namespace {

// Calls `f` with the splitter a separator stands for: "\\s+" blanks, one character a delimiter,
// anything longer a regular expression.
template <class F>
auto with_splitter(const std::string& sep, F&& f) {
    if (sep == "\\s+") {
        WhitespaceSplitter s;
        return f(s);
    }
    if (sep.empty()) throw Error("the separator is empty");
    // One character, which in UTF-8 may take up to four bytes.
    const auto lead = static_cast<unsigned char>(sep[0]);
    const std::size_t char_len = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    if (sep.size() == char_len) {
        CharSplitter s{sep};
        return f(s);
    }
    RegexSplitter s(sep);
    return f(s);
}

}  // namespace

Spectrum read_delimited(std::string_view text, const DelimitedOptions& options) {
    const std::string sep = options.separator ? *options.separator : detect_separator(text, options);
    return with_splitter(sep, [&](auto& s) { return run(s, text, options); });
}

void check_separator(const std::string& separator) {
    with_splitter(separator, [](auto&) { return 0; });
}

std::vector<std::string> split_delimited_line(std::string_view line, const std::string& separator) {
    return with_splitter(separator, [&](auto& s) {
        AllFields all;
        const std::size_t n = s.split(line, kAllFields, all);
        all.fields.resize(n);
        return std::move(all.fields);
    });
}

DelimitedPreview preview_delimited(std::string_view text, const DelimitedOptions& options, std::size_t max_rows) {
    const std::string sep = options.separator ? *options.separator : detect_separator(text, options);
    return with_splitter(sep, [&](auto& s) {
        DelimitedPreview out;
        ContentLines lines(text, options);
        std::string_view line;
        ContentLines::Kind kind;
        while (out.rows.size() < max_rows && lines.next(line, kind)) {
            AllFields all;
            all.fields.resize(s.split(line, kAllFields, all));
            if (kind == ContentLines::Kind::Header) {
                out.header = std::move(all.fields);
                out.has_header = true;
            } else {
                out.rows.push_back(std::move(all.fields));
            }
        }
        return out;
    });
}

}  // namespace varelix
