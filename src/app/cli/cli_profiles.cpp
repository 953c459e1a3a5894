/*
 * Picks the loader profile for a file or a folder when the user named none, and suggests names
 * when a given one is not found. The extension, or the commonest kind of file in the folder, is
 * mapped to a file kind, and the sorted profiles are searched for the first one of that kind. Each
 * automatic choice writes a note to the stream saying which rule made it. Suggestions compare
 * names first without regard to case and outer blanks, then by edit distance.
 */
#include "app/cli/cli_profiles.h"

#include <algorithm>
#include <array>
#include <ostream>
#include <utility>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/json.h"
#include "core/io/loading.h"
#include "core/io/profile_values.h"

namespace varelix::cli {

namespace {

namespace fs = std::filesystem;

// The kinds of spectrum file a profile reads, with the extensions that stand for them.
struct FileKindInfo {
    // Compared with the text that file_type_text gives for a profile, so one kind can answer to
    // several spellings.
    std::vector<std::string> types;       // the `file_type` values of the kind
    std::vector<std::string> extensions;  // lower case, with the dot
    const char* text;                     // as the notes name it
};

// The table is static, so pointers to its entries stay valid and can be compared. The position of
// an entry is also its index in the counts of profile_for_folder.
const std::array<FileKindInfo, 3>& file_kinds() {
    static const std::array<FileKindInfo, 3> kinds = {{
        {{"txt"}, {".txt"}, ".txt"},
        {{"csv"}, {".csv"}, ".csv"},
        {{"excel", "xlsx"}, {".xlsx", ".xls"}, ".xlsx/.xls"},
    }};
    return kinds;
}

// Returns a pointer into the table, or nullptr for an extension that no kind lists, including none
// at all.
const FileKindInfo* kind_of_extension(const fs::path& file) {
    const std::string ext = profile::lower_text(path_to_utf8(file.extension()));
    for (const FileKindInfo& k : file_kinds())
        if (std::find(k.extensions.begin(), k.extensions.end(), ext) != k.extensions.end()) return &k;
    return nullptr;
}

bool profile_of_kind(const Json& profile, const FileKindInfo& kind) {
    // A profile that is not an object is passed over here, so one bad entry does not stop the
    // search for a kind.
    if (!profile.is_object()) return false;
    const std::string type = profile::file_type_text(profile.find("file_type"));
    return std::find(kind.types.begin(), kind.types.end(), type) != kind.types.end();
}

// The first profile in case-insensitive order of `kind`, else the first of all. The note says
// which rule chose it: `detail` follows "the first for .txt files", `no_kind` says why no kind
// applies when `kind` is nullptr.
std::string choose(const FileKindInfo* kind, const std::string& detail, const std::string& no_kind,
                   std::ostream& notes) {
    const Json profiles = Loading::get_loader_profiles(true);
    const std::vector<std::string> names = Loading::sorted_profile_names(profiles);
    if (names.empty()) throw Error("input_loader.json must contain a non-empty JSON object (dict).");
    if (kind) {
        // The names are sorted, so the same set of profiles gives the same choice each time.
        for (const std::string& name : names) {
            if (!profile_of_kind(*profiles.find(name), *kind)) continue;
            notes << "Using loader profile '" << name << "', the first for " << kind->text << " files" << detail
                  << ".\n";
            return name;
        }
    }
    notes << "Using loader profile '" << names.front() << "', the first by name: "
          << (kind ? "no profile is for " + std::string(kind->text) + " files" : no_kind) << ".\n";
    return names.front();
}

// Edits (insertions, deletions, substitutions) that turn `a` into `b`.
std::size_t edit_distance(const std::string& a, const std::string& b) {
    // One row of the usual table is enough: before step i, row[j] holds the cost of turning the
    // first i - 1 bytes of `a` into the first j of `b`. "csv" to "cvs" costs 2, since a swap
    // counts as two edits. Bytes are compared, so a non-ASCII letter can cost more than one.
    std::vector<std::size_t> row(b.size() + 1);
    for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        std::size_t diagonal = row[0];
        row[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            // The old row[j] is saved before it is overwritten, because it is the diagonal
            // neighbour of the next column.
            const std::size_t above = row[j];
            row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row[b.size()];
}

}  // namespace

std::string profile_for_file(const std::optional<std::string>& given, const fs::path& file, std::ostream& notes) {
    // A given name is returned as it stands, with no note and no check that such a profile exists.
    if (given) return *given;
    const std::string ext = path_to_utf8(file.extension());
    return choose(kind_of_extension(file), "",
                  ext.empty() ? "no profile is for files without an extension" : "no profile is for " + ext + " files",
                  notes);
}

std::string profile_for_folder(const std::optional<std::string>& given, const fs::path& folder, std::ostream& notes) {
    if (given) return *given;
    std::vector<std::string> all;
    for (const FileKindInfo& k : file_kinds()) all.insert(all.end(), k.extensions.begin(), k.extensions.end());
    const std::vector<fs::path> files = list_files_by_suffix(folder, all);
    std::array<std::size_t, 3> counts{};
    for (const fs::path& f : files) {
        // The distance from the start of the table is the kind's index, which holds because
        // kind_of_extension returns pointers into that same table.
        if (const FileKindInfo* k = kind_of_extension(f)) ++counts[static_cast<std::size_t>(k - file_kinds().data())];
    }
    const auto most = std::max_element(counts.begin(), counts.end());
    // This must come before the test for a tie, since three counts of zero would also be a tie.
    if (*most == 0) return choose(nullptr, "", "the folder holds no .txt, .csv, .xlsx or .xls file", notes);
    // With 3 .txt, 3 .csv and 1 workbook the maximum occurs twice, so the call stops with "as many
    // .txt as .csv files" instead of guessing.
    if (std::count(counts.begin(), counts.end(), *most) > 1) {
        std::string tied;
        for (std::size_t k = 0; k < counts.size(); ++k)
            if (counts[k] == *most) tied += std::string(tied.empty() ? "" : " as ") + file_kinds()[k].text;
        throw Error("The folder " + path_to_utf8(folder) + " holds as many " + tied +
                    " files; choose the loader profile with --profile NAME.");
    }
    const FileKindInfo& kind = file_kinds()[static_cast<std::size_t>(most - counts.begin())];
    // With 5 .csv files among 8, the note ends in "the kind of 5 of the folder's 8 spectrum
    // files". The reason for having no kind stays empty because a kind is passed.
    return choose(&kind, ", the kind of " + std::to_string(*most) + " of the folder's " +
                             std::to_string(files.size()) + " spectrum files",
                  "", notes);
}

std::vector<std::string> closest_profile_names(const std::string& name, const std::vector<std::string>& names) {
    const std::string wanted = profile::lower_text(profile::trim_blanks(name));
    std::vector<std::string> same;
    for (const std::string& n : names)
        if (profile::lower_text(profile::trim_blanks(n)) == wanted) same.push_back(n);
    // Names that differ only in case or outer blanks are returned alone and in full; the limit of
    // five below does not apply to them.
    if (!same.empty()) return same;

    // A typo costs about one edit per four letters; a name that holds the given text whole counts
    // as closest, so "txt" finds "Generic_TXT".
    const std::size_t allowed = std::max<std::size_t>(1, wanted.size() / 4);
    std::vector<std::pair<std::size_t, std::string>> near;
    for (const std::string& n : names) {
        const std::string lower = profile::lower_text(profile::trim_blanks(n));
        // The three-letter minimum keeps a very short text from matching every name that happens
        // to contain it.
        const bool holds = wanted.size() >= 3 && lower.find(wanted) != std::string::npos;
        const std::size_t d = holds ? 0 : edit_distance(wanted, lower);
        if (d <= allowed) near.emplace_back(d, n);
    }
    std::vector<std::string> out;
    if (near.empty()) return out;
    // Pairs compare by distance first, so the smallest pair carries the best distance. A name that
    // holds the text has distance 0 and so pushes out those that are merely similar.
    const std::size_t best = std::min_element(near.begin(), near.end())->first;
    // `names` come in case-insensitive order, and so do the closest.
    for (const auto& [d, n] : near)
        if (d == best && out.size() < 5) out.push_back(n);
    return out;
}

std::string profile_hint(const std::optional<std::string>& given) {
    if (!given) return "";
    try {
        const Json profiles = Loading::get_loader_profiles();
        // The lookup uses the name exactly as given, so one that differs only in case can still go
        // on to a suggestion.
        if (profiles.find(*given)) return "";
        const std::vector<std::string> close = closest_profile_names(*given, Loading::sorted_profile_names(profiles));
        if (close.empty()) return "";
        std::string text = "Did you mean ";
        // Three names are joined as 'a', 'b' or 'c': nothing before the first, " or " before the
        // last, a comma between the others.
        for (std::size_t i = 0; i < close.size(); ++i)
            text += (i == 0 ? "" : i + 1 == close.size() ? " or " : ", ") + ("'" + close[i] + "'");
        return text + "?\n";
    } catch (const std::exception&) {
        return "";  // the command reports the unreadable file itself
    }
}

}  // namespace varelix::cli
