#pragma once
// The images of a PCA run: the scree plot, the score plot of a pair of components and the
// plot of one loading, each a function of the model that draws into a Figure, and the writer
// that saves them at their sizes (scree 6 x 4 in, scores 5 x 4 in, loading 7 x 4 in; 200 dpi).
#include <cstddef>
#include <filesystem>
#include <memory>

#include "core/analysis/pca.h"

namespace varelix {

class Figure;

namespace pca_plots {

inline constexpr double kDpi = 200.0;

// Explained variance in percent against 1..k (circles, solid line, first cycle colour) and,
// on the right axis, the cumulative percentage (squares, dashed, red).
void draw_scree(Figure* fig, const PcaModel& model);
// Scores of component i (horizontal) against j, from 0; labels "PC{n} ({p}%)" with one decimal.
void draw_score_pair(Figure* fig, const PcaModel& model, std::size_t i, std::size_t j);
// Loading i (from 0) against X, legend "PC{i+1}" at the best place.
void draw_loading(Figure* fig, const PcaModel& model, std::size_t i);

}  // namespace pca_plots

// Saves each image through one reused offscreen Figure. Needs a QApplication.
class PcaImageWriter : public PcaFigureWriter {
public:
    PcaImageWriter();
    ~PcaImageWriter() override;
    void scree(const std::filesystem::path& path, const PcaModel& model) override;
    void score_pair(const std::filesystem::path& path, const PcaModel& model, std::size_t i, std::size_t j) override;
    void loading(const std::filesystem::path& path, const PcaModel& model, std::size_t i) override;

private:
    std::unique_ptr<Figure> fig_;
};

}  // namespace varelix
