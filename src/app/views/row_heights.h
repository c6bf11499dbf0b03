#pragma once

// Heights of the conversation list's rows, kept between frames: each is measured once per row
// content and width (a row's signature), so painting thousands of rows costs lookups.
//
// While the list is stuck to the bottom only the rows that reach into the view need their
// height: the list is laid out from its bottom edge. The others are measured a batch per frame
// in the frames that follow and count with an estimate until then; `estimated` remembers which
// rows did, so that the first frame that needs every height (scrolled up, a reveal) can correct
// the content height the previous frame remembered to what it would have been measured.

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace chat::views {

class RowHeights {
public:
    struct Estimated {
        std::string message;
        std::size_t signature = 0;
        double estimate = 0;
    };

    std::optional<double> find(const std::string& message, std::size_t signature) const;
    void store(const std::string& message, std::size_t signature, double height);

    // Rows the last frame counted with an estimate, and the content height it remembered.
    std::vector<Estimated> estimated;
    double estimated_content = 0;

private:
    struct Entry {
        std::size_t signature = 0;
        double height = 0;
    };
    std::unordered_map<std::string, Entry> m_heights;
};

}  // namespace chat::views
