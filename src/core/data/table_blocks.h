#pragma once
// A Table cut into blocks of rows and put together again, and the bytes a block travels in
// between processes (the map fits of an MPI job: each rank tabulates its block of pixels or
// spectra, the first rank joins them in order).
#include <string>
#include <string_view>

#include "core/data/table.h"

namespace varelix {

// The table as bytes: every column (name, kind, integer flag, cells, missing cells) and the
// row key. Host byte order: for processes of one job, not for files.
std::string pack_table(const Table& table);

// The table pack_table wrote. Throws varelix::Error "Damaged table block: ..." for bytes that
// are not such a table.
Table unpack_table(std::string_view bytes);

// Appends the rows of `block` below those of `into`, so that joining the blocks of a table in
// order gives the table. A table without columns is the block of no rows: it adds nothing, and
// `into` without columns takes `block` as it is. Columns shorter than their table are filled up
// with missing cells first. A column stays integer only when it is in both. Throws
// varelix::Error (and changes nothing) when the columns differ in name, kind or order, or the
// row keys differ.
void append_rows(Table& into, const Table& block);

}  // namespace varelix
