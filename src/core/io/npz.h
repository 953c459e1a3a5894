#pragma once
// NPZ archives: a zip of NPY arrays, as numpy.savez writes them. The writer stores every
// entry uncompressed, little-endian and row-major. The reader takes the NPY formats 1.0 to 3.0
// with any header padding, stored or deflated entries, and never unpickles: an object entry
// ("|O") is kept as an opaque, undecoded entry.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace varelix {

struct NpyArray {
    enum class Kind : std::uint8_t {
        Float,   // any float dtype; values in `numbers`
        Int,     // any signed or unsigned integer dtype; values in `integers`
        Bool,    // "|b1"; values in `integers` as 0 or 1
        Text,    // fixed-width Unicode ("<U{n}"); values in `texts` as UTF-8, trailing NULs dropped
        Object,  // "|O": payload not decoded (and not kept)
    };
    Kind kind = Kind::Float;
    std::vector<std::size_t> shape;  // empty for a 0-d entry
    std::vector<double> numbers;
    std::vector<std::int64_t> integers;
    std::vector<std::string> texts;

    // Number of elements: the product of `shape` (1 for a 0-d entry).
    std::size_t element_count() const;
};

struct NpzEntry {
    std::string name;  // the key, without ".npy"
    NpyArray array;
};

// ---- Writing --------------------------------------------------------------------------------

// Entries are written in the order they are added. Shapes are row-major; each function checks
// that the data fills the shape (else std::invalid_argument: a caller's fault, not the user's).
class NpzWriter {
public:
    void add_float64(const std::string& name, std::vector<std::size_t> shape, const double* data);
    void add_int64(const std::string& name, std::vector<std::size_t> shape, const std::int64_t* data);
    // "<U{w}", w the longest text in code points (at least 1). Texts must be UTF-8.
    void add_unicode(const std::string& name, const std::vector<std::string>& texts);
    // A 0-d "|b1".
    void add_bool_scalar(const std::string& name, bool value);
    // A 0-d "|O" holding None: the payload is the protocol-2 pickle of None, "\x80\x02N.", so
    // that numpy reads it back with allow_pickle=True.
    void add_none_object(const std::string& name);

    // The NPY bytes (header and payload) of the entries so far, in order.
    const std::vector<std::pair<std::string, std::string>>& entries() const { return entries_; }

    // Writes the archive (entries stored, not compressed) to a temporary file beside `path`
    // and renames it over `path`. Throws varelix::Error "Cannot write {path}: {reason}".
    void write(const std::filesystem::path& path) const;

private:
    std::vector<std::pair<std::string, std::string>> entries_;  // file name in the zip, bytes
};

// The NPY 1.0 header (magic, version, length, dict padded with blanks and ended by a line
// break to a multiple of 64 bytes) for `descr` and `shape`, as numpy writes it.
std::string npy_header(const std::string& descr, const std::vector<std::size_t>& shape);

// ---- Reading --------------------------------------------------------------------------------

// An entry larger than this unpacked, or whose decoded values would take more memory than
// this, is refused; so is an archive whose entries together pass kMaxNpzBytes either way.
inline constexpr std::uint64_t kMaxNpyEntryBytes = 1ull << 30;
inline constexpr std::uint64_t kMaxNpzBytes = 1ull << 31;

// Parses one NPY file's bytes. Throws varelix::Error "{what_name}: {reason}" for a malformed
// header, an unsupported dtype, a shape whose size does not match the payload, or values that
// would take more than kMaxNpyEntryBytes decoded.
NpyArray parse_npy(const std::string& bytes, const std::string& what_name);

// Reads every ".npy" entry of the archive, in archive order (other entries are skipped).
// Throws varelix::Error: "Cannot read {path}: {reason}" for a missing or damaged archive, an
// entry over kMaxNpyEntryBytes or one whose unpacked size differs from what the zip says, an
// archive over kMaxNpzBytes, and the reasons of parse_npy.
std::vector<NpzEntry> read_npz(const std::filesystem::path& path);

}  // namespace varelix
