#include "waiting_impressions.h"

#include <fstream>
#include <regex>
#include <string>
#include <system_error>

std::map<int, ImpressionFigures> waiting_impressions(const std::filesystem::path& cache_dir) {
    std::map<int, ImpressionFigures> waiting;
    const std::regex record("^id=.*&cell=(-?[0-9]+)&.*&viewable=([01])&.*$");
    std::error_code error;
    for (std::filesystem::directory_iterator entry(cache_dir / "ads", error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() != ".imp") continue;
        std::ifstream in(entry->path());
        std::string line;
        std::smatch match;
        while (std::getline(in, line)) {
            if (!std::regex_match(line, match, record)) continue;
            ImpressionFigures& figures = waiting[std::stoi(match[1].str())];
            ++figures.total;
            figures.viewable += match[2].str() == "1" ? 1 : 0;
        }
    }
    return waiting;
}
