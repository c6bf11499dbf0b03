// JSON form of the call snapshot and its two records of four flags.
#include "records/json/record_codec.h"

namespace chat::json {
namespace {

constexpr std::string_view kContinuationFields[] = {"workspace_id", "channel_id", "media", "controls"};
// These names are also the keys write_flags emits, so one list serves both directions.
constexpr std::string_view kMediaFields[] = {"microphone", "camera", "screen_share", "share_audio"};
constexpr std::string_view kControlFields[] = {"microphone_muted", "camera_muted", "screen_share_paused",
                                               "share_audio_muted"};

// 1u << 2 sets bit 2, the position of media in kContinuationFields, so a snapshot without media
// parses with all four media flags false. The other three keys carry no optional bit.
const StructShape kContinuationShape{"struct ChatCallContinuation", kContinuationFields, 1u << 2};  // media may be missing
const StructShape kMediaShape{"struct RealtimeMediaFacets", kMediaFields};
const StructShape kControlShape{"struct RealtimeControlIntent", kControlFields};

// names[i] is written with *flags[i], so callers must list member pointers in the same order as
// the names. For example, position 2 of kMediaFields, screen_share, pairs with
// &media.screen_share.
void write_flags(JsonWriter& out, NameList names, const bool* const* flags) {
    out.begin_object();
    for (std::size_t i = 0; i < names.size(); ++i) {
        out.key(names[i]);
        out.boolean(*flags[i]);
    }
    out.end_object();
}

void parse_flags(JsonCursor& in, const StructShape& shape, bool* const* flags) {
    StructReader fields(in, shape);
    // f indexes the flag array directly, so the array and the shape's field list must agree
    // position by position.
    for (int f; (f = fields.next()) >= 0;) *flags[f] = in.take_bool();
}

}

void write_record(JsonWriter& out, const RealtimeMediaFacets& media) {
    const bool* flags[] = {&media.microphone, &media.camera, &media.screen_share, &media.share_audio};
    write_flags(out, kMediaFields, flags);
}

RealtimeMediaFacets parse_realtime_media_facets(JsonCursor& in) {
    RealtimeMediaFacets media;
    bool* flags[] = {&media.microphone, &media.camera, &media.screen_share, &media.share_audio};
    parse_flags(in, kMediaShape, flags);
    return media;
}

void write_record(JsonWriter& out, const RealtimeControlIntent& controls) {
    const bool* flags[] = {&controls.microphone_muted, &controls.camera_muted, &controls.screen_share_paused,
                           &controls.share_audio_muted};
    write_flags(out, kControlFields, flags);
}

RealtimeControlIntent parse_realtime_control_intent(JsonCursor& in) {
    RealtimeControlIntent controls;
    bool* flags[] = {&controls.microphone_muted, &controls.camera_muted, &controls.screen_share_paused,
                     &controls.share_audio_muted};
    parse_flags(in, kControlShape, flags);
    return controls;
}

// Writes media even though the reader accepts it missing, so the output always has all four keys.
void write_record(JsonWriter& out, const ChatCallContinuation& continuation) {
    out.begin_object();
    out.key("workspace_id");
    out.string(continuation.workspace_id);
    out.key("channel_id");
    out.string(continuation.channel_id);
    out.key("media");
    write_record(out, continuation.media);
    out.key("controls");
    write_record(out, continuation.controls);
    out.end_object();
}

// Starts from a default snapshot, which is what a missing media leaves in place; the nested
// records parse through their own shapes.
ChatCallContinuation parse_chat_call_continuation(JsonCursor& in) {
    ChatCallContinuation continuation;
    StructReader fields(in, kContinuationShape);
    for (int f; (f = fields.next()) >= 0;) {
        switch (f) {
            case 0: continuation.workspace_id = in.take_string(); break;
            case 1: continuation.channel_id = in.take_string(); break;
            case 2: continuation.media = parse_realtime_media_facets(in); break;
            case 3: continuation.controls = parse_realtime_control_intent(in); break;
        }
    }
    return continuation;
}

}
