#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace chat {

// The variants of ChatOperation.
namespace operation {

struct OpenWorkspace {
    std::string workspace;
    bool operator==(const OpenWorkspace&) const = default;
};
struct OpenChannel {
    std::string workspace;
    std::string channel;
    bool operator==(const OpenChannel&) const = default;
};
struct OpenCategory {
    std::string workspace;
    std::string category;
    bool operator==(const OpenCategory&) const = default;
};
struct RevealMessage {
    std::string workspace;
    std::string channel;
    std::string message;
    std::optional<std::string> parent;  // thread root when the message is a reply
    bool operator==(const RevealMessage&) const = default;
};
struct OpenPerson {
    std::string user;
    bool operator==(const OpenPerson&) const = default;
};
struct ImportAttachment {
    std::string channel;
    std::string path;  // file-system path of the file to attach
    bool operator==(const ImportAttachment&) const = default;
};

}

// A navigation or side effect requested of the views. Only ImportAttachment reaches
// outside the views.
struct ChatOperation {
    using OpenWorkspace = operation::OpenWorkspace;
    using OpenChannel = operation::OpenChannel;
    using OpenCategory = operation::OpenCategory;
    using RevealMessage = operation::RevealMessage;
    using OpenPerson = operation::OpenPerson;
    using ImportAttachment = operation::ImportAttachment;

    using Variant =
        std::variant<OpenWorkspace, OpenChannel, OpenCategory, RevealMessage, OpenPerson, ImportAttachment>;

    Variant value;

    bool operator==(const ChatOperation&) const = default;
};

// The variant's name as written in JSON, e.g. "OpenChannel".
std::string_view variant_name(const ChatOperation& operation);

}
