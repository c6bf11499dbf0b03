// What the readers accept and the exact message of each failure, as tables of
// (input JSON, expected record or expected error).
#include <gtest/gtest.h>

#include <variant>

#include "record_samples.h"

namespace chat::test {
namespace {

using A = ChatAction;

// One table row: a name, the input text, and either the record the reader must produce or the
// exact error text it must return.
template <typename T>
struct ReadCase {
    std::string name;
    std::string json;
    std::variant<T, std::string> expected;  // the record, or the error text
};

// Runs each row through read; SCOPED_TRACE tags every failure with the row name and its input.
template <typename T>
void check_cases(const std::vector<ReadCase<T>>& cases, ReadResult<T> (*read)(std::string_view)) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + ": " + c.json);
        ReadResult<T> result = read(c.json);
        if (const auto* expected = std::get_if<T>(&c.expected)) {
            // The streamed message is built only when the assertion fails, so result.error() is
            // reached only for a failed read.
            ASSERT_TRUE(result.is_ok()) << result.error();
            EXPECT_EQ(result.value(), *expected);
        } else {
            // Likewise to_json_text(result.value()) runs only when the read wrongly succeeded,
            // showing the record that came out; the error is then compared as a whole string,
            // position included.
            ASSERT_FALSE(result.is_ok()) << to_json_text(result.value());
            EXPECT_EQ(result.error(), std::get<std::string>(c.expected));
        }
    }
}

// The unknown-variant message lists every ChatAction name; since errors are compared whole, this
// string must match the reader's list exactly, in the same order.
const std::string kAllActionNames =
    "`SendMessage`, `EditMessage`, `DeleteMessage`, `AddReaction`, `RemoveReaction`, `PinMessage`, "
    "`CreateChannel`, `CreateCategory`, `RenameCategory`, `DeleteCategory`, `SetCategoryCollapsed`, "
    "`ReorderChannel`, `RenameChannel`, `DeleteChannel`, `ArchiveChannel`, `MarkRead`, `SetAgentWork`, "
    "`JoinCall`, `LeaveCall`, `SetCallState`, `SetScreenShare`, `SetCallTicket`";

// Only the fields a SendMessage must have; rows that leave out or null every optional field expect
// this record.
A::SendMessage minimal_send() { return {.channel = "c", .id = "m", .author = "u", .ts = 7, .text = "hi"}; }

// minimal_send plus an image attachment of width w and height 2, for rows probing the u32 range of
// w.
A::SendMessage with_image(std::uint32_t w) {
    A::SendMessage send = minimal_send();
    send.attachment = Attachment{Attachment::Image{.name = "p.png", .blob = "b", .w = w, .h = 2}};
    return send;
}

// Accepted forms come first. Members may come in any order, and unknown members of any JSON type
// are skipped, even when they nest a known name such as channel. Null for an optional field and an
// empty mentions list both give the minimal record. SendMessage also reads as an array of its nine
// fields in order, with the attachment, mention, reference and span inside it positional too.
// Integers keep their full range: a negative ts, the smallest i64 and the largest u32 are read
// exactly.
TEST(RecordRead, ChatActionCases) {
    // The first missing field in the record's field order is named, at the closing brace of its
    // object. In delete_without_id that brace is column 32: the { at 1, the quoted variant name at
    // 2-16, the colon at 17, the inner { at 18, the channel key at 19-27, its colon at 28, "c" at
    // 29-31. A duplicate is reported at the end of the repeated key, column 45 in
    // delete_with_id_twice, though a repeated unknown member is accepted. Variant names match
    // case-sensitively, and an empty object or one with two keys fails as a map without a single
    // key.
    const std::vector<ReadCase<ChatAction>> cases = {
        // Accepted forms and tolerances.
        {"send_only_required", R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi"}})",
         A{minimal_send()}},
        {"members_in_any_order", R"({"SendMessage":{"text":"hi","ts":7,"author":"u","id":"m","channel":"c"}})",
         A{minimal_send()}},
        {"unknown_members_skipped",
         R"({"SendMessage":{"x":{"channel":[1,{"id":null}]},"channel":"c","id":"m","y":[[],{}],"author":"u",)"
         R"("ts":7,"z":-1.5e300,"text":"hi","w":"str","q":true,"n":null}})",
         A{minimal_send()}},
        {"nulls_read_as_absent",
         R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi","parent":null,)"
         R"("attachment":null,"mentions":[],"reference":null}})",
         A{minimal_send()}},
        {"positional_fields",
         R"({"SendMessage":["c","m","u",7,"hi","root",{"File":["f","b",9]},[["u2",0,3,true]],)"
         R"(["chat.message","m0","earlier",[1,2,"Bytes"]]]})",
         A{A::SendMessage{.channel = "c", .id = "m", .author = "u", .ts = 7, .text = "hi", .parent = "root",
                          .attachment = Attachment{Attachment::File{.name = "f", .blob = "b", .size = 9}},
                          .mentions = {{.user = "u2", .start = 0, .len = 3, .is_agent = true}},
                          .reference = ResourceRef{.kind = "chat.message", .id = "m0", .label = "earlier",
                                                   .span = Span{.start = 1, .end = 2, .unit = SpanUnit::Bytes}}}}},
        {"negative_ts_kept", R"({"EditMessage":{"channel":"c","id":"m","text":"t","ts":-1782477600}})",
         A{A::EditMessage{.channel = "c", .id = "m", .text = "t", .ts = -1782477600}}},
        {"i64_extremes", R"({"MarkRead":{"channel":"c","user":"u","count":-9223372036854775808}})",
         A{A::MarkRead{.channel = "c", .user = "u", .count = kI64Min}}},
        {"u32_max_width", R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi",)"
                          R"("attachment":{"Image":{"name":"p.png","blob":"b","w":4294967295,"h":2}}}})",
         A{with_image(kU32Max)}},
        {"whitespace_and_escapes", "{ \"DeleteMessage\" :\n\t{ \"channel\" : \"\\u00e9\\n\\\"\" , \"id\" : \"\\ud83d\\ude00\" } }",
         A{A::DeleteMessage{.channel = "\xC3\xA9\n\"", .id = "\xF0\x9F\x98\x80"}}},
        {"voice_channel", R"({"CreateChannel":{"workspace":"w","category":"k","id":"c","name":"n","kind":"Voice"}})",
         A{A::CreateChannel{.workspace = "w", .category = "k", .id = "c", .name = "n", .kind = ChannelKind::Voice}}},
        {"agent_work_without_say", R"({"SetAgentWork":{"channel":"c","msg":"m","work":{"since":3,"state":{"state":"taken"}}}})",
         A{A::SetAgentWork{.channel = "c", .msg = "m", .work = {.state = {AgentWorkState::Taken{}}, .since = 3}}}},

        // Missing and duplicate fields; the position of a missing field is the end of its object.
        {"delete_without_id", R"({"DeleteMessage":{"channel":"c"}})", "missing field `id` at line 1 column 32"},
        {"first_missing_in_declaration_order", R"({"SendMessage":{"text":"t"}})",
         "missing field `channel` at line 1 column 27"},
        {"delete_with_id_twice", R"({"DeleteMessage":{"id":"a","channel":"c","id":"b"}})",
         "duplicate field `id` at line 1 column 45"},
        {"missing_field_on_a_later_line", "{\n  \"DeleteMessage\": {\n    \"channel\": \"c\"\n  }\n}",
         "missing field `id` at line 4 column 3"},
        {"image_without_w", R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi",)"
                            R"("attachment":{"Image":{"name":"p.png","blob":"b","h":2}}}})",
         "missing field `w` at line 1 column 126"},
        {"unknown_member_twice_is_fine", R"({"DeleteCategory":{"x":1,"x":2,"id":"k"}})",
         A{A::DeleteCategory{.id = "k"}}},

        // Variant names.
        {"misspelt_variant", R"({"Sendmessage":{}})",
         "unknown variant `Sendmessage`, expected one of " + kAllActionNames + " at line 1 column 14"},
        {"channel_kind_lower_case",
         R"({"CreateChannel":{"workspace":"w","category":"k","id":"c","name":"n","kind":"text"}})",
         "unknown variant `text`, expected `Text` or `Voice` at line 1 column 82"},
        {"channel_kind_as_object",
         R"({"CreateChannel":{"workspace":"w","category":"k","id":"c","name":"n","kind":{"Text":null}}})",
         "invalid type: map, expected enum ChannelKind at line 1 column 77"},
        {"attachment_variant", R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi","attachment":{"Gif":{}}}})",
         "unknown variant `Gif`, expected one of `Image`, `Video`, `File` at line 1 column 90"},
        {"variant_as_bare_string", R"("DeleteMessage")",
         "invalid type: unit variant, expected struct variant ChatAction::DeleteMessage at line 1 column 15"},
        {"two_variants_in_one_object", R"({"DeleteChannel":{"id":"a"},"DeleteCategory":{"id":"b"}})",
         "invalid value: map, expected map with a single key at line 1 column 44"},
        {"empty_object", "{}", "invalid value: map, expected map with a single key at line 1 column 2"},
        {"not_an_object", "42", "invalid type: integer `42`, expected enum ChatAction at line 1 column 2"},

        // Types and ranges.
        {"string_for_bool", R"({"PinMessage":{"channel":"c","msg":"m","pinned":"yes"}})",
         "invalid type: string \"yes\", expected a boolean at line 1 column 53"},
        {"string_for_u32", R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi",)"
                           R"("attachment":{"Image":{"name":"p","blob":"b","w":"x","h":2}}}})",
         "invalid type: string \"x\", expected u32 at line 1 column 123"},
        {"negative_w", R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi",)"
                       R"("attachment":{"Image":{"name":"p","blob":"b","w":-1,"h":2}}}})",
         "invalid value: integer `-1`, expected u32 at line 1 column 122"},
        {"w_past_u32", R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi",)"
                       R"("attachment":{"Image":{"name":"p","blob":"b","w":4294967296,"h":2}}}})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 130"},
        {"negative_size", R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi",)"
                          R"("attachment":{"File":{"name":"p","blob":"b","size":-5}}}})",
         "invalid value: integer `-5`, expected u64 at line 1 column 124"},
        {"size_past_u64", R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi",)"
                          R"("attachment":{"File":{"name":"p","blob":"b","size":18446744073709551616}}}})",
         "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 142"},
        {"ts_past_i64", R"({"EditMessage":{"channel":"c","id":"m","text":"t","ts":9223372036854775808}})",
         "invalid value: integer `9223372036854775808`, expected i64 at line 1 column 74"},
        {"float_for_integer", R"({"MarkRead":{"channel":"c","user":"u","count":1.5}})",
         "invalid type: floating point `1.5`, expected i64 at line 1 column 49"},
        {"float_without_fraction", R"({"MarkRead":{"channel":"c","user":"u","count":2e3}})",
         "invalid type: floating point `2e3`, expected i64 at line 1 column 49"},
        {"null_for_required_string", R"({"DeleteMessage":{"channel":null,"id":"m"}})",
         "invalid type: null, expected a string at line 1 column 32"},
        {"null_mentions", R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi","mentions":null}})",
         "invalid type: null, expected a sequence at line 1 column 86"},
        {"object_for_string", R"({"DeleteMessage":{"channel":{"a":1},"id":"m"}})",
         "invalid type: map, expected a string at line 1 column 29"},
        {"mention_as_string", R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi","mentions":["@u"]}})",
         "invalid type: string \"@u\", expected struct Mention at line 1 column 87"},
        {"fields_as_number", R"({"DeleteMessage":1})",
         "invalid type: integer `1`, expected struct variant ChatAction::DeleteMessage at line 1 column 18"},
        {"quoted_string_in_message", R"({"DeleteMessage":{"channel":"a\"b\\c\n","id":true}})",
         "invalid type: boolean `true`, expected a string at line 1 column 49"},

        // Positional arrays: too short or too long.
        {"positional_too_short", R"({"SendMessage":["c","m"]})",
         "invalid length 2, expected struct variant ChatAction::SendMessage with 9 elements at line 1 column 24"},
        {"positional_too_long", R"({"DeleteMessage":["c","m","x",{}]})",
         "invalid length 4, expected struct variant ChatAction::DeleteMessage with 2 elements at line 1 column 33"},
        {"positional_one_element", R"({"DeleteChannel":[]})",
         "invalid length 0, expected struct variant ChatAction::DeleteChannel with 1 element at line 1 column 19"},
        {"positional_mention_short", R"({"SendMessage":["c","m","u",7,"hi",null,null,[["u2",0]],null]})",
         "invalid length 2, expected struct Mention with 4 elements at line 1 column 54"},

        // Text that is not JSON; a problem that comes before the break is reported first.
        {"empty_input", "",
         "EOF while parsing a value at line 1 column 0"},
        {"truncated", R"({"DeleteMessage":{"channel":"c")",
         "EOF while parsing an object at line 1 column 31"},
        {"error_before_truncation", R"({"DeleteMessage":{"channel":5)",
         "invalid type: integer `5`, expected a string at line 1 column 29"},
        {"trailing_characters", R"({"DeleteChannel":{"id":"c"}} x)",
         "trailing characters at line 1 column 30"},
        {"second_value", R"({"DeleteChannel":{"id":"c"}}{})", "trailing characters at line 1 column 29"},
        {"invalid_utf8", "{\"DeleteChannel\":{\"id\":\"\xFF\"}}",
         "invalid unicode code point at line 1 column 25"},
        {"trailing_comma", R"({"DeleteChannel":{"id":"c",}})",
         "trailing comma at line 1 column 28"},
    };
    // A type error names what was found and what was expected and points at the end of that value;
    // a range error quotes the integer as written, such as 4294967296 for a u32. A float literal
    // is refused for an i64 even when whole, as 2e3 shows. mentions may be empty or absent but not
    // null. A positional array of the wrong length names the expected count, singular for one. A
    // type error met before the input runs out is reported instead of the EOF error, and anything
    // after the first value is trailing characters.
    check_cases(cases, read_chat_action);
}

// Text that is not JSON, through the action reader: the first problem and where it is.
TEST(RecordRead, SyntaxErrors) {
    // Rows append to this prefix, so the value's first character is column 24; the q of the
    // unknown escape sits at 27 and the G of the short unicode escape at 29, where those errors
    // point.
    const std::string d = R"({"DeleteChannel":{"id":)";  // 23 bytes, then the value
    const std::vector<ReadCase<ChatAction>> cases = {
        {"escapes_decoded", d + R"("\"\\\/\b\f\n\r\t\u0041\u00e9\u4e2d\ud83d\ude00"}})",
         A{A::DeleteChannel{.id = "\"\\/\b\f\n\r\tA\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"}}},
        {"raw_utf8_kept", d + "\"\xC3\xA9\xF0\x9F\x98\x80\"}}", A{A::DeleteChannel{.id = "\xC3\xA9\xF0\x9F\x98\x80"}}},
        {"escaped_nul", d + R"("a\u0000b"}})", A{A::DeleteChannel{.id = std::string("a\0b", 3)}}},
        {"unknown_escape", d + R"("a\qb"}})", "invalid escape at line 1 column 27"},
        {"short_unicode_escape", d + R"("\u12G4"}})", "invalid escape at line 1 column 29"},
        {"lone_leading_surrogate", d + R"("\ud83dx"}})", "lone leading surrogate in hex escape at line 1 column 30"},
        {"leading_surrogate_then_other", d + R"("\ud83d\u0041"}})",
         "lone leading surrogate in hex escape at line 1 column 36"},
        {"lone_trailing_surrogate", d + R"("\ude00"}})", "lone trailing surrogate in hex escape at line 1 column 30"},
        {"raw_control_character", d + "\"a\tb\"}}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 26"},
        {"overlong_utf8", d + "\"\xC0\xAF\"}}", "invalid unicode code point at line 1 column 25"},
        {"encoded_surrogate_utf8", d + "\"\xED\xA0\x80\"}}", "invalid unicode code point at line 1 column 25"},
        {"unterminated_string", d + R"("abc)", "EOF while parsing a string at line 1 column 27"},
        {"unterminated_escape", d + R"("abc\)", "EOF while parsing a string at line 1 column 28"},
        {"leading_zero", R"({"DeleteChannel":{"x":01,"id":"c"}})", "expected `,` or `}` at line 1 column 24"},
        {"bare_minus", d + "-}}", "invalid number at line 1 column 25"},
        {"fraction_without_digits", d + "1.}}", "invalid number at line 1 column 26"},
        {"exponent_without_digits", d + "1e+}}", "invalid number at line 1 column 27"},
        {"truncated_literal", d + "tru", "EOF while parsing a value at line 1 column 26"},
        {"misspelt_literal", d + "nul }}", "expected value at line 1 column 24"},
        {"single_quotes", d + "'c'}}", "expected value at line 1 column 24"},
        {"key_not_a_string", R"({"DeleteChannel":{id:"c"}})", "key must be a string at line 1 column 19"},
        {"missing_colon", R"({"DeleteChannel":{"id" "c"}})", "expected `:` at line 1 column 24"},
        {"missing_comma", R"({"DeleteMessage":{"channel":"c" "id":"m"}})", "expected `,` or `}` at line 1 column 33"},
        {"array_closed_by_brace", R"({"DeleteChannel":["c"}})", "expected `,` or `]` at line 1 column 22"},
        {"unclosed_list", R"({"DeleteChannel":["c")", "EOF while parsing a list at line 1 column 21"},
        {"trailing_comma_in_list", R"({"DeleteChannel":["c",]})", "trailing comma at line 1 column 23"},
        {"bom", "\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
        {"problem_inside_skipped_member", R"({"DeleteChannel":{"x":[1,2,{"y":}],"id":"c"}})",
         "expected value at line 1 column 33"},
    };
    // Number syntax is strict: in leading_zero the 0 at column 23 is already a complete number, so
    // the 1 at 24 is where a comma or closing brace was expected. A bare minus, or a fraction or
    // exponent without digits, fails at the first character after it that is not a digit. A
    // misspelt literal fails at its first letter, a byte order mark at column 1, and skipped
    // members are still parsed, so the missing value after "y": is found at column 33.
    check_cases(cases, read_chat_action);
}

// Operations have their own reader and variant list, so a ChatAction name such as DeleteMessage is
// an unknown variant here.
TEST(RecordRead, ChatOperationCases) {
    using O = ChatOperation;
    // RevealMessage's parent may be absent, null, or the fourth positional element; OpenWorkspace
    // has one field, so an empty array fails.
    const std::vector<ReadCase<ChatOperation>> cases = {
        {"reveal_without_parent", R"({"RevealMessage":{"workspace":"w","channel":"c","message":"m"}})",
         O{O::RevealMessage{.workspace = "w", .channel = "c", .message = "m"}}},
        {"reveal_null_parent", R"({"RevealMessage":{"parent":null,"workspace":"w","channel":"c","message":"m"}})",
         O{O::RevealMessage{.workspace = "w", .channel = "c", .message = "m"}}},
        {"reveal_positional", R"({"RevealMessage":["w","c","m","p"]})",
         O{O::RevealMessage{.workspace = "w", .channel = "c", .message = "m", .parent = "p"}}},
        {"import_missing_path", R"({"ImportAttachment":{"channel":"c"}})", "missing field `path` at line 1 column 35"},
        {"open_workspace_empty_array", R"({"OpenWorkspace":[]})",
         "invalid length 0, expected struct variant ChatOperation::OpenWorkspace with 1 element at line 1 column 19"},
        {"unknown_operation", R"({"OpenThread":{}})",
         "unknown variant `OpenThread`, expected one of `OpenWorkspace`, `OpenChannel`, `OpenCategory`, "
         "`RevealMessage`, `OpenPerson`, `ImportAttachment` at line 1 column 13"},
        {"action_is_not_an_operation", R"({"DeleteMessage":{"channel":"c","id":"m"}})",
         "unknown variant `DeleteMessage`, expected one of `OpenWorkspace`, `OpenChannel`, `OpenCategory`, "
         "`RevealMessage`, `OpenPerson`, `ImportAttachment` at line 1 column 16"},
    };
    check_cases(cases, read_chat_operation);
}

// ChatCallContinuation is read at the top level as a plain struct, not a variant, so its
// positional form is a bare array of four elements.
TEST(RecordRead, ChatCallContinuationCases) {
    const std::string controls =
        R"("controls":{"microphone_muted":true,"camera_muted":false,"screen_share_paused":false,"share_audio_muted":true})";
    // Matches the controls text: microphone_muted and share_audio_muted are true, the other two
    // flags are left at their defaults.
    const RealtimeControlIntent intent{.microphone_muted = true, .share_audio_muted = true};
    // controls and each of its flags are required. media may be left out but not null; as an array
    // its booleans go to microphone, camera, screen_share and share_audio in that order, so
    // [true,false,true,false] sets microphone and screen_share. A facet must be a JSON boolean, so
    // 1 is refused.
    const std::vector<ReadCase<ChatCallContinuation>> cases = {
        {"without_media", R"({"workspace_id":"w","channel_id":"c",)" + controls + "}",
         ChatCallContinuation{.workspace_id = "w", .channel_id = "c", .controls = intent}},
        {"media_as_array", R"({"workspace_id":"w","channel_id":"c","media":[true,false,true,false],)" + controls + "}",
         ChatCallContinuation{.workspace_id = "w", .channel_id = "c",
                              .media = {.microphone = true, .screen_share = true}, .controls = intent}},
        {"media_null", R"({"workspace_id":"w","channel_id":"c","media":null,)" + controls + "}",
         "invalid type: null, expected struct RealtimeMediaFacets at line 1 column 49"},
        {"without_controls", R"({"workspace_id":"w","channel_id":"c"})", "missing field `controls` at line 1 column 37"},
        {"controls_missing_a_flag", R"({"workspace_id":"w","channel_id":"c","controls":{"microphone_muted":true}})",
         "missing field `camera_muted` at line 1 column 73"},
        {"media_with_number_flag", R"({"workspace_id":"w","channel_id":"c","media":{"microphone":1}})",
         "invalid type: integer `1`, expected a boolean at line 1 column 60"},
        {"positional_too_short", R"(["w","c",{"microphone":true,"camera":true,"screen_share":true,"share_audio":true}])",
         "invalid length 3, expected struct ChatCallContinuation with 4 elements at line 1 column 82"},
    };
    check_cases(cases, read_chat_call_continuation);
}

TEST(RecordRead, AgentWorkCases) {
    // AgentWorkState and AgentStepOutcome are internally tagged: the tag is a lower-case member,
    // state or outcome, of the same object as the variant's fields, found even after them, with
    // unknown members still skipped. Null reasoning gives none and an absent or empty trace gives
    // no steps; reasoning may leave out why, read as empty, and a step may leave out id and
    // sequence. A missing tag is reported at the closing brace of its object, column 20 in
    // state_without_tag, and a tag that is not a string expects a variant identifier.
    const std::vector<ReadCase<AgentWork>> cases = {
        {"without_trace_and_reasoning", R"({"state":{"state":"done","did":"x"},"since":4})",
         AgentWork{.state = {AgentWorkState::Done{.did = "x"}}, .since = 4}},
        {"null_reasoning", R"({"state":{"state":"taken"},"since":4,"reasoning":null,"trace":[]})",
         AgentWork{.state = {AgentWorkState::Taken{}}, .since = 4}},
        {"reasoning_without_why", R"({"state":{"state":"taken"},"since":4,"reasoning":{"route":"floor"}})",
         AgentWork{.state = {AgentWorkState::Taken{}}, .since = 4,
                   .reasoning = AgentReasoning{.route = AgentRoute::Floor, .why = ""}}},
        {"tag_after_fields", R"({"since":4,"state":{"did":"x","about":"y","state":"doing","extra":[1]}})",
         AgentWork{.state = {AgentWorkState::Doing{.did = "x", .about = "y"}}, .since = 4}},
        {"step_defaults_and_tag_last",
         R"({"state":{"state":"refused"},"since":0,"trace":[{"resource":"r","label":"l","outcome":{"why":"no","outcome":"refused"}}]})",
         AgentWork{.state = {AgentWorkState::Refused{}}, .since = 0,
                   .trace = {AgentStep{.resource = "r", .label = "l",
                                       .outcome = {AgentStepOutcome::Refused{.why = "no"}}}}}},
        {"positional_work_and_step",
         R"([{"state":"waiting","app":"mail"},-2,["model","because"],[["s",9,"r","l",{"outcome":"no_change"}]]])",
         AgentWork{.state = {AgentWorkState::Waiting{.app = "mail"}}, .since = -2,
                   .reasoning = AgentReasoning{.route = AgentRoute::Model, .why = "because"},
                   .trace = {AgentStep{.id = "s", .sequence = 9, .resource = "r", .label = "l",
                                       .outcome = {AgentStepOutcome::NoChange{}}}}}},
        {"reasoning_without_route", R"({"state":{"state":"taken"},"since":4,"reasoning":{"why":"w"}})",
         "missing field `route` at line 1 column 60"},
        {"route_capitalised", R"({"state":{"state":"taken"},"since":4,"reasoning":{"route":"Model"}})",
         "unknown variant `Model`, expected `model` or `floor` at line 1 column 65"},
        {"state_tag_capitalised", R"({"state":{"state":"Done","did":"x"},"since":4})",
         "unknown variant `Done`, expected one of `taken`, `waiting`, `doing`, `done`, `refused` at line 1 column 24"},
        {"state_without_tag", R"({"state":{"did":"x"},"since":4})", "missing field `state` at line 1 column 20"},
        {"state_tag_twice", R"({"state":{"state":"done","did":"x","state":"taken"},"since":4})",
         "duplicate field `state` at line 1 column 42"},
        {"state_tag_not_a_string", R"({"state":{"state":1},"since":4})",
         "invalid type: integer `1`, expected variant identifier at line 1 column 19"},
        {"state_as_string", R"({"state":"done","since":4})",
         "invalid type: string \"done\", expected internally tagged enum AgentWorkState at line 1 column 15"},
        {"doing_without_about", R"({"state":{"state":"doing","did":"x"},"since":4})",
         "missing field `about` at line 1 column 36"},
        {"without_since", R"({"state":{"state":"taken"}})", "missing field `since` at line 1 column 27"},
        {"outcome_without_tag", R"({"state":{"state":"taken"},"since":1,"trace":[{"resource":"r","label":"l","outcome":{}}]})",
         "missing field `outcome` at line 1 column 86"},
        {"outcome_unknown", R"({"state":{"state":"taken"},"since":1,"trace":[{"resource":"r","label":"l","outcome":{"outcome":"skipped"}}]})",
         "unknown variant `skipped`, expected one of `asked`, `applied`, `no_change`, `refused` at line 1 column 104"},
        {"step_without_label", R"({"state":{"state":"taken"},"since":1,"trace":[{"resource":"r","outcome":{"outcome":"asked"}}]})",
         "missing field `label` at line 1 column 92"},
        {"negative_sequence", R"({"state":{"state":"taken"},"since":1,"trace":[{"sequence":-1,"resource":"r","label":"l","outcome":{"outcome":"asked"}}]})",
         "invalid value: integer `-1`, expected u64 at line 1 column 60"},
        {"trace_null", R"({"state":{"state":"taken"},"since":1,"trace":null})",
         "invalid type: null, expected a sequence at line 1 column 49"},
    };
    // In positional form AgentWork is [state, since, reasoning, trace] and a step is [id,
    // sequence, resource, label, outcome], while state and outcome stay tagged objects. since may
    // be negative, but a step's sequence is a u64, so -1 is refused at its last digit, column 60.
    // Route and state names are lower-case, so Model and Done are unknown variants, and the
    // message lists every accepted name.
    check_cases(cases, read_agent_work);

    // StoredAgentTransition uses the same tagged state and also requires since, checked through
    // its own reader.
    const std::vector<ReadCase<StoredAgentTransition>> transitions = {
        {"transition", R"({"since":1782477600,"state":{"state":"waiting","app":"a"}})",
         StoredAgentTransition{.state = {AgentWorkState::Waiting{.app = "a"}}, .since = 1782477600}},
        {"transition_without_since", R"({"state":{"state":"taken"}})", "missing field `since` at line 1 column 27"},
    };
    check_cases(transitions, read_stored_agent_transition);
}

}
}
