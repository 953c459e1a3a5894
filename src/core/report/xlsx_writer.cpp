#include "core/report/xlsx_writer.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include <xlsxwriter.h>

#include "core/base/error.h"
#include "core/base/files.h"

namespace varelix {
namespace {

std::string unique_suffix() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    return std::to_string(::getpid()) + "-" + std::to_string(counter++) + "-" + std::to_string(rd());
}

// The temporary file beside the target: removed when the object goes unless it was renamed
// into place.
class TempFile {
public:
    explicit TempFile(std::filesystem::path p) : path_(std::move(p)) {}
    ~TempFile() {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::filesystem::path path_;
};

// Frees the workbook on every path out; closing also writes the file, which is only a
// temporary one then.
struct WorkbookCloser {
    lxw_workbook* wb = nullptr;
    ~WorkbookCloser() {
        if (wb) workbook_close(wb);
    }
    lxw_error close() {
        lxw_workbook* w = wb;
        wb = nullptr;
        return workbook_close(w);
    }
};

}  // namespace

void write_xlsx_table(const std::filesystem::path& path, std::string_view sheet_name,
                      const std::vector<WorkbookColumn>& columns) {
    const std::string name = path_to_utf8(path);
    auto fail = [&](const std::string& why) { throw Error("Cannot write " + name + ": " + why); };

    std::size_t rows = 0;
    for (const WorkbookColumn& c : columns) rows = std::max(rows, c.values.size());
    if (columns.size() > kMaxWorksheetColumns)
        fail("the data has " + std::to_string(columns.size()) + " columns, more than a worksheet holds (" +
             std::to_string(kMaxWorksheetColumns) + ")");
    if (rows + 1 > kMaxWorksheetRows)
        fail("the data has " + std::to_string(rows) + " rows, more than a worksheet holds below its header (" +
             std::to_string(kMaxWorksheetRows - 1) + ")");

    std::error_code ec;
    if (std::filesystem::is_directory(path, ec)) fail("Is a directory");
    std::filesystem::path folder = path.parent_path();
    if (folder.empty()) folder = ".";

    // Reserve a fresh name beside the target so the final rename stays on one file system;
    // the workbook library then writes its archive under that name.
    std::filesystem::path tmp_path;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp_path = folder / ("." + path.filename().string() + ".tmp-" + unique_suffix());
        fd = ::open(tmp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) fail(std::strerror(errno));
    }
    if (fd < 0) fail("cannot create a temporary file");
    ::close(fd);
    TempFile tmp(tmp_path);

    lxw_workbook_options options{};
    options.constant_memory = LXW_TRUE;  // rows go to disk as they are written
    WorkbookCloser book;
    book.wb = workbook_new_opt(tmp.path().c_str(), &options);
    if (!book.wb) fail("cannot start the workbook");
    const std::string sheet(sheet_name);
    lxw_worksheet* ws = workbook_add_worksheet(book.wb, sheet.c_str());
    if (!ws) fail("invalid sheet name \"" + sheet + "\"");

    lxw_format* header = workbook_add_format(book.wb);
    format_set_bold(header);
    format_set_align(header, LXW_ALIGN_CENTER);
    format_set_align(header, LXW_ALIGN_VERTICAL_TOP);
    format_set_border(header, LXW_BORDER_THIN);

    auto check = [&](lxw_error err) {
        if (err != LXW_NO_ERROR) fail(lxw_strerror(err));
    };
    for (std::size_t c = 0; c < columns.size(); ++c)
        check(worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), columns[c].name.c_str(), header));
    for (std::size_t r = 0; r < rows; ++r) {
        const auto row = static_cast<lxw_row_t>(r + 1);
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const auto& values = columns[c].values;
            if (r >= values.size() || std::isnan(values[r])) continue;
            const double v = values[r];
            const auto col = static_cast<lxw_col_t>(c);
            if (std::isinf(v))
                check(worksheet_write_string(ws, row, col, v > 0 ? "inf" : "-inf", nullptr));
            else
                check(worksheet_write_number(ws, row, col, v, nullptr));
        }
    }
    check(book.close());

    // The archive is complete; make it durable before it replaces the target, and keep the
    // permissions of a file being replaced.
    fd = ::open(tmp.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail(std::strerror(errno));
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
    const bool synced = ::fsync(fd) == 0;
    const int sync_err = errno;
    ::close(fd);
    if (!synced) fail(std::strerror(sync_err));
    if (::rename(tmp.path().c_str(), path.c_str()) != 0) fail(std::strerror(errno));
    tmp.release();
}

}  // namespace varelix
