#pragma once
// Which loader profile a varelix-cli command reads its spectra with when the call names none,
// and what it suggests for a name that input_loader.json does not hold.
#include <filesystem>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace varelix::cli {

// The profile a spectrum file is read with: `given` when set (unchecked: the reader reports an
// unknown name), else the first profile in case-insensitive order whose file type matches the
// file's extension (.txt "txt", .csv "csv", .xlsx and .xls "excel" or "xlsx", any letter case),
// else the first profile of all. A choice made here is named in one line on `notes`. Throws
// varelix::Error when input_loader.json cannot be read.
std::string profile_for_file(const std::optional<std::string>& given, const std::filesystem::path& file,
                             std::ostream& notes);

// The same for a folder of spectra, by the kind (.txt, .csv, .xlsx/.xls) that most of the
// spectrum files directly in it have; a folder without any gets the first profile of all. Throws
// varelix::Error when the folder cannot be listed, when two kinds are equally common (the call
// must choose), or when input_loader.json cannot be read.
std::string profile_for_folder(const std::optional<std::string>& given, const std::filesystem::path& folder,
                               std::ostream& notes);

// The names of `names` (in case-insensitive order) closest to `name`, in that order: those
// equal to it but for letter case and blanks around it; else those that hold it whole (when it
// has three letters or more); else those fewest edits away, within one edit per four letters
// (at least one). At most five; empty when none is close.
std::vector<std::string> closest_profile_names(const std::string& name, const std::vector<std::string>& names);

// "Did you mean 'A' or 'B'?" and a line end, for a `given` name that input_loader.json does not
// hold but holds names close to; "" otherwise (also when the file cannot be read).
std::string profile_hint(const std::optional<std::string>& given);

}  // namespace varelix::cli
