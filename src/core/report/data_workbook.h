#pragma once
// The columns of the data workbook (Save data): the displayed spectrum with its filtered copy
// and residual, then the composite model and each Component on a grid ten times as fine.
#include <vector>

#include "core/data/spectrum.h"
#include "core/data/table.h"
#include "core/model/component.h"

namespace varelix {

// Suffix that keeps a Component's column apart from a fixed column of the same name.
inline constexpr const char* kComponentColumnSuffix = " (component)";

// Columns, left to right (n = display.size()):
//   "X", "Y"    n values, the displayed spectrum
//   "Filtered"  the filtered copy's Y, or no values (an empty column under its header)
//   "Residual"  n values, Y minus the sum of all Components at X with their stored values
//               (a missing parameter counts as 0)
//   "X_dense"   10*n values evenly spaced from min(X) to max(X), both ends included
//   "Composite" 10*n values, the sum of all Components at X_dense
//   then one column per label (label_slots): Components sharing a label give one column at
//   the place of the first, holding the last one's curve.
// All columns are numeric; the shorter ones end early (their cells below are missing), and
// "X" and "Y" keep the integer flag of the spectrum's columns.
// A label equal to a fixed column name ("X", "Y", "Filtered", "Residual", "X_dense",
// "Composite") does not touch that column: its column is named label + kComponentColumnSuffix
// (the suffix repeated until the name is free).
// Throws varelix::Error when the spectrum is empty, the model is empty or a shape is unknown.
Table data_workbook_columns(const Spectrum& display, const Spectrum* filtered,
                            const std::vector<Component>& components);

}  // namespace varelix
