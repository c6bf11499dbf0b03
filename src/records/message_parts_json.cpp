// JSON form of the small records a message carries: channel kind, attachment, mention,
// resource reference and span.
#include "records/json/record_codec.h"

namespace chat::json {
namespace {

// Position in these tables is the enum value. Writers index them with static_cast<int>, and
// readers cast back the index returned by take_unit_variant. Reordering the tables changes the
// mapping both ways. For example, ChannelKind value 1 is written and read as "Voice".
constexpr std::string_view kChannelKinds[] = {"Text", "Voice"};
constexpr std::string_view kSpanUnits[] = {"Chars", "Bytes"};
// The position here is the alternative's index in Attachment::value, so it must follow the
// variant's order: Image, Video, File.
constexpr std::string_view kAttachmentVariants[] = {"Image", "Video", "File"};

// StructReader::next returns a name's position in its field table. The case numbers in the
// matching parse_ switch follow this order, and so does the order of the writer's members.
constexpr std::string_view kImageFields[] = {"name", "blob", "w", "h"};
constexpr std::string_view kVideoFields[] = {"name", "blob", "w", "h", "size"};
constexpr std::string_view kFileFields[] = {"name", "blob", "size"};
constexpr std::string_view kMentionFields[] = {"user", "start", "len", "is_agent"};
constexpr std::string_view kResourceRefFields[] = {"kind", "id", "label", "span"};
constexpr std::string_view kSpanFields[] = {"start", "end", "unit"};

const StructShape kImageShape{"struct variant Attachment::Image", kImageFields};
const StructShape kVideoShape{"struct variant Attachment::Video", kVideoFields};
const StructShape kFileShape{"struct variant Attachment::File", kFileFields};
const StructShape kMentionShape{"struct Mention", kMentionFields};
// The extra argument sets only bit 3, which is the position of "span" in kResourceRefFields. No
// other shape here passes one.
const StructShape kResourceRefShape{"struct ResourceRef", kResourceRefFields, 1u << 3};
const StructShape kSpanShape{"struct Span", kSpanFields};

// Fields start at their defaults and each member read assigns one. The loop ends when next returns
// a negative value.
Attachment::Image parse_image(JsonCursor& in) {
    Attachment::Image image;
    StructReader fields(in, kImageShape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: image.name = in.take_string(); break;
            case 1: image.blob = in.take_string(); break;
            case 2: image.w = in.take_u32(); break;
            case 3: image.h = in.take_u32(); break;
        }
    }
    return image;
}

Attachment::Video parse_video(JsonCursor& in) {
    Attachment::Video video;
    StructReader fields(in, kVideoShape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: video.name = in.take_string(); break;
            case 1: video.blob = in.take_string(); break;
            case 2: video.w = in.take_u32(); break;
            case 3: video.h = in.take_u32(); break;
            case 4: video.size = in.take_u64(); break;
        }
    }
    return video;
}

Attachment::File parse_file(JsonCursor& in) {
    Attachment::File file;
    StructReader fields(in, kFileShape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: file.name = in.take_string(); break;
            case 1: file.blob = in.take_string(); break;
            case 2: file.size = in.take_u64(); break;
        }
    }
    return file;
}

}

// Written as a bare string, for example "Text".
void write_record(JsonWriter& out, ChannelKind kind) { out.string(kChannelKinds[static_cast<int>(kind)]); }

ChannelKind parse_channel_kind(JsonCursor& in) {
    return static_cast<ChannelKind>(in.take_unit_variant(kChannelKinds, "ChannelKind"));
}

void write_record(JsonWriter& out, SpanUnit unit) { out.string(kSpanUnits[static_cast<int>(unit)]); }

SpanUnit parse_span_unit(JsonCursor& in) {
    return static_cast<SpanUnit>(in.take_unit_variant(kSpanUnits, "SpanUnit"));
}

// Externally tagged as an outer object whose one member is named after the variant and holds an
// object of its fields. For example, a File becomes {"File":{"name":"a","blob":"b","size":3}}.
void write_record(JsonWriter& out, const Attachment& attachment) {
    out.begin_object();
    out.key(kAttachmentVariants[attachment.value.index()]);
    out.begin_object();
    if (const auto* image = std::get_if<Attachment::Image>(&attachment.value)) {
        out.key("name");
        out.string(image->name);
        out.key("blob");
        out.string(image->blob);
        out.key("w");
        // The 32-bit width and height go out through u64, which widens them. On reading, take_u32
        // takes them back.
        out.u64(image->w);
        out.key("h");
        out.u64(image->h);
    } else if (const auto* video = std::get_if<Attachment::Video>(&attachment.value)) {
        out.key("name");
        out.string(video->name);
        out.key("blob");
        out.string(video->blob);
        out.key("w");
        out.u64(video->w);
        out.key("h");
        out.u64(video->h);
        out.key("size");
        out.u64(video->size);
    } else if (const auto* file = std::get_if<Attachment::File>(&attachment.value)) {
        out.key("name");
        out.string(file->name);
        out.key("blob");
        out.string(file->blob);
        out.key("size");
        out.u64(file->size);
    }
    out.end_object();
    out.end_object();
}

Attachment parse_attachment(JsonCursor& in) {
    Attachment attachment;
    // begin_external_variant returns the tag's position in kAttachmentVariants and leaves the
    // cursor on the tag's value. The chosen parser reads that inner object, and
    // end_external_variant then closes the outer one, so the calls must stay in this order.
    switch (in.begin_external_variant(kAttachmentVariants, "Attachment")) {
        case 0: attachment.value = parse_image(in); break;
        case 1: attachment.value = parse_video(in); break;
        case 2: attachment.value = parse_file(in); break;
    }
    in.end_external_variant();
    return attachment;
}

void write_record(JsonWriter& out, const Mention& mention) {
    out.begin_object();
    out.key("user");
    out.string(mention.user);
    out.key("start");
    out.u64(mention.start);
    out.key("len");
    out.u64(mention.len);
    out.key("is_agent");
    out.boolean(mention.is_agent);
    out.end_object();
}

Mention parse_mention(JsonCursor& in) {
    Mention mention;
    StructReader fields(in, kMentionShape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: mention.user = in.take_string(); break;
            case 1: mention.start = in.take_u64(); break;
            case 2: mention.len = in.take_u64(); break;
            case 3: mention.is_agent = in.take_bool(); break;
        }
    }
    return mention;
}

void write_record(JsonWriter& out, const Span& span) {
    out.begin_object();
    out.key("start");
    out.u64(span.start);
    out.key("end");
    out.u64(span.end);
    out.key("unit");
    // The unit goes in as a bare string such as "Chars".
    write_record(out, span.unit);
    out.end_object();
}

Span parse_span(JsonCursor& in) {
    Span span;
    StructReader fields(in, kSpanShape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: span.start = in.take_u64(); break;
            case 1: span.end = in.take_u64(); break;
            case 2: span.unit = parse_span_unit(in); break;
        }
    }
    return span;
}

void write_record(JsonWriter& out, const ResourceRef& reference) {
    out.begin_object();
    out.key("kind");
    out.string(reference.kind);
    out.key("id");
    out.string(reference.id);
    out.key("label");
    out.string(reference.label);
    out.key("span");
    // An absent span is written as null rather than left out, so all four members always appear.
    if (reference.span) {
        write_record(out, *reference.span);
    } else {
        out.null();
    }
    out.end_object();
}

ResourceRef parse_resource_ref(JsonCursor& in) {
    ResourceRef reference;
    StructReader fields(in, kResourceRefShape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: reference.kind = in.take_string(); break;
            case 1: reference.id = in.take_string(); break;
            case 2: reference.label = in.take_string(); break;
            case 3:
                // take_null consumes a null and returns true. Otherwise it returns false and
                // leaves the value for parse_span. A null clears any span that an earlier member
                // set.
                if (in.take_null()) {
                    reference.span.reset();
                } else {
                    reference.span = parse_span(in);
                }
                break;
        }
    }
    return reference;
}

// An absent value is written as null, and parse_optional_string reads that null back as nullopt.
void write_optional_string(JsonWriter& out, const std::optional<std::string>& text) {
    if (text) {
        out.string(*text);
    } else {
        out.null();
    }
}

std::optional<std::string> parse_optional_string(JsonCursor& in) {
    if (in.take_null()) return std::nullopt;
    return in.take_string();
}

}
