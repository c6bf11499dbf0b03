#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace chat {

namespace attachment {

struct Image {
    std::string name;
    std::string blob;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    bool operator==(const Image&) const = default;
};
struct Video {
    std::string name;
    std::string blob;
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    std::uint64_t size = 0;
    bool operator==(const Video&) const = default;
};
struct File {
    std::string name;
    std::string blob;
    std::uint64_t size = 0;
    bool operator==(const File&) const = default;
};

}

// The one attachment a message may carry. `blob` is a blob reference of the blob store.
struct Attachment {
    using Image = attachment::Image;
    using Video = attachment::Video;
    using File = attachment::File;

    std::variant<Image, Video, File> value;

    // The file name it carries, whatever its kind.
    const std::string& name() const {
        return std::visit([](const auto& a) -> const std::string& { return a.name; }, value);
    }

    bool operator==(const Attachment&) const = default;
};

}
