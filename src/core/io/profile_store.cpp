/*
 * Turns loader profiles between three shapes, the JSON file, the in-memory object and the texts of
 * a form, and checks them on each way in. Opening reads the file and passes it through the repair,
 * so later steps can count on the default keys being present. Form texts come back as a profile
 * built on the defaults, which is then put into the object and saved. Saving and importing replace
 * the file through a temporary one and then clear the cache held by Loading, the state shared with
 * readers. Failures leave as Error, mostly before anything is written.
 */
#include "core/io/profile_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/numbers.h"
#include "core/base/platform.h"
#include "core/base/text_codec.h"
#include "core/io/delimited_reader.h"
#include "core/io/loading.h"
#include "core/io/profile_values.h"

namespace varelix {

namespace fs = std::filesystem;

namespace {

std::string trimmed(const ProfileFormTexts& texts, const std::string& key) {
    const auto it = texts.find(key);
    return it == texts.end() ? std::string() : std::string(profile::trim_blanks(it->second));
}

// An integer field: the empty text gives `empty`; anything but a whole number is refused with
// a message naming the field (a fraction is not cut here: the user typed it).
Json integer_field(const std::string& key, const std::string& text, Json empty) {
    // The caller's `empty` is returned untouched, which lets one helper serve both kinds of field:
    // an empty header stays null, while an empty y_col becomes 1.
    if (text.empty()) return empty;
    const auto n = profile::whole_number(Json(text));
    if (!n) throw Error(key + " must be a whole number, not '" + text + "'");
    return Json(*n);
}

// Only texts can match, so " None " counts but a real null, a number or false does not.
bool is_none_text(const Json& v) {
    return v.is_string() && profile::lower_text(profile::trim_blanks(v.as_string())) == "none";
}

// Writes the whole text to a new file, failing when any byte does not reach it.
void write_file_bytes(const fs::path& path, const std::string& text) {
    // Binary mode matters because the text already carries the platform's line ends; text mode on
    // Windows would turn each \r\n into \r\r\n.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) throw Error("cannot open the temporary file: " + std::string(std::strerror(errno)));
    // fwrite may only fill the stream's buffer, so the flush is part of the test: a full disk can
    // first show there. errno is saved on the next line because fclose may change it.
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size() && std::fflush(f) == 0;
    const int err = errno;
    // fclose stands first in the condition so that the file is closed even after a failed write.
    // The message uses the saved code for a write error and the fresh errno for a close error.
    if (std::fclose(f) != 0 || !written) throw Error(std::strerror(written ? errno : err));
}

// Quotes set a text apart from a number in messages: the text 1.5 is shown as '1.5', the number as
// 1.5.
std::string shown(const Json& v) { return v.is_string() ? "'" + v.as_string() + "'" : write_json_compact(v); }

}  // namespace

Json DEFAULT_LOADER_PROFILE() {
    Json p = Json::object();
    p.set("file_type", "txt");
    p.set("separator", "\\s+");
    p.set("sep_is_regex", true);
    p.set("decimal", ".");
    p.set("encoding", "utf-8");
    p.set("skip_rows", 0);
    p.set("header", nullptr);
    p.set("comment", nullptr);
    p.set("x_col", 0);
    p.set("y_col", 1);
    p.set("sheet_name", 0);
    p.set("usecols_excel", nullptr);
    return p;
}

// The list is taken from the defaults themselves, so a key added there appears here, in the form
// texts and in the same order without a second edit. It is built on the first call and lives until
// the program ends, so the returned reference stays valid.
const std::vector<std::string>& loader_profile_keys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> k;
        const Json defaults = DEFAULT_LOADER_PROFILE();
        for (const auto& [key, value] : defaults.as_object()) k.push_back(key);
        return k;
    }();
    return keys;
}

Json repair_loader_profiles(const Json& loaders) {
    Json out = Json::object();
    if (!loaders.is_object()) return out;
    for (const auto& [name, entry] : loaders.as_object()) {
        if (!entry.is_object()) continue;
        Json p = DEFAULT_LOADER_PROFILE();
        // Overlaying onto the defaults, not the reverse, fixes the key order. For example {"note":
        // "a", "x_col": 2} gives the twelve keys with x_col 2, followed by note.
        for (const auto& [key, value] : entry.as_object()) p.set(key, value);
        // This runs after the overlay and over all members, so further keys are covered too, and a
        // sheet_name of "None" becomes null. Values nested inside a member are not searched.
        for (auto& [key, value] : p.as_object())
            if (is_none_text(value)) value = Json();
        out.set(name, std::move(p));
    }
    return out;
}

std::string profile_field_text(const Json& value) {
    if (value.is_null()) return "";
    // read_profile_form compares with exactly "True", so this spelling must stay the same in both
    // places for a switch to survive the round trip.
    if (value.is_bool()) return value.as_bool() ? "True" : "False";
    return profile::member_text(value);
}

ProfileFormTexts profile_form_texts(const Json& profile) {
    ProfileFormTexts texts;
    const Json defaults = DEFAULT_LOADER_PROFILE();
    for (const auto& key : loader_profile_keys()) {
        const Json* v = profile.find(key);
        // The default lookup can be dereferenced without a test because the keys come from that
        // same default profile.
        texts[key] = profile_field_text(v ? *v : *defaults.find(key));
    }
    return texts;
}

Json read_profile_form(const ProfileFormTexts& texts) {
    Json p = DEFAULT_LOADER_PROFILE();

    // Lower-casing before the comparison accepts "CSV" and stores it as "csv".
    const std::string file_type = profile::lower_text(trimmed(texts, "file_type"));
    if (file_type != "txt" && file_type != "csv" && file_type != "excel")
        throw Error("file_type must be one of: txt, csv, excel");
    p.set("file_type", file_type);

    std::string separator = trimmed(texts, "separator");
    if (separator.empty()) separator = "\\s+";
    try {
        check_separator(separator);
    } catch (const Error& e) {
        // The reader's message carries the reason after the quoted pattern.
        const std::string reason = e.what();
        // Skips the three characters of the mark, so a message ending in "'(': missing )" leaves
        // "missing )". Without the mark the whole message is used.
        const auto colon = reason.find("': ");
        throw Error("separator '" + separator + "' is not a valid regular expression: " +
                    (colon == std::string::npos ? reason : reason.substr(colon + 3)));
    }
    p.set("separator", separator);
    // Anything but "True", including an absent field or "true", reads as false; this field has no
    // failing case.
    p.set("sep_is_regex", trimmed(texts, "sep_is_regex") == "True");

    // Unlike the separator, an empty decimal has no fallback and is refused.
    const std::string decimal = trimmed(texts, "decimal");
    if (decimal != "." && decimal != ",") throw Error("decimal must be '.' or ','");
    p.set("decimal", decimal);

    const std::string encoding = trimmed(texts, "encoding");
    if (!encoding.empty()) {
        // Decoding no bytes asks the codec only whether it knows the name.
        try {
            decode_text("", encoding);
        } catch (const Error&) {
            throw Error("encoding '" + encoding + "' is not known");
        }
        p.set("encoding", encoding);
    } else {
        p.set("encoding", nullptr);
    }

    // Empty becomes 0 here, so as_int can be called at once; the header below may be null and
    // needs its is_int test first.
    const Json skip = integer_field("skip_rows", trimmed(texts, "skip_rows"), 0);
    if (skip.as_int() < 0) throw Error("skip_rows must be >= 0");
    p.set("skip_rows", skip);

    const Json header = integer_field("header", trimmed(texts, "header"), nullptr);
    if (header.is_int() && header.as_int() < 0) throw Error("header must be >= 0 or empty");
    p.set("header", header);

    const std::string comment = trimmed(texts, "comment");
    if (!comment.empty()) {
        if (!profile::is_one_character(comment)) throw Error("comment must be one character, not '" + comment + "'");
        p.set("comment", comment);
    } else {
        p.set("comment", nullptr);
    }

    const Json x = integer_field("x_col", trimmed(texts, "x_col"), 0);
    const Json y = integer_field("y_col", trimmed(texts, "y_col"), 1);
    if (x.as_int() < 0 || y.as_int() < 0) throw Error("x_col and y_col must be >= 0");
    // The comparison sees the filled-in defaults: x_col "1" with an empty y_col is refused,
    // because y_col then stands for 1 as well.
    if (x.as_int() == y.as_int()) throw Error("x_col and y_col must be different");
    p.set("x_col", x);
    p.set("y_col", y);

    const std::string sheet = trimmed(texts, "sheet_name");
    // The text "2" is stored as the number 2, a position, while "Sheet2" stays a name. A sheet
    // whose name is itself a whole number therefore cannot be chosen by name here.
    if (sheet.empty()) p.set("sheet_name", 0);
    else if (const auto n = profile::whole_number(Json(sheet))) p.set("sheet_name", *n);
    else p.set("sheet_name", sheet);

    const std::string usecols = trimmed(texts, "usecols_excel");
    if (!usecols.empty()) {
        // Called only for the error it throws on bad column letters; its result is dropped and the
        // trimmed text is what the profile keeps.
        profile::parse_column_letters(usecols);
        p.set("usecols_excel", usecols);
    } else {
        p.set("usecols_excel", nullptr);
    }
    return p;
}

// A value that is not an object is replaced by an empty one first. The duplicate test comes before
// the set, so a refused name leaves the existing entry unchanged.
void add_loader_profile(Json& loaders, const std::string& name, Json profile) {
    if (!loaders.is_object()) loaders = Json::object();
    if (loaders.contains(name)) throw Error("A profile with that name already exists.");
    loaders.set(name, std::move(profile));
}

void delete_loader_profile(Json& loaders, const std::string& name) {
    // Tested before the size, so asking for an unknown name is harmless even when one profile is
    // left. It also guarantees that the search below finds a member, as erasing the end iterator
    // would be undefined.
    if (!loaders.contains(name)) return;
    if (loaders.size() <= 1) throw Error("You cannot delete the last remaining profile.");
    auto& members = loaders.as_object();
    members.erase(std::find_if(members.begin(), members.end(), [&](const Json::Member& m) { return m.first == name; }));
}

std::string loader_file_text(const Json& data, int indent) {
    JsonWriteOptions o;
    o.indent = indent;
    o.ensure_ascii = false;
    o.line_end = kLineEnd;
    return write_json(data, o);
}

void save_json_atomic(const fs::path& path, const Json& data, int indent, bool make_backup) {
    std::error_code ec;
    if (path.has_parent_path()) fs::create_directories(path.parent_path(), ec);
    // The text is complete before any file is opened, so a failure while building it touches
    // neither the target nor its backup.
    const std::string text = loader_file_text(data, indent);
    // The backup is made once the new text is safely in the temporary file, so a write that
    // fails (a full disk) leaves both the file and its older backup as they were.
    write_file_atomic_via(path, [&](const fs::path& temp) {
        write_file_bytes(temp, text);
        // At this point `path` still holds the old content, since the replacement follows the
        // callback. A first save finds no file and makes no backup; later saves overwrite the one
        // .bak, so it goes back a single step.
        if (make_backup && fs::exists(path, ec)) {
            fs::path backup = path;
            backup += ".bak";
            // A courtesy copy: failing to make it must not stop the save.
            try {
                write_file_atomic(backup, read_file_bytes(path));
            } catch (const Error&) {
            }
        }
    });
    // The modification time may not change within the file system's clock step; dropping the
    // cache makes the next reader see this content in every case.
    Loading::clear_cache();
}

LoaderFileOpening open_loader_file(const fs::path& path, const fs::path& default_copy) {
    LoaderFileOpening out;
    std::error_code ec;
    // symlink_status looks at the link itself, so a link whose target is gone counts as existing:
    // it is not replaced by a new file, and the failed read is reported through read_error
    // instead.
    if (!fs::exists(fs::symlink_status(path, ec))) {
        try {
            write_file_atomic(path, read_file_bytes(default_copy));
        } catch (const Error&) {
            Json only = Json::object();
            only.set("Generic_TXT", DEFAULT_LOADER_PROFILE());
            save_json_atomic(path, only, 4, false);
        }
    }
    Json raw;
    try {
        raw = read_json_file(path);
        if (!raw.is_object()) throw Error("input_loader.json must contain a JSON object (dict).");
    } catch (const Error& e) {
        out.read_error = e.what();
        // Needed because a parsed value such as [1] is still in `raw` when the object test throws.
        // The empty object then leads to the default profile below.
        raw = Json::object();
    }
    out.loaders = repair_loader_profiles(raw);
    // Reached with or without a read error: [1] sets both read_error and created_default, while {}
    // or {"A": 5} sets only created_default, the latter because the repair drops the entry.
    if (out.loaders.size() == 0) {
        out.loaders.set("Generic_TXT", DEFAULT_LOADER_PROFILE());
        out.created_default = true;
    }
    return out;
}

// Stops at the first wrong value in file order. Absent keys and keys not named here pass, so a
// file need not list all twelve.
void check_loader_profiles(const Json& loaders) {
    if (!loaders.is_object() || loaders.size() == 0)
        throw Error("input_loader.json must contain a non-empty JSON object (dict).");
    for (const auto& [profile_name, p] : loaders.as_object()) {
        // A named copy: clang before C++20's P1091 cannot capture a structured binding.
        const std::string& name = profile_name;
        if (!p.is_object()) throw Error("Loader profile '" + name + "' must be a JSON object (dict).");
        // Throws on every call, so the branches below need no return after it.
        auto bad = [&name](const std::string& key, const std::string& what, const Json& v) {
            throw Error("Profile '" + name + "': " + key + " must be " + what + ", not " + shown(v));
        };
        for (const auto& [key, v] : p.as_object()) {
            const bool text_or_null = v.is_string() || v.is_null();
            if (key == "file_type") {
                if (!v.is_string()) bad(key, "a text", v);
            } else if (key == "separator" || key == "decimal" || key == "encoding" || key == "comment" ||
                       key == "usecols_excel") {
                if (!text_or_null) bad(key, "a text or null", v);
            } else if (key == "sep_is_regex") {
                if (!v.is_bool() && !text_or_null) bad(key, "true or false", v);
            } else if (key == "skip_rows") {
                if (!profile::skip_rows(&v)) bad(key, "a whole number", v);
            } else if (key == "header") {
                if (!profile::header_row(&v)) bad(key, "a whole number or null", v);
            } else if (key == "x_col" || key == "y_col") {
                // whole_number also reads texts, as the form relies on, so "2" passes here just as
                // 2 does.
                if (!profile::whole_number(v)) bad(key, "a whole number", v);
            } else if (key == "sheet_name") {
                if (!v.is_number() && !text_or_null) bad(key, "a sheet position or name", v);
            }
        }
    }
}

void export_loader_file(const fs::path& source, const fs::path& destination) {
    write_file_atomic(destination, read_file_bytes(source));
}

void import_loader_file(const fs::path& source, const fs::path& target) {
    // The file is read once and these same bytes are checked and later written, so a change to the
    // source in between cannot bring in unchecked content.
    const std::string bytes = read_file_bytes(source);
    Json parsed;
    try {
        // A UTF-8 byte-order mark is skipped for the parser only; the copy written to the target
        // keeps it. For files shorter than three bytes the comparison simply fails and nothing is
        // skipped.
        parsed = parse_json(std::string_view(bytes).substr(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0));
    } catch (const Error& e) {
        throw Error(path_to_utf8(source) + ": " + e.what());
    }
    check_loader_profiles(parsed);
    std::error_code ec;
    if (fs::exists(target, ec)) {
        fs::path backup = target;
        backup += ".bak";
        try {
            write_file_atomic(backup, read_file_bytes(target));
        } catch (const Error&) {
        }
    }
    // Comes after the parse and the check, both of which leave by throwing, and after the backup,
    // which must read the old target before it is replaced.
    write_file_atomic(target, bytes);
    Loading::clear_cache();
    Loading::get_loader_profiles(true);
}

void add_profile_to_file(const fs::path& path, const std::string& name, const Json& profile) {
    Json loaders = read_json_file(path);
    // Refuses what add_loader_profile would replace by an empty object, because saving here would
    // overwrite the content on disk.
    if (!loaders.is_object()) throw Error("input_loader.json must contain a JSON object (dict).");
    if (loaders.contains(name)) throw Error("A profile named '" + name + "' already exists in input_loader.json.");
    loaders.set(name, profile);
    // The entries are written back without the repair, so missing keys are not filled in, but the
    // whole file takes on the standard indentation and line ends.
    save_json_atomic(path, loaders);
}

}  // namespace varelix
