#include "app/views/row_heights.h"

namespace chat::views {

namespace {

// Far more rows than one channel shows; past it the heights of channels seen long ago go.
constexpr std::size_t kMaxRememberedRows = 400'000;

}  // namespace

std::optional<double> RowHeights::find(const std::string& message, std::size_t signature) const {
    auto found = m_heights.find(message);
    if (found == m_heights.end() || found->second.signature != signature) return std::nullopt;
    return found->second.height;
}

void RowHeights::store(const std::string& message, std::size_t signature, double height) {
    if (m_heights.size() >= kMaxRememberedRows && !m_heights.contains(message)) m_heights.clear();
    m_heights[message] = {signature, height};
}

}  // namespace chat::views
