// How long filling the grid takes: run with QT_QPA_PLATFORM=offscreen.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QSignalBlocker>

#include "controls/GridEditableView.h"
#include "controls/TwinGridCoupler.h"

namespace {

constexpr int kColumns = 16;

std::unique_ptr<sorv::TGridEditableView> MakeGrid() {
    auto grid = std::make_unique<sorv::TGridEditableView>();
    grid->resize(1000, 700);
    grid->SetMultiSelect(true);
    // Column 0 has no title or key and is never written by Fill, so each fill sets rows × 15
    // cells, the count used for items processed.
    grid->GevColumns().Add(QString(), QString(), 137);
    for (int c = 1; c < kColumns; ++c) grid->GevColumns().Add(QString("列%1").arg(c), QString("f%1").arg(c), 100);
    grid->show();
    // Processing events after show lets the window lay out and paint before any timing starts.
    QApplication::processEvents();
    return grid;
}

// Cell by cell, the way a refresh writes each track's values (change events detached).
void Fill(sorv::TGridEditableView& grid, int rows, int pass) {
    // Both guards last until Fill returns, so no change signal is emitted while the cells are
    // written.
    QSignalBlocker quiet(&grid);
    sorv::TGridEditableView::UpdateScope update(grid);
    grid.SetRowCount(rows);
    for (int r = 0; r < rows; ++r)
        for (int c = 1; c < kColumns; ++c) grid.SetCell(r, c, QString("値 %1-%2-%3").arg(r).arg(c).arg(pass));
}

void BM_FillEmptyGrid(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    auto grid = MakeGrid();
    int pass = 0;
    for (auto _ : state) {
        // Clearing runs with the timer paused, so only the fill and the following event processing
        // are measured.
        state.PauseTiming();
        grid->Clear();
        QApplication::processEvents();
        state.ResumeTiming();
        Fill(*grid, rows, ++pass);
        QApplication::processEvents();  // includes the first paint
    }
    state.SetItemsProcessed(state.iterations() * rows * (kColumns - 1));
}
BENCHMARK(BM_FillEmptyGrid)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_RefillFullGrid(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    auto grid = MakeGrid();
    Fill(*grid, rows, 0);
    // A selection and an open editor are set once before the loop, so each refill is timed against
    // a grid carrying that state.
    grid->SetRowsSelected({1, 2, 3, 500}, true);
    grid->EditCell(2, 3);
    int pass = 0;
    for (auto _ : state) {
        Fill(*grid, rows, ++pass);
        QApplication::processEvents();
    }
    state.SetItemsProcessed(state.iterations() * rows * (kColumns - 1));
}
BENCHMARK(BM_RefillFullGrid)->Arg(10000)->Unit(benchmark::kMillisecond);

// Selecting every other row of 10,000 in the body grid, mirrored into the head grid.
void BM_MirrorScatteredSelection(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    auto body = MakeGrid();
    auto head = MakeGrid();
    Fill(*body, rows, 0);
    Fill(*head, rows, 0);
    // The coupler is made after both grids are filled and lives until the benchmark ends, so only
    // the selection changes are mirrored inside the loop.
    sorv::TwinGridCoupler coupler(head.get(), body.get());
    std::vector<int> every2;
    for (int r = 0; r < rows; r += 2) every2.push_back(r);
    for (auto _ : state) {
        body->clearSelection();
        body->SetRowsSelected(every2, true);
        // Reading the head's count keeps the mirrored selection observed in each iteration.
        benchmark::DoNotOptimize(head->SelectedCount());
    }
}
BENCHMARK(BM_MirrorScatteredSelection)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    // The platform is set to offscreen only when none is given, and before QApplication exists,
    // since that constructor reads it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
