#include "run_figures.h"

namespace {

ImpressionFigures of_cell(const std::map<int, ImpressionFigures>& cells, int cell) {
    const auto found = cells.find(cell);
    return found != cells.end() ? found->second : ImpressionFigures{};
}

}  // namespace

int total_of(const std::map<int, ImpressionFigures>& cells, int ImpressionFigures::*member) {
    int total = 0;
    for (const auto& [cell, figures] : cells) total += figures.*member;
    return total;
}

int expected_records(const std::vector<DemoCell>& cells, const CameraPath& path, const RunFigures& run) {
    int records = total_of(run.carried, &ImpressionFigures::total);
    for (size_t i = 0; i < cells.size(); ++i) {
        if (!cells[i].content.empty()) records += path.expected_views(i, path.seconds());
    }
    return records;
}

std::vector<CellOutcome> cell_outcomes(const std::vector<DemoCell>& cells, const CameraPath& path,
                                       const RunFigures& run, bool offline) {
    std::vector<CellOutcome> outcomes;
    for (size_t i = 0; i < cells.size(); ++i) {
        CellOutcome outcome;
        outcome.id = static_cast<int>(i) + 1;
        outcome.name = cells[i].name;
        outcome.content = cells[i].content;
        outcome.earlier = of_cell(run.carried, outcome.id);
        outcome.expected = outcome.earlier;
        if (!outcome.content.empty()) {
            outcome.expected.total += path.expected_views(i, path.seconds());
            outcome.expected.viewable += path.expected_viewable(i, path.seconds());
        }
        if (!offline) {
            const ImpressionFigures was =
                run.before ? of_cell(run.before->cells, outcome.id) : ImpressionFigures{};
            const ImpressionFigures now =
                run.after ? of_cell(run.after->cells, outcome.id) : ImpressionFigures{};
            outcome.stored = ImpressionFigures{now.total - was.total, now.viewable - was.viewable};
        }
        outcomes.push_back(std::move(outcome));
    }
    return outcomes;
}
