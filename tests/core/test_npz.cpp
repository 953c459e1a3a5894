// NPZ archives: our entries byte-equal numpy's, archives numpy wrote read back, and crafted
// input refused with a reason. Fixtures: tests/data/pca (tools/reference/pca_reference.py).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/io/npz.h"
#include "support/core/test_support.h"

namespace varelix {
namespace {

using test::data_file;
using test::error_of;
using test::read_bytes;
using Kind = NpyArray::Kind;

// Returns a copy of the bytes of entry i, so the result outlives later changes to the writer. The
// bytes are the NPY content alone, without the zip container around it, and at() throws on an
// index past the end.
std::string entry_bytes(const NpzWriter& w, std::size_t i) { return w.entries().at(i).second; }

// Each entry's file name doubles as the name of its golden file, so an entry added here needs a
// file of that name under pca/golden, and the count below has to grow with it.
TEST(Npz, EntriesAreByteForByteWhatNumpyWrites) {
    const double vec[] = {0.5, -1.25, 3.0};
    const double mat[] = {1, 2, 3, 4, 5, 6};
    const std::int64_t ints[] = {100, 101, 102};
    NpzWriter w;
    w.add_float64("float_vector", {3}, vec);
    w.add_float64("float_matrix", {2, 3}, mat);
    w.add_int64("int_vector", {3}, ints);
    // NumPy stores text at a fixed width of four bytes per code point, set by the longest item.
    // "long_name" has 9 code points, so each of the three texts takes 36 bytes. The second text is
    // three UTF-8 bytes but two code points, so a width or padding counted in bytes would show up
    // here.
    w.add_unicode("names", {"a", "b\xC3\xA9", "long_name"});
    w.add_bool_scalar("flag_true", true);
    w.add_bool_scalar("flag_false", false);
    // With a dimension of 0 there are no values to read, so a null pointer has to be accepted and
    // the entry is just its header.
    w.add_float64("empty_vector", {0}, nullptr);
    ASSERT_EQ(w.entries().size(), 7u);
    for (std::size_t i = 0; i < w.entries().size(); ++i) {
        const auto& [file, bytes] = w.entries()[i];
        SCOPED_TRACE(file);
        EXPECT_EQ(bytes, read_bytes(data_file("pca/golden/" + file)));
    }
}

TEST(Npz, NullObjectEntryIsAPickledNoneUnderObjectDtype) {
    NpzWriter w;
    w.add_none_object("scaler_mean");
    const std::string header = npy_header("|O", {});
    // The first 10 bytes are the magic (6), the version (2) and the header length (2), so the
    // dictionary starts at offset 10. It is 54 characters long; with the preamble and the closing
    // newline that makes 65, just past one 64-byte block, so spaces have to pad it further. The
    // last three of the 57 characters compared are the start of that padding.
    EXPECT_EQ(header.substr(10, 57), "{'descr': '|O', 'fortran_order': False, 'shape': (), }   ");
    EXPECT_EQ(header.size() % 64, 0u);
    EXPECT_EQ(w.entries()[0].first, "scaler_mean.npy");
    // The payload is a pickle: 0x80 0x02 selects protocol 2, N pushes None and the dot ends the
    // stream.
    EXPECT_EQ(entry_bytes(w, 0), header + std::string("\x80\x02N.", 4));
    // Our reader keeps it opaque.
    EXPECT_EQ(parse_npy(entry_bytes(w, 0), "scaler_mean").kind, Kind::Object);
}

TEST(Npz, WrittenArchiveReadsBackInOrder) {
    test::TempDir dir;
    const double scores[] = {1.5, -2.0, 3.25, 4.0, 5.0, 6.0};
    NpzWriter w;
    w.add_float64("scores", {3, 2}, scores);
    w.add_unicode("col_names", {"x", "\xCE\xB1\xCE\xB2"});
    w.add_bool_scalar("use_scaler", true);
    w.add_none_object("scaler_std");
    w.write(dir / "m.npz");

    const auto entries = read_npz(dir / "m.npz");
    ASSERT_EQ(entries.size(), 4u);
    // The reader gives names without the .npy suffix that the writer's entries carry.
    EXPECT_EQ(entries[0].name, "scores");
    EXPECT_EQ(entries[0].array.shape, (std::vector<std::size_t>{3, 2}));
    // The numbers come back as one flat list in row order; the shape alone tells that they form 3
    // rows of 2.
    EXPECT_EQ(entries[0].array.numbers, (std::vector<double>(scores, scores + 6)));
    EXPECT_EQ(entries[1].array.texts, (std::vector<std::string>{"x", "\xCE\xB1\xCE\xB2"}));
    EXPECT_EQ(entries[2].array.kind, Kind::Bool);
    EXPECT_TRUE(entries[2].array.shape.empty());
    // A bool is held in integers as 0 or 1, and an empty shape marks a scalar, which still has one
    // element.
    EXPECT_EQ(entries[2].array.integers, (std::vector<std::int64_t>{1}));
    EXPECT_EQ(entries[3].array.kind, Kind::Object);
    // Stored, not compressed: every entry's bytes appear verbatim in the file.
    const std::string file = read_bytes(dir / "m.npz");
    // This searches the raw archive for each entry's NPY bytes, which works only while they are
    // stored uncompressed.
    for (const auto& [name, bytes] : w.entries()) EXPECT_NE(file.find(bytes), std::string::npos) << name;
}

TEST(Npz, ReadsWhatNumpyWroteInEveryFormatVersion) {
    const auto entries = read_npz(data_file("pca/numpy_versions.npz"));
    // The explicit return type makes this hand out a reference into entries instead of a copy, so
    // entries has to outlive each use. An unknown name throws, which fails the test instead of
    // reading a wrong array.
    auto get = [&](const std::string& name) -> const NpyArray& {
        for (const auto& e : entries)
            if (e.name == name) return e.array;
        throw std::runtime_error("no entry " + name);
    };
    EXPECT_EQ(entries.size(), 9u);  // readme.txt is not an array
    EXPECT_EQ(get("v1").numbers, (std::vector<double>{1.5, 2.5}));
    EXPECT_EQ(get("v2").numbers, (std::vector<double>{3.5, 4.5}));
    EXPECT_EQ(get("v3").texts, (std::vector<std::string>{"\xC3\xA9t\xC3\xA9", "x"}));
    // In column order the 2 by 3 matrix lies in the file as 1, 4, 2, 5, 3, 6, so the reader has to
    // reorder the values and not merely report the shape.
    EXPECT_EQ(get("fortran").numbers, (std::vector<double>{1, 2, 3, 4, 5, 6}));  // back in row order
    EXPECT_EQ(get("fortran").shape, (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(get("big").numbers, (std::vector<double>{1.0, -2.0}));
    // Both values are exact in single precision too, so widening them to double loses nothing and
    // exact equality holds.
    EXPECT_EQ(get("f4").numbers, (std::vector<double>{0.5, 0.25}));
    EXPECT_EQ(get("i4").integers, (std::vector<std::int64_t>{-7, 9}));
    EXPECT_EQ(get("obj").kind, Kind::Object);
    EXPECT_EQ(get("deflated").numbers, (std::vector<double>{0, 1, 2, 3, 4, 5}));
}

// An NPY 1.0 entry with the given header dict and payload.
std::string npy(const std::string& dict, const std::string& payload, int major = 1) {
    // The newline counts towards the header length. No padding to 64 bytes is added, so the cases
    // that fail only at the payload also show that the parser accepts an unaligned header.
    std::string h = dict + "\n";
    std::string out("\x93NUMPY", 6);
    out += static_cast<char>(major);
    out += '\0';
    // Low byte first, in the two-byte length field of format 1.0, so a dictionary has to stay
    // below 65535 characters.
    out += static_cast<char>(h.size() & 0xFF);
    out += static_cast<char>(h.size() >> 8);
    return out + h + payload;
}

TEST(Npz, CraftedEntriesAreRefusedWithAReason) {
    // Eight zero bytes are the payload of exactly one '<f8' value. The count constructor is needed
    // because a literal would end at its first zero byte.
    const std::string eight(8, '\0');
    // Apart from the defect it is named for, a case is kept well formed where it can be, so that
    // the message points at one check. In the huge shape, 1152921504606846976 is 2^60, and times
    // 16 it is 2^64, which wraps to 0 in 64 bits: the overflow has to be noticed while
    // multiplying. The header past the end claims 255 bytes where one follows. The invalid code
    // point is the surrogate U+D800, stored low byte first.
    struct Case {
        const char* what;
        std::string bytes;
        const char* message;
    } cases[] = {
        {"no magic", "PK\x03\x04garbage", "x: not an NPY array (no NPY magic)"},
        {"version 4", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (1,), }", eight, 4),
         "x: unsupported NPY format version 4.0"},
        {"header past the end", std::string("\x93NUMPY\x01\x00\xff\x00{", 11), "x: malformed NPY header: longer than the entry"},
        {"key missing", npy("{'descr': '<f8', 'shape': (1,), }", eight), "x: malformed NPY header: a key is missing (descr, fortran_order, shape)"},
        {"structured dtype", npy("{'descr': [('a', '<f8')], 'fortran_order': False, 'shape': (1,), }", eight),
         "x: malformed NPY header: 'descr' is not a simple type (structured arrays are not supported)"},
        {"complex dtype", npy("{'descr': '<c16', 'fortran_order': False, 'shape': (1,), }", eight + eight), "x: unsupported dtype '<c16'"},
        {"python code in the header", npy("{'descr': __import__('os'), 'fortran_order': False, 'shape': (1,), }", eight),
         "x: malformed NPY header: 'descr' is not a simple type (structured arrays are not supported)"},
        {"negative dimension", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (-1,), }", eight),
         "x: malformed NPY header: a dimension is not a whole number"},
        {"shape larger than payload", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (2,), }", eight),
         "x: the shape (2,) of dtype '<f8' does not match the payload of 8 bytes"},
        {"huge shape, tiny payload", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (1152921504606846976, 16), }", eight),
         "x: the shape does not match the payload"},
        {"dimension beyond 64 bits", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (99999999999999999999999,), }", eight),
         "x: malformed NPY header: a dimension is too large"},
        {"payload longer than shape", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (), }", eight + "x"),
         "x: the shape () of dtype '<f8' does not match the payload of 9 bytes"},
        {"fortran flag not a bool", npy("{'descr': '<f8', 'fortran_order': 0, 'shape': (1,), }", eight),
         "x: malformed NPY header: 'fortran_order' is not True or False"},
        {"text after the dict", npy("{'descr': '<f8', 'fortran_order': False, 'shape': (1,), } x", eight),
         "x: malformed NPY header: text after the header dictionary"},
        {"invalid code point", npy("{'descr': '<U1', 'fortran_order': False, 'shape': (1,), }", std::string("\x00\xD8\x00\x00", 4)),
         "x: a text holds an invalid code point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The whole message is compared, including the entry name "x" passed in, so rewording an
        // error in the parser means changing this table.
        EXPECT_EQ(error_of([&] { parse_npy(c.bytes, "x"); }), c.message);
    }
}

TEST(Npz, BrokenArchivesAreRefusedWithTheirPath) {
    test::TempDir dir;
    const double v[] = {1, 2, 3, 4};
    NpzWriter w;
    w.add_float64("scores", {4}, v);
    w.write(dir / "good.npz");
    const std::string good = read_bytes(dir / "good.npz");
    // A zip archive keeps its directory at the end, so the first half of the file has entry data
    // but no directory to find it by.
    test::write_bytes(dir / "cut.npz", good.substr(0, good.size() / 2));
    test::write_bytes(dir / "text.npz", "hello");

    const std::string missing = (dir / "missing.npz").string();
    EXPECT_EQ(error_of([&] { read_npz(dir / "missing.npz"); }), "Cannot read " + missing + ": no such file");
    for (const char* name : {"cut.npz", "text.npz"}) {
        const std::string e = error_of([&] { read_npz(dir / name); });
        // rfind with position 0 can match only at the start, so this is a prefix test. The path
        // has to be right, while the reason after it is left free.
        EXPECT_EQ(e.rfind("Cannot read " + (dir / name).string() + ": ", 0), 0u) << e;
    }
    // 4294967040 is 2^32 - 256, which still fits zip's 32-bit size field, so the refusal is about
    // the size itself and not about a field that overflowed.
    EXPECT_EQ(error_of([&] { read_npz(data_file("pca/oversized.npz")); }),
              "Cannot read " + data_file("pca/oversized.npz").string() +
                  ": the entry scores.npy is too large (4294967040 bytes when unpacked)");
}

}  // namespace
}  // namespace varelix
