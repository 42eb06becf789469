#include "waiting_impressions.h"

#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include "impression_file.h"

std::map<int, ImpressionFigures> waiting_impressions(const std::filesystem::path& cache_dir) {
    std::map<int, ImpressionFigures> waiting;
    std::error_code error;
    for (std::filesystem::directory_iterator entry(cache_dir / "ads", error), end; !error && entry != end;
         entry.increment(error)) {
        if (entry->path().extension() != ".imp") continue;
        std::ifstream in(entry->path(), std::ios::binary);
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A file the server's parser refuses, the server refuses too: none of its records will count.
        std::string why;
        const std::optional<server::ImpressionFile> file = server::parse_impression_file(text, &why);
        if (!file) continue;
        for (const server::ImpressionRecord& record : file->upload.records) {
            ImpressionFigures& figures = waiting[record.cell];
            ++figures.total;
            figures.viewable += record.viewable ? 1 : 0;
        }
    }
    return waiting;
}
