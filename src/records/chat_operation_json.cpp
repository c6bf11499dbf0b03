// JSON form of ChatOperation: {"Variant":{fields in declaration order}}.
#include "records/json/record_codec.h"

namespace chat {
namespace {

// Names in ChatOperation::Variant's alternative order; the index of the held alternative selects
// both the key written here and the shape in kShapes.
constexpr std::string_view kVariants[] = {"OpenWorkspace", "OpenChannel", "OpenCategory",
                                          "RevealMessage", "OpenPerson",  "ImportAttachment"};
static_assert(std::size(kVariants) == std::variant_size_v<ChatOperation::Variant>);

}

std::string_view variant_name(const ChatOperation& operation) { return kVariants[operation.value.index()]; }

namespace json {
namespace {

using O = ChatOperation;

constexpr std::string_view kOpenWorkspaceFields[] = {"workspace"};
constexpr std::string_view kOpenChannelFields[] = {"workspace", "channel"};
constexpr std::string_view kOpenCategoryFields[] = {"workspace", "category"};
constexpr std::string_view kRevealMessageFields[] = {"workspace", "channel", "message", "parent"};
constexpr std::string_view kOpenPersonFields[] = {"user"};
constexpr std::string_view kImportAttachmentFields[] = {"channel", "path"};

// One shape per alternative, indexed like kVariants; 1u << 3 sets bit 3, the position of parent in
// kRevealMessageFields.
const StructShape kShapes[] = {
    {"struct variant ChatOperation::OpenWorkspace", kOpenWorkspaceFields},
    {"struct variant ChatOperation::OpenChannel", kOpenChannelFields},
    {"struct variant ChatOperation::OpenCategory", kOpenCategoryFields},
    {"struct variant ChatOperation::RevealMessage", kRevealMessageFields, 1u << 3},  // parent may be missing
    {"struct variant ChatOperation::OpenPerson", kOpenPersonFields},
    {"struct variant ChatOperation::ImportAttachment", kImportAttachmentFields},
};

void put_string(JsonWriter& out, std::string_view name, std::string_view value) {
    out.key(name);
    out.string(value);
}

// Each overload writes keys in the order of its field list.
void write_fields(JsonWriter& out, const O::OpenWorkspace& v) { put_string(out, "workspace", v.workspace); }
void write_fields(JsonWriter& out, const O::OpenChannel& v) {
    put_string(out, "workspace", v.workspace);
    put_string(out, "channel", v.channel);
}
void write_fields(JsonWriter& out, const O::OpenCategory& v) {
    put_string(out, "workspace", v.workspace);
    put_string(out, "category", v.category);
}
void write_fields(JsonWriter& out, const O::RevealMessage& v) {
    put_string(out, "workspace", v.workspace);
    put_string(out, "channel", v.channel);
    put_string(out, "message", v.message);
    out.key("parent");
    write_optional_string(out, v.parent);
}
void write_fields(JsonWriter& out, const O::OpenPerson& v) { put_string(out, "user", v.user); }
void write_fields(JsonWriter& out, const O::ImportAttachment& v) {
    put_string(out, "channel", v.channel);
    put_string(out, "path", v.path);
}

// Where the reader puts each field of a variant, in declaration order; `parent` of
// RevealMessage is the one field that is not a plain string.
struct FieldList {
    // strings[i] points at the string for field position i. Slots past a variant's field count
    // stay null, so OpenWorkspace fills only strings[0].
    std::string* strings[4] = {};
    // Set only for RevealMessage, whose position 3 leaves strings[3] null and sends that value
    // here instead.
    std::optional<std::string>* optional = nullptr;
};

// The pointers lead into the alternative that value holds, so value must keep that alternative for
// as long as the list is used. ImportAttachment is reached last through std::get.
FieldList fields_of(O::Variant& value) {
    if (auto* v = std::get_if<O::OpenWorkspace>(&value)) return {{&v->workspace}};
    if (auto* v = std::get_if<O::OpenChannel>(&value)) return {{&v->workspace, &v->channel}};
    if (auto* v = std::get_if<O::OpenCategory>(&value)) return {{&v->workspace, &v->category}};
    if (auto* v = std::get_if<O::RevealMessage>(&value)) return {{&v->workspace, &v->channel, &v->message}, &v->parent};
    if (auto* v = std::get_if<O::OpenPerson>(&value)) return {{&v->user}};
    auto& v = std::get<O::ImportAttachment>(value);
    return {{&v.channel, &v.path}};
}

// Builds an empty alternative for the position that begin_external_variant returned; default
// covers 5, ImportAttachment.
O::Variant make_variant(std::size_t index) {
    switch (index) {
        case 0: return O::OpenWorkspace{};
        case 1: return O::OpenChannel{};
        case 2: return O::OpenCategory{};
        case 3: return O::RevealMessage{};
        case 4: return O::OpenPerson{};
        default: return O::ImportAttachment{};
    }
}

}

// Same outer-key-then-fields layout as ChatAction, e.g.
// {"OpenChannel":{"workspace":...,"channel":...}}.
void write_record(JsonWriter& out, const ChatOperation& operation) {
    out.begin_object();
    out.key(kVariants[operation.value.index()]);
    out.begin_object();
    std::visit([&out](const auto& variant) { write_fields(out, variant); }, operation.value);
    out.end_object();
    out.end_object();
}

// Order matters here. The outer key gives the index, and the empty alternative must exist before
// fields_of can point into it. StructReader then reads the inner object with that index's shape
// before end_external_variant closes the outer one.
ChatOperation parse_chat_operation(JsonCursor& in) {
    const std::size_t index = in.begin_external_variant(kVariants, "ChatOperation");
    ChatOperation operation{make_variant(index)};
    FieldList fields = fields_of(operation.value);
    StructReader reader(in, kShapes[index]);
    for (int f; (f = reader.next()) >= 0;) {
        // For RevealMessage, position 3 has no string slot, so the value goes through
        // parse_optional_string into parent.
        if (fields.strings[f] != nullptr) {
            *fields.strings[f] = in.take_string();
        } else {
            *fields.optional = parse_optional_string(in);
        }
    }
    in.end_external_variant();
    return operation;
}

}
}
