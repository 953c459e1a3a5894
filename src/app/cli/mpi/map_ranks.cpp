// The MPI side of the map commands: who reads, what travels, who writes. Only the main thread
// calls MPI; the worker pools of the ranks never do.
#include "app/cli/mpi/map_ranks.h"

#include <mpi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "core/base/error.h"
#include "core/data/table_blocks.h"
#include "core/io/loading.h"
#include "core/processing/map_fit_quality.h"

namespace varelix::cli::mpi {

namespace {

constexpr int kTagLayout = 1, kTagRows = 2, kTagResult = 3, kTagShare = 4;
// Rows rank 0 reads and hands out at a time: about 32 MB of cells, at least one row.
constexpr std::size_t kChunkCells = std::size_t{4} << 20;
// MPI counts are ints: larger messages go in pieces of this many bytes.
constexpr std::size_t kPieceBytes = std::size_t{1} << 30;

class Session {
public:
    // A program that has started MPI itself (the rank benchmark) also ends it.
    Session() {
        int started = 0;
        MPI_Initialized(&started);
        if (!started) {
            int provided = 0;
            MPI_Init_thread(nullptr, nullptr, MPI_THREAD_FUNNELED, &provided);
            owned_ = true;
        }
        MPI_Comm_rank(MPI_COMM_WORLD, &rank_);
        MPI_Comm_size(MPI_COMM_WORLD, &size_);
    }
    ~Session() {
        if (owned_) MPI_Finalize();
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    int rank() const { return rank_; }
    int size() const { return size_; }
    bool first() const { return rank_ == 0; }

private:
    int rank_ = 0, size_ = 1;
    bool owned_ = false;
};

// Waits for a message without spinning: a blocking receive keeps its core busy, which on a
// shared node takes it from the worker threads of the ranks still fitting (and rank 0 may be
// reading a large export for minutes while the others wait). The pause stays short, since rank
// 0 waits for each rank to take its rows.
void wait_for(int from, int tag) {
    auto pause = std::chrono::microseconds(20);
    while (true) {
        int ready = 0;
        MPI_Iprobe(from, tag, MPI_COMM_WORLD, &ready, MPI_STATUS_IGNORE);
        if (ready) return;
        std::this_thread::sleep_for(pause);
        pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::microseconds(250));
    }
}

void send_bytes(const void* data, std::size_t n, int to, int tag) {
    std::uint64_t len = n;
    MPI_Send(&len, 1, MPI_UINT64_T, to, tag, MPI_COMM_WORLD);
    const char* p = static_cast<const char*>(data);
    for (std::size_t done = 0; done < n; done += kPieceBytes)
        MPI_Send(p + done, static_cast<int>(std::min(kPieceBytes, n - done)), MPI_BYTE, to, tag, MPI_COMM_WORLD);
}
void send_bytes(const std::string& s, int to, int tag) { send_bytes(s.data(), s.size(), to, tag); }

std::string recv_bytes(int from, int tag) {
    std::uint64_t len = 0;
    wait_for(from, tag);
    MPI_Recv(&len, 1, MPI_UINT64_T, from, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    std::string s(static_cast<std::size_t>(len), '\0');
    for (std::size_t done = 0; done < s.size(); done += kPieceBytes)
        MPI_Recv(s.data() + done, static_cast<int>(std::min(kPieceBytes, s.size() - done)), MPI_BYTE, from, tag,
                 MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return s;
}

// Little bytes for the layout and series messages (host order: one job, one kind of machine).
void put_u64(std::string& out, std::uint64_t v) { out.append(reinterpret_cast<const char*>(&v), sizeof v); }
void put_doubles(std::string& out, const double* v, std::size_t n) {
    put_u64(out, n);
    if (n > 0) out.append(reinterpret_cast<const char*>(v), n * sizeof(double));
}
void put_text(std::string& out, const std::string& s) {
    put_u64(out, s.size());
    out.append(s);
}
class Bytes {
public:
    explicit Bytes(const std::string& s) : s_(s) {}
    std::uint64_t u64() {
        std::uint64_t v = 0;
        std::memcpy(&v, take(sizeof v), sizeof v);
        return v;
    }
    std::vector<double> doubles() {
        std::vector<double> v(static_cast<std::size_t>(u64()));
        const char* p = take(v.size() * sizeof(double));
        if (!v.empty()) std::memcpy(v.data(), p, v.size() * sizeof(double));
        return v;
    }
    std::string text() {
        const std::size_t n = static_cast<std::size_t>(u64());
        return std::string(take(n), n);
    }

private:
    const char* take(std::size_t n) {
        if (n > s_.size() - pos_) throw Error("A message from rank 0 ended too early");
        const char* p = s_.data() + pos_;
        pos_ += n;
        return p;
    }
    const std::string& s_;
    std::size_t pos_ = 0;
};

// "" when `f` ran, else its message.
std::string attempt(const std::function<void()>& f) {
    if (!f) return {};
    try {
        f();
        return {};
    } catch (const std::exception& e) {
        const std::string what = e.what();
        return what.empty() ? "an error without a message" : what;
    } catch (...) {
        return "an unknown error";
    }
}

// Every rank's text, on rank 0 (empty elsewhere).
std::vector<std::string> gather_texts(const Session& s, const std::string& mine) {
    std::vector<std::string> all;
    if (!s.first()) {
        send_bytes(mine, 0, kTagResult);
        return all;
    }
    all.push_back(mine);
    for (int r = 1; r < s.size(); ++r) all.push_back(recv_bytes(r, kTagResult));
    return all;
}

// Rank 0's value, for every rank.
int share_from_first(const Session& s, int value) {
    if (s.first()) {
        for (int r = 1; r < s.size(); ++r) MPI_Send(&value, 1, MPI_INT, r, kTagShare, MPI_COMM_WORLD);
        return value;
    }
    wait_for(0, kTagShare);
    MPI_Recv(&value, 1, MPI_INT, 0, kTagShare, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
    return value;
}

// Block k of `parts` over n items: as equal as whole items allow, the larger ones last.
struct Block {
    std::size_t first = 0, count = 0;
};
Block block_of(std::size_t k, std::size_t n, std::size_t parts) {
    const std::size_t a = n * k / parts, b = n * (k + 1) / parts;
    return Block{a, b - a};
}

// The words of the failure lines: "block 3 of 4 (pixels 14 to 19 of 25)".
struct Layout {
    bool known = false;  // rank 0 has read the map's shape
    std::size_t items = 0;
    const char* unit = "pixels";

    std::string describe(int rank, int ranks) const {
        if (!known) return "rank " + std::to_string(rank);
        const Block b = block_of(static_cast<std::size_t>(rank), items, static_cast<std::size_t>(ranks));
        std::string s = "block " + std::to_string(rank + 1) + " of " + std::to_string(ranks) + " (";
        if (b.count == 0) return s + "no " + unit + ")";
        return s + unit + " " + std::to_string(b.first + 1) + " to " + std::to_string(b.first + b.count) + " of " +
               std::to_string(items) + ")";
    }
};

// Rank 0: each failure on a line, naming the rank and its block. A failure that every rank
// shares (a model file that no rank can read), or rank 0's failure to read the map, is printed
// once as a one-process run prints it.
void print_failures(const std::vector<std::string>& errors, const Layout& layout) {
    const int ranks = static_cast<int>(errors.size());
    bool shared = !errors[0].empty();
    for (const std::string& e : errors) shared = shared && e == errors[0];
    const bool plain_first = shared || !layout.known;
    if (plain_first) std::cerr << errors[0] << "\n";
    for (int r = plain_first ? 1 : 0; r < ranks; ++r) {
        if (errors[r].empty() || (plain_first && errors[r] == errors[0])) continue;
        std::cerr << layout.describe(r, ranks) << " failed on rank " << r << ": " << errors[r] << "\n";
    }
}

// Every rank's preparation and rank 0's reading succeeded? Rank 0 prints what did not.
bool all_ready(const Session& s, const std::string& mine, const Layout& layout) {
    const std::vector<std::string> errors = gather_texts(s, mine);
    bool ok = true;
    for (const std::string& e : errors) ok = ok && e.empty();
    if (s.first() && !ok) print_failures(errors, layout);
    return share_from_first(s, ok ? 1 : 0) != 0;
}

// Each rank's table (or why it has none) to rank 0, joined in rank order, written there.
int gather_and_write(const Session& s, const std::string& error, const Table& mine, const BlockJob& job,
                     const Layout& layout) {
    // One message a rank: a flag byte, then the packed table or the error text.
    std::string msg = error.empty() ? "1" + pack_table(mine) : "0" + error;
    if (!s.first()) {
        send_bytes(msg, 0, kTagResult);
        return share_from_first(s, 0);
    }
    std::vector<std::string> errors(static_cast<std::size_t>(s.size()));
    Table joined;
    bool failed = false;
    for (int r = 0; r < s.size(); ++r) {
        if (r > 0) msg = recv_bytes(r, kTagResult);
        if (msg.empty() || msg[0] != '1') {
            errors[r] = msg.empty() ? "no answer" : msg.substr(1);
            failed = true;
        } else if (!failed) {
            errors[r] = attempt([&] { append_rows(joined, unpack_table(std::string_view(msg).substr(1))); });
            failed = !errors[r].empty();
        }
        msg.clear();
        msg.shrink_to_fit();
    }
    if (failed) {
        print_failures(errors, layout);
        return share_from_first(s, 1);
    }
    const std::string written = attempt([&] { job.write(joined); });
    if (!written.empty()) {
        std::cerr << written << "\n";
        return share_from_first(s, 1);
    }
    if (job.count_unit && (s.size() > 1 || !job.count_only_on_ranks)) {
        std::cout << "fitted " << converged_rows(joined) << " of " << layout.items << " " << job.count_unit;
        if (s.size() > 1) std::cout << " on " << s.size() << " ranks";
        std::cout << std::endl;
    }
    return share_from_first(s, std::cout ? 0 : 1);
}

// A rank's block of pixels as the rows arrive: pixel-major at a stride of the row bound, as the
// reader lays a map out, closed up when the last row is in.
class BlockBuilder {
public:
    BlockBuilder(std::vector<std::string> names, std::uint64_t row_bound)
        : names_(std::move(names)), stride_(static_cast<std::size_t>(row_bound)) {
        if (!names_.empty() && row_bound > SIZE_MAX / names_.size())
            throw Error("The block of " + std::to_string(names_.size()) + " pixels is too large to hold in memory");
        axis_.reserve(stride_);
        values_.resize(names_.size() * stride_);
    }

    // n rows: their axis values, then their cells row-major.
    void add(const double* axis, const double* cells, std::size_t n) {
        if (rows_ + n > stride_) throw Error("More rows arrived than the map can hold");
        const std::size_t w = names_.size();
        for (std::size_t p = 0; p < w; ++p) {
            double* dst = values_.data() + p * stride_ + rows_;
            for (std::size_t i = 0; i < n; ++i) dst[i] = cells[i * w + p];
        }
        axis_.insert(axis_.end(), axis, axis + n);
        rows_ += n;
    }

    MapTable finish() {
        if (rows_ != stride_) {
            for (std::size_t p = 1; p < names_.size(); ++p)
                std::memmove(values_.data() + p * rows_, values_.data() + p * stride_, rows_ * sizeof(double));
            values_.resize(rows_ * names_.size());
        }
        return MapTable(std::move(axis_), std::move(names_), std::move(values_));
    }

private:
    std::vector<std::string> names_;
    std::size_t stride_ = 0, rows_ = 0;
    std::vector<double> axis_, values_;
};

// Rank 0's map: the WITec stream, or a map read whole (without `read`).
struct RowSource {
    std::vector<std::string> names;
    std::uint64_t row_bound = 0;
    std::function<std::size_t(std::size_t max_rows, std::vector<double>& axis, std::vector<double>& cells)> read;
    std::function<void()> after;  // the reader's summary, once every row is read
};

}  // namespace

bool launched_by_mpi() {
    for (const char* v : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"})
        if (std::getenv(v)) return true;
    return false;
}

std::string ranks_help(const std::string& commands) {
    return "\n"
           "On a cluster: started by mpirun, mpiexec or srun, " + commands + " run on every rank of\n"
           "the job. Rank 0 reads the input, hands each rank one block of it and writes the same\n"
           "table one process writes; a fit uses --threads N workers on each rank. Only rank 0\n"
           "prints; with R > 1 ranks a fit's last line reads \"fitted K of N ... on R ranks\". A\n"
           "rank that fails is named with its block, and nothing is written.\n";
}

bool first_rank() {
    if (!launched_by_mpi()) return true;
    for (const char* v : {"OMPI_COMM_WORLD_RANK", "PMIX_RANK", "PMI_RANK"})
        if (const char* rank = std::getenv(v)) return std::string_view(rank) == "0";
    return true;
}

void quiet_unless_first_rank() {
    if (first_rank()) return;
    std::cout.rdbuf(nullptr);
    std::cerr.rdbuf(nullptr);
}

int run_map_job(const MapJob& job) {
    Session s;
    const std::size_t ranks = static_cast<std::size_t>(s.size());
    Layout layout;
    layout.unit = "pixels";

    // Rank 0 opens the map and finds its pixels: the columns with coordinates.
    RowSource source;
    std::unique_ptr<WitecStream> stream;
    MapTable whole;
    std::vector<std::size_t> pixels;
    std::string error;
    if (s.first()) {
        error = attempt([&] {
            if (job.witec) {
                stream = std::make_unique<WitecStream>(*job.witec, std::cerr);
                source.names = stream->names();
                source.row_bound = stream->row_bound();
                source.read = [&](std::size_t max, std::vector<double>& axis, std::vector<double>& cells) {
                    return stream->read_rows(max, axis, cells);
                };
                source.after = [&] { std::cerr << stream->description() << "\n"; };
            } else {
                whole = job.read_map();
                source.names = whole.names();
                source.row_bound = whole.rows();
            }
            for (std::size_t c = 0; c < source.names.size(); ++c)
                if (pixel_coordinates(source.names[c])) pixels.push_back(c);
            layout.known = true;
            layout.items = pixels.size();
        });
    }
    if (error.empty()) error = attempt(job.prepare);
    if (!all_ready(s, error, layout)) return share_from_first(s, 1);

    // Each rank learns its pixels' names and how many rows may come.
    std::vector<std::vector<std::size_t>> columns(ranks);  // rank 0: each rank's source columns
    std::vector<std::string> my_names;
    std::uint64_t row_bound = 0;
    bool streamed = true;
    if (s.first()) {
        streamed = static_cast<bool>(source.read);
        for (std::size_t r = 0; r < ranks; ++r) {
            const Block b = block_of(r, pixels.size(), ranks);
            columns[r].assign(pixels.begin() + static_cast<std::ptrdiff_t>(b.first),
                              pixels.begin() + static_cast<std::ptrdiff_t>(b.first + b.count));
            std::string msg;
            put_u64(msg, source.read ? 0 : 1);
            put_u64(msg, source.row_bound);
            put_u64(msg, columns[r].size());
            for (std::size_t c : columns[r]) put_text(msg, source.names[c]);
            if (r == 0) {
                for (std::size_t c : columns[0]) my_names.push_back(source.names[c]);
                row_bound = source.row_bound;
            } else {
                send_bytes(msg, static_cast<int>(r), kTagLayout);
            }
        }
    } else {
        const std::string msg = recv_bytes(0, kTagLayout);
        Bytes in(msg);
        streamed = in.u64() == 0;
        row_bound = in.u64();
        my_names.resize(static_cast<std::size_t>(in.u64()));
        for (std::string& n : my_names) n = in.text();
    }

    std::string my_error;
    std::optional<MapTable> block;
    if (!streamed) {
        // A map held whole goes out as the axis and each rank's pixel-major span of columns,
        // sent to every rank at once and straight from the map where the block's columns are
        // one run (the common case), so the ranks copy their parts in parallel.
        if (s.first()) {
            const std::size_t rows = whole.rows();
            std::vector<std::vector<double>> gathered(ranks);
            std::vector<MPI_Request> requests;
            std::vector<std::uint64_t> lengths(ranks);
            auto isend = [&](const void* data, std::size_t n, int to) {
                const char* p = static_cast<const char*>(data);
                for (std::size_t done = 0; done < n; done += kPieceBytes) {
                    requests.emplace_back();
                    MPI_Isend(p + done, static_cast<int>(std::min(kPieceBytes, n - done)), MPI_BYTE, to, kTagRows,
                              MPI_COMM_WORLD, &requests.back());
                }
            };
            for (std::size_t r = 1; r < ranks; ++r) {
                const std::vector<std::size_t>& cols = columns[r];
                const bool run = cols.empty() || cols.back() - cols.front() + 1 == cols.size();
                const double* cells = nullptr;
                if (run) {
                    cells = cols.empty() ? nullptr : whole.pixel(cols.front()).data();
                } else {
                    for (std::size_t c : cols) gathered[r].insert(gathered[r].end(), whole.pixel(c).begin(), whole.pixel(c).end());
                    cells = gathered[r].data();
                }
                lengths[r] = cols.size() * rows * sizeof(double);
                MPI_Send(&lengths[r], 1, MPI_UINT64_T, static_cast<int>(r), kTagRows, MPI_COMM_WORLD);
                isend(whole.axis().data(), rows * sizeof(double), static_cast<int>(r));
                if (lengths[r] > 0) isend(cells, static_cast<std::size_t>(lengths[r]), static_cast<int>(r));
            }
            std::vector<double> mine;
            for (std::size_t c : columns[0]) mine.insert(mine.end(), whole.pixel(c).begin(), whole.pixel(c).end());
            std::vector<double> axis(whole.axis().begin(), whole.axis().end());
            MPI_Waitall(static_cast<int>(requests.size()), requests.data(), MPI_STATUSES_IGNORE);
            whole = MapTable();
            block.emplace(std::move(axis), std::move(my_names), std::move(mine));
        } else {
            const std::size_t rows = static_cast<std::size_t>(row_bound), w = my_names.size();
            std::uint64_t length = 0;
            wait_for(0, kTagRows);
            MPI_Recv(&length, 1, MPI_UINT64_T, 0, kTagRows, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            std::vector<double> axis(rows), cells(static_cast<std::size_t>(length / sizeof(double)));
            auto receive = [&](void* data, std::size_t n) {
                char* p = static_cast<char*>(data);
                for (std::size_t done = 0; done < n; done += kPieceBytes)
                    MPI_Recv(p + done, static_cast<int>(std::min(kPieceBytes, n - done)), MPI_BYTE, 0, kTagRows,
                             MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            };
            receive(axis.data(), rows * sizeof(double));
            receive(cells.data(), cells.size() * sizeof(double));
            if (cells.size() == w * rows) block.emplace(std::move(axis), std::move(my_names), std::move(cells));
            else my_error = "The block from rank 0 has the wrong size";
        }
    } else {
        // A rank that cannot hold its block still takes its rows, so that the others go on, and
        // reports why at the end.
        std::unique_ptr<BlockBuilder> builder;
        my_error = attempt([&] { builder = std::make_unique<BlockBuilder>(my_names, row_bound); });
        auto take_rows = [&](const double* axis, const double* cells, std::size_t n) {
            if (builder && my_error.empty()) my_error = attempt([&] { builder->add(axis, cells, n); });
        };

        // The rows, a chunk at a time: a count (0 the end, -1 the reading failed), then the
        // chunk's axis values followed by the rank's cells.
        bool read_ok = true;
        if (s.first()) {
            const std::size_t npix = source.names.size();
            const std::size_t chunk = std::max<std::size_t>(1, kChunkCells / std::max<std::size_t>(npix, 1));
            std::vector<double> axis, cells, out;
            std::string read_error;
            while (true) {
                axis.clear();
                cells.clear();
                std::int64_t n = 0;
                read_error = attempt([&] { n = static_cast<std::int64_t>(source.read(chunk, axis, cells)); });
                if (!read_error.empty()) n = -1;
                for (std::size_t r = 0; r < ranks; ++r) {
                    if (n > 0) {
                        const std::size_t rows = static_cast<std::size_t>(n), w = columns[r].size();
                        out.assign(axis.begin(), axis.end());
                        out.resize(rows + rows * w);
                        for (std::size_t i = 0; i < rows; ++i)
                            for (std::size_t j = 0; j < w; ++j) out[rows + i * w + j] = cells[i * npix + columns[r][j]];
                        if (r == 0) {
                            take_rows(out.data(), out.data() + rows, rows);
                            continue;
                        }
                        MPI_Send(&n, 1, MPI_INT64_T, static_cast<int>(r), kTagRows, MPI_COMM_WORLD);
                        send_bytes(out.data(), out.size() * sizeof(double), static_cast<int>(r), kTagRows);
                    } else if (r > 0) {
                        MPI_Send(&n, 1, MPI_INT64_T, static_cast<int>(r), kTagRows, MPI_COMM_WORLD);
                    }
                }
                if (n <= 0) break;
            }
            if (!read_error.empty()) {
                std::cerr << read_error << "\n";
                read_ok = false;
            } else if (source.after) {
                source.after();
            }
        } else {
            while (true) {
                std::int64_t n = 0;
                wait_for(0, kTagRows);
                MPI_Recv(&n, 1, MPI_INT64_T, 0, kTagRows, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
                if (n <= 0) {
                    read_ok = n == 0;
                    break;
                }
                const std::string chunk = recv_bytes(0, kTagRows);
                const double* d = reinterpret_cast<const double*>(chunk.data());
                const std::size_t rows = static_cast<std::size_t>(n);
                if (chunk.size() != (rows + rows * my_names.size()) * sizeof(double)) {
                    if (my_error.empty()) my_error = "A block of rows from rank 0 has the wrong size";
                    continue;
                }
                take_rows(d, d + rows, rows);
            }
        }
        // Every rank knows when the reading failed; rank 0 has said why.
        if (!read_ok) return share_from_first(s, 1);
        if (my_error.empty()) my_error = attempt([&] { block.emplace(builder->finish()); });
    }

    Table table;
    if (my_error.empty()) my_error = attempt([&] { table = job.tabulate(*block); });
    return gather_and_write(s, my_error, table, job, layout);
}

int run_series_job(const SeriesJob& job) {
    Session s;
    const std::size_t ranks = static_cast<std::size_t>(s.size());
    Layout layout;
    layout.unit = "spectra";

    SeriesTable series;
    std::string error;
    if (s.first()) {
        error = attempt([&] {
            series = job.read_series();
            layout.known = true;
            layout.items = series.rows();
        });
    }
    if (error.empty()) error = attempt(job.prepare);
    if (!all_ready(s, error, layout)) return share_from_first(s, 1);

    // Each rank its rows: the key's name, the shifts, its keys and its rows of intensities.
    SeriesTable mine;
    if (s.first()) {
        for (std::size_t r = ranks; r-- > 0;) {
            const Block b = block_of(r, series.rows(), ranks);
            const std::size_t cols = series.cols();
            if (r == 0) {
                series.keys.resize(b.count);
                series.values.resize(b.count * cols);
                mine = std::move(series);
                break;
            }
            std::string msg;
            put_text(msg, series.key_name);
            put_doubles(msg, series.shifts.data(), cols);
            put_doubles(msg, series.keys.data() + b.first, b.count);
            put_doubles(msg, series.values.data() + b.first * cols, b.count * cols);
            send_bytes(msg, static_cast<int>(r), kTagLayout);
        }
    } else {
        std::string msg = recv_bytes(0, kTagLayout);
        Bytes in(msg);
        mine.key_name = in.text();
        mine.shifts = in.doubles();
        mine.keys = in.doubles();
        mine.values = in.doubles();
    }

    Table table;
    const std::string my_error = attempt([&] { table = job.tabulate(mine); });
    return gather_and_write(s, my_error, table, job, layout);
}

}  // namespace varelix::cli::mpi
