// The exact text the writers produce: member order, nulls, omissions and escaping.
#include <gtest/gtest.h>

#include "record_samples.h"

namespace chat::test {
namespace {

using A = ChatAction;

// One row of the table below: the text a writer produced, the exact text it must equal, and a name
// that is printed when the two differ.
struct WriteCase {
    std::string name;
    std::string written;
    std::string expected;
};

// Each expected string pins down the members' order and shows what an unset member becomes:
// optional members such as parent, attachment, reference, span and say are written as null, and an
// empty list is written as []. Members left at their defaults are still written in full, like the
// second mention's 0, 0 and false, or the muted and deafened flags. AgentWork and AgentStep are
// the exceptions: their unset members are left out, so a bare work writes only state and since.
TEST(RecordWrite, ExactText) {
    // Every writer call runs while this vector is built, before any comparison. So if one writer
    // throws, the whole test fails without naming a case.
    const std::vector<WriteCase> cases = {
        {"delete", to_json_text(A{A::DeleteMessage{.channel = "c", .id = "m"}}),
         R"({"DeleteMessage":{"channel":"c","id":"m"}})"},
        {"send_minimal_writes_all_nine",
         to_json_text(A{A::SendMessage{.channel = "c", .id = "m", .author = "u", .ts = 7, .text = "hi"}}),
         R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":7,"text":"hi","parent":null,)"
         R"("attachment":null,"mentions":[],"reference":null}})"},
        {"send_full",
         to_json_text(A{A::SendMessage{
             .channel = "c", .id = "m", .author = "u", .ts = kI64Min, .text = "", .parent = "p",
             .attachment = Attachment{Attachment::Video{.name = "v", .blob = "b", .w = kU32Max, .h = 0, .size = kU64Max}},
             .mentions = {{.user = "u2", .start = 1, .len = 2, .is_agent = true}, {.user = "u3"}},
             .reference = ResourceRef{.kind = "chat.channel", .id = "c", .label = "#c",
                                      .span = Span{.start = 0, .end = 2, .unit = SpanUnit::Chars}}}}),
         R"({"SendMessage":{"channel":"c","id":"m","author":"u","ts":-9223372036854775808,"text":"","parent":"p",)"
         R"("attachment":{"Video":{"name":"v","blob":"b","w":4294967295,"h":0,"size":18446744073709551615}},)"
         R"("mentions":[{"user":"u2","start":1,"len":2,"is_agent":true},{"user":"u3","start":0,"len":0,"is_agent":false}],)"
         R"("reference":{"kind":"chat.channel","id":"c","label":"#c","span":{"start":0,"end":2,"unit":"Chars"}}}})"},
        {"reference_without_span", to_json_text(ResourceRef{.kind = "k", .id = "i", .label = "l"}),
         R"({"kind":"k","id":"i","label":"l","span":null})"},
        {"channel_kind",
         to_json_text(A{A::CreateChannel{.workspace = "w", .category = "k", .id = "c", .name = "n",
                                         .kind = ChannelKind::Voice}}),
         R"({"CreateChannel":{"workspace":"w","category":"k","id":"c","name":"n","kind":"Voice"}})"},
        {"call_state",
         to_json_text(A{A::SetCallState{.channel = "c", .user = "u", .talking = true, .audio_only = true}}),
         R"({"SetCallState":{"channel":"c","user":"u","talking":true,"muted":false,"deafened":false,"audio_only":true}})"},
        {"set_agent_work_without_say",
         to_json_text(A{A::SetAgentWork{.channel = "c", .msg = "m", .work = {.state = {AgentWorkState::Taken{}}, .since = 1}}}),
         R"({"SetAgentWork":{"channel":"c","msg":"m","work":{"state":{"state":"taken"},"since":1},"say":null}})"},
        {"reveal_without_parent",
         to_json_text(ChatOperation{ChatOperation::RevealMessage{.workspace = "w", .channel = "c", .message = "m"}}),
         R"({"RevealMessage":{"workspace":"w","channel":"c","message":"m","parent":null}})"},
        {"import_attachment", to_json_text(ChatOperation{ChatOperation::ImportAttachment{.channel = "c", .path = "/a b"}}),
         R"({"ImportAttachment":{"channel":"c","path":"/a b"}})"},
        {"continuation",
         to_json_text(ChatCallContinuation{.workspace_id = "w", .channel_id = "c", .media = {.camera = true},
                                           .controls = {.screen_share_paused = true}}),
         R"({"workspace_id":"w","channel_id":"c","media":{"microphone":false,"camera":true,"screen_share":false,)"
         R"("share_audio":false},"controls":{"microphone_muted":false,"camera_muted":false,"screen_share_paused":true,)"
         R"("share_audio_muted":false}})"},
        {"work_taken_has_two_members", to_json_text(AgentWork{.state = {AgentWorkState::Taken{}}, .since = 5}),
         R"({"state":{"state":"taken"},"since":5})"},
        {"work_full", to_json_text(AgentWork{
                          .state = {AgentWorkState::Doing{.did = "d", .about = "a"}},
                          .since = 9,
                          .reasoning = AgentReasoning{.route = AgentRoute::Floor, .why = "w"},
                          .trace = {AgentStep{.id = "s", .sequence = 3, .resource = "r", .label = "l",
                                              .outcome = {AgentStepOutcome::Refused{.why = "no"}}}}}),
         R"({"state":{"state":"doing","did":"d","about":"a"},"since":9,"reasoning":{"route":"floor","why":"w"},)"
         R"("trace":[{"id":"s","sequence":3,"resource":"r","label":"l","outcome":{"outcome":"refused","why":"no"}}]})"},
        {"step_has_three_members",
         to_json_text(AgentStep{.resource = "r", .label = "l", .outcome = {AgentStepOutcome::NoChange{}}}),
         R"({"resource":"r","label":"l","outcome":{"outcome":"no_change"}})"},
        {"transition",
         to_json_text(StoredAgentTransition{.state = {AgentWorkState::Waiting{.app = "x"}}, .since = -3}),
         R"({"state":{"state":"waiting","app":"x"},"since":-3})"},
        {"escaping", to_json_text(A{A::DeleteChannel{.id = awkward_text()}}),
         "{\"DeleteChannel\":{\"id\":\"say \\\"hi\\\" \\\\ \\n\\t\\r\\b\\f\\u0001\\u001f\\u0000"
         "caf\xC3\xA9 \xE6\xBC\xA2\xE5\xAD\x97 \xF0\x9F\x91\x8B\xF0\x9F\x8F\xBD e\xCC\x81 \x7f end\"}}"},
    };
    // EXPECT_EQ rather than ASSERT_EQ, so that every mismatching case is reported in one run; the
    // case name streamed after it tells them apart.
    for (const auto& c : cases) {
        EXPECT_EQ(c.written, c.expected) << c.name;
    }
}

// Text that is not UTF-8 is written with U+FFFD for each bad byte, so the output stays
// readable JSON; the valid parts around it are kept.
TEST(RecordWrite, InvalidUtf8IsReplaced) {
    // text is the raw member value and written is what must appear between the quotes of the name
    // member.
    struct Case {
        std::string name;
        std::string text;
        std::string written;
    };
    // The replacement sequence the comment above describes. Every expected output below is built
    // from it, one copy per bad byte.
    const std::string bad = "\xEF\xBF\xBD";
    // One replacement per byte that cannot be used. truncated_sequence_at_end has two dangling
    // bytes and gets two copies, surrogate has three bytes and gets three, and past_u10ffff has
    // four and gets four. valid_four_byte_kept keeps its first four bytes unchanged and replaces
    // only the single trailing byte.
    const std::vector<Case> cases = {
        {"lone_continuation", "a\x80z", "a" + bad + "z"},
        {"truncated_sequence_at_end", "ok\xE2\x82", "ok" + bad + bad},
        {"overlong_slash", "\xC0\xAF", bad + bad},
        {"surrogate", "\xED\xA0\x80", bad + bad + bad},
        {"past_u10ffff", "\xF4\x90\x80\x80", bad + bad + bad + bad},
        {"valid_four_byte_kept", "\xF0\x9F\x98\x80\xFF", "\xF0\x9F\x98\x80" + bad},
    };
    for (const auto& c : cases) {
        // The text is written through a RenameChannel, so the bytes under test sit inside a JSON
        // string member next to a fixed "c" id.
        const std::string text = to_json_text(A{A::RenameChannel{.id = "c", .name = c.text}});
        EXPECT_EQ(text, R"({"RenameChannel":{"id":"c","name":")" + c.written + "\"}}") << c.name;
        // Round trip: the repaired text must parse back, and the name read must equal the replaced
        // text. This shows the replacement happens on writing and that reading leaves it as it is.
        auto back = read_chat_action(text);
        // ASSERT_TRUE leaves the whole test on failure, so std::get below never runs on a failed
        // read. Cases after the failing one then go unchecked.
        ASSERT_TRUE(back.is_ok()) << c.name << ": " << back.error();
        // std::get throws if the text is read back as any alternative other than RenameChannel.
        EXPECT_EQ(std::get<A::RenameChannel>(back.value().value).name, c.written) << c.name;
    }
}

// variant_name gives the member name that wraps each alternative in the written text.
TEST(RecordWrite, VariantNames) {
    EXPECT_EQ(variant_name(A{A::SendMessage{}}), "SendMessage");
    EXPECT_EQ(variant_name(A{A::SetCallTicket{}}), "SetCallTicket");
    EXPECT_EQ(variant_name(ChatOperation{ChatOperation::ImportAttachment{}}), "ImportAttachment");
    for (const auto& sample : chat_action_samples()) {
        const std::string text = to_json_text(sample.value);
        // substr(2, n) skips the opening {" and takes as many characters as the variant name has.
        // For a SendMessage sample the text starts {"SendMessage": and substr(2, 11) yields
        // SendMessage. This checks that the wrapping key begins with the name for every sample in
        // chat_action_samples.
        EXPECT_EQ(text.substr(2, variant_name(sample.value).size()), variant_name(sample.value)) << sample.name;
    }
}

}
}
