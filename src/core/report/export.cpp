/*
 * Turns the results of a session into files: it picks a form, has the content built, and passes it
 * to a writer that replaces the target in one step. Text forms are built as one complete string
 * for write_file_atomic, while workbook forms become a Table for write_table_xlsx. The form
 * depends on the path alone.
 */
#include "core/report/export.h"

#include <cctype>

#include "core/base/error.h"
#include "core/base/files.h"
#include "core/base/platform.h"
#include "core/report/data_workbook.h"
#include "core/report/report_forms.h"
#include "core/report/spectrum_files.h"
#include "core/report/table_writers.h"

namespace varelix {

void write_report(const std::filesystem::path& path, const std::vector<Component>& components,
                  std::span<const double> uncertainties, const FitStatistic& statistics) {
    // Built whole before anything is written, so a model that cannot be reported leaves the
    // file untouched.
    write_file_atomic(path, format_report(path, components, uncertainties, statistics));
}

void write_spectrum_file(const std::filesystem::path& path, const Spectrum& spectrum) {
    // There is no default label, so a compiler that checks enum switches can point out a form
    // added without a case here.
    switch (spectrum_file_form_for(path)) {
        case SpectrumFileForm::Text:
            write_file_atomic(path, format_spectrum_text(spectrum, kLineEnd));
            return;
        case SpectrumFileForm::Csv:
            write_file_atomic(path, format_spectrum_csv(spectrum, kLineEnd));
            return;
        case SpectrumFileForm::Xls:
            throw Error("The .xls format cannot be written; choose .xlsx instead.");
        case SpectrumFileForm::Xlsx: {
            write_table_xlsx(path, spectrum_table(spectrum));
            return;
        }
    }
}

void write_data_workbook(const std::filesystem::path& path, const Spectrum& display,
                         const Spectrum* filtered, const std::vector<Component>& components) {
    std::string ext = path_to_utf8(path.extension());
    // The cast matters because std::tolower is undefined for negative values, which UTF-8 bytes
    // above 127 become where char is signed.
    for (char& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (ext != ".xlsx")
        throw Error("The data workbook is written in the .xlsx format only; choose a file name "
                    "ending in .xlsx.");
    write_table_xlsx(path, data_workbook_columns(display, filtered, components), "All_data");
}

}  // namespace varelix
