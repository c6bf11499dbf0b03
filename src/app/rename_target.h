#pragma once

#include <string>

namespace chat {

// A channel or category whose name is being edited.
struct RenameTarget {
    enum class Kind { Channel, Category };
    Kind kind = Kind::Channel;
    std::string id;
    bool operator==(const RenameTarget&) const = default;
};

}  // namespace chat
