/*
 * Checks how read_agent_work reads agent work stored on a chat message in each of its forms. The
 * work may be a whole JSON text, a work map with a JSON transition, or an older map with a state
 * kind; reasoning and trace entries may be JSON or maps. The helpers build a bare document with
 * one message and fill in its work value. The writer tests go through SetAgentWork on a small
 * workspace and read the message back.
 */
#include <gtest/gtest.h>

#include <functional>

#include "doc/agent_work_reader.h"
#include "doc_test_support.h"
#include "records/record_json.h"

namespace chat::test {
namespace {

// A message map with a "work" value built by `fill`, read back with read_agent_work.
template <class Fill>
std::optional<AgentWork> read_work(Fill&& fill) {
    Document doc;
    // One message map, inserted at position 0 of the messages/c list, is the only object that fill
    // and the reader see.
    const ObjId list = ensure_list(doc, ensure_map(doc, kRoot, "messages"), "c");
    const ObjId message = *doc.insert_object(list, 0, ObjType::Map);
    fill(doc, message);
    return read_agent_work(doc, message);
}

ObjId work_map(Document& doc, ObjId message) { return ensure_map(doc, message, "work"); }

// The older form: a state map under work whose kind word names the variant.
ObjId legacy_state(Document& doc, ObjId work, const char* kind) {
    const ObjId state = ensure_map(doc, work, "state");
    put_string(doc, state, "kind", kind);
    return state;
}

// Each entry is a map under work/trace, keyed by its step key. Resource and label come from the
// key so assertions can tell entries apart, and outcome is the raw string, either a word or JSON
// text.
ObjId trace_entry(Document& doc, ObjId work, const std::string& key, const std::string& outcome,
                  std::int64_t sequence = 0, bool present = true) {
    const ObjId entry = ensure_map(doc, ensure_map(doc, work, "trace"), key);
    put_bool(doc, entry, "present", present);
    put_i64(doc, entry, "sequence", sequence);
    put_string(doc, entry, "resource", "res:" + key);
    put_string(doc, entry, "label", "label " + key);
    put_string(doc, entry, "outcome", outcome);
    return entry;
}

// A transition as JSON text, carrying the state and its own since value of 70.
const std::string kTransitionDone = R"({"state":{"state":"done","did":"it"},"since":70})";

TEST(AgentWorkReader, LegacyStatesReadAsTheirVariants) {
    struct Case {
        const char* kind;
        std::optional<AgentWorkState> expected;
    };
    // Kind words are case-sensitive ("Done" fails), and an empty kind gives no work at all.
    const Case cases[] = {
        {"taken", AgentWorkState{AgentWorkState::Taken{}}},
        {"waiting", AgentWorkState{AgentWorkState::Waiting{"calendar"}}},
        {"doing", AgentWorkState{AgentWorkState::Doing{"did", "about"}}},
        {"done", AgentWorkState{AgentWorkState::Done{"did"}}},
        {"refused", AgentWorkState{AgentWorkState::Refused{}}},
        {"Done", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        auto work = read_work([&](Document& doc, ObjId message) {
            const ObjId map = work_map(doc, message);
            // Every state gets app, did and about, so each variant must take only the fields it
            // uses.
            const ObjId state = legacy_state(doc, map, c.kind);
            put_string(doc, state, "app", "calendar");
            put_string(doc, state, "did", "did");
            put_string(doc, state, "about", "about");
            put_i64(doc, map, "since", 33);
        });
        ASSERT_EQ(work.has_value(), c.expected.has_value()) << c.kind;
        if (!work) continue;
        EXPECT_EQ(work->state, *c.expected) << c.kind;
        EXPECT_EQ(work->since, 33) << c.kind;
    }
}

TEST(AgentWorkReader, ShapesOfTheWorkValue) {
    // A complete work value. The first case stores it as JSON text to check that the whole
    // structure survives that form.
    const AgentWork full{{AgentWorkState::Waiting{"mail"}},
                         9,
                         AgentReasoning{AgentRoute::Model, "because"},
                         {AgentStep{"", 0, "r", "l", {AgentStepOutcome::Asked{}}}}};
    struct Case {
        const char* name;
        std::function<void(Document&, ObjId)> fill;
        std::optional<AgentWork> expected;
    };
    // When a valid transition is present, it wins and its since of 70 replaces the map's 1. When
    // the transition does not parse, the old state is used, and since reads 0 because no since key
    // was written.
    const Case cases[] = {
        {"earliest form: JSON text", [&](Document& d, ObjId m) { put_string(d, m, "work", to_json_text(full)); }, full},
        {"JSON text that does not parse", [](Document& d, ObjId m) { put_string(d, m, "work", "{\"state\":"); }, std::nullopt},
        {"empty string", [](Document& d, ObjId m) { put_string(d, m, "work", ""); }, std::nullopt},
        {"missing", [](Document&, ObjId) {}, std::nullopt},
        {"a list", [](Document& d, ObjId m) { ensure_list(d, m, "work"); }, std::nullopt},
        {"map without transition or state", [](Document& d, ObjId m) { work_map(d, m); }, std::nullopt},
        {"transition wins over an old state map",
         [](Document& d, ObjId m) {
             const ObjId w = work_map(d, m);
             put_string(d, w, "transition", kTransitionDone);
             legacy_state(d, w, "taken");
             put_i64(d, w, "since", 1);
         },
         AgentWork{{AgentWorkState::Done{"it"}}, 70, std::nullopt, {}}},
        {"unparseable transition falls back to the old state",
         [](Document& d, ObjId m) {
             const ObjId w = work_map(d, m);
             put_string(d, w, "transition", "garbage");
             legacy_state(d, w, "refused");
         },
         AgentWork{{AgentWorkState::Refused{}}, 0, std::nullopt, {}}},
    };
    for (const Case& c : cases) EXPECT_EQ(read_work(c.fill), c.expected) << c.name;
}

TEST(AgentWorkReader, ReasoningShapes) {
    struct Case {
        const char* name;
        std::function<void(Document&, ObjId)> fill;
        std::optional<AgentReasoning> expected;
    };
    // Builds a filler for the older reasoning map with present, route and why keys.
    auto legacy = [](bool present, const char* route) {
        return [=](Document& d, ObjId w) {
            const ObjId r = ensure_map(d, w, "reasoning");
            put_bool(d, r, "present", present);
            put_string(d, r, "route", route);
            put_string(d, r, "why", "old why");
        };
    };
    // "null" reads as no reasoning. Routes are case-sensitive, so "guess" and "Model" give none,
    // and present set to false hides an old map.
    const Case cases[] = {
        {"JSON object", [](Document& d, ObjId w) { put_string(d, w, "reasoning", R"({"route":"floor","why":"w"})"); },
         AgentReasoning{AgentRoute::Floor, "w"}},
        {"JSON null", [](Document& d, ObjId w) { put_string(d, w, "reasoning", "null"); }, std::nullopt},
        {"bad JSON", [](Document& d, ObjId w) { put_string(d, w, "reasoning", "{"); }, std::nullopt},
        {"bad route", [](Document& d, ObjId w) { put_string(d, w, "reasoning", R"({"route":"guess"})"); }, std::nullopt},
        {"old map, model", legacy(true, "model"), AgentReasoning{AgentRoute::Model, "old why"}},
        {"old map, floor", legacy(true, "floor"), AgentReasoning{AgentRoute::Floor, "old why"}},
        {"old map, not present", legacy(false, "model"), std::nullopt},
        {"old map, other route", legacy(true, "Model"), std::nullopt},
    };
    for (const Case& c : cases) {
        auto work = read_work([&](Document& d, ObjId m) {
            const ObjId w = work_map(d, m);
            // Each case needs a valid transition so that a work value exists and only its
            // reasoning varies.
            put_string(d, w, "transition", kTransitionDone);
            c.fill(d, w);
        });
        ASSERT_TRUE(work) << c.name;
        EXPECT_EQ(work->reasoning, c.expected) << c.name;
    }
}

TEST(AgentWorkReader, TraceEntriesOfBothForms) {
    auto work = read_work([](Document& d, ObjId m) {
        const ObjId w = work_map(d, m);
        put_string(d, w, "transition", kTransitionDone);
        // A key of exactly eight decimal digits is a legacy key, read back with the id
        // legacy_step_ followed by the key. Any other key is used as the id unchanged.
        trace_entry(d, w, "00000042", "applied", 5);
        trace_entry(d, w, "0000042", "asked", 5);                  // seven digits: its own id
        trace_entry(d, w, "0000004a", "no_change", 1);             // a letter: its own id
        // A negative sequence reads as 0, which sorts this step first.
        const ObjId refused = trace_entry(d, w, "00000007", "refused", -3);
        put_string(d, refused, "why", "not allowed");
        trace_entry(d, w, "00000008", "exploded", 0);               // unknown word: dropped
        // The outcome may also be JSON text, here a refusal with its reason.
        trace_entry(d, w, "s_json", R"({"outcome":"refused","why":"json"})", 2);
        // An entry marked as not present, and a trace value that is not a map, are both left out
        // of the trace.
        trace_entry(d, w, "s_hidden", "applied", 0, false);
        put_string(d, ensure_map(d, w, "trace"), "s_scalar", "not a map");
    });
    ASSERT_TRUE(work);
    std::vector<std::pair<std::string, std::uint64_t>> steps;
    for (const AgentStep& step : work->trace) steps.emplace_back(step.id, step.sequence);
    // Sorted by sequence, ties by trace key.
    const std::vector<std::pair<std::string, std::uint64_t>> expected = {
        {"legacy_step_00000007", 0}, {"0000004a", 1}, {"s_json", 2}, {"legacy_step_00000042", 5}, {"0000042", 5}};
    // The two steps at sequence 5 are ordered by key: "00000042" comes before "0000042" because
    // its sixth character, '0', sorts before '4'.
    EXPECT_EQ(steps, expected);
    EXPECT_EQ(work->trace[0].outcome, AgentStepOutcome{AgentStepOutcome::Refused{"not allowed"}});
    EXPECT_EQ(work->trace[0].resource, "res:00000007");
    EXPECT_EQ(work->trace[2].outcome, AgentStepOutcome{AgentStepOutcome::Refused{"json"}});
}

TEST(AgentWorkReader, IsLegacyStepKey) {
    // Only strings of exactly eight decimal digits qualify; seven or nine digits, a letter, or an
    // empty string fail.
    EXPECT_TRUE(is_legacy_step_key("00000042"));
    EXPECT_TRUE(is_legacy_step_key("99999999"));
    EXPECT_FALSE(is_legacy_step_key("0000042"));
    EXPECT_FALSE(is_legacy_step_key("000000042"));
    EXPECT_FALSE(is_legacy_step_key("0000004a"));
    EXPECT_FALSE(is_legacy_step_key(""));
}

TEST(AgentWorkWriter, RoundTripsThroughTheDocument) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m"));
    // The steps are given out of sequence order and since is negative, to show that both survive
    // the write.
    const AgentWork work{{AgentWorkState::Doing{"a", "b"}},
                         -4,
                         AgentReasoning{AgentRoute::Model, ""},
                         {AgentStep{"s2", 2, "r2", "l2", {AgentStepOutcome::NoChange{}}},
                          AgentStep{"s1", 1, "r1", "l1", {AgentStepOutcome::Refused{"why"}}}}};
    apply(doc, ChatAction::SetAgentWork{"c_one", "m", work, std::nullopt});
    AgentWork expected = work;
    // Reading returns steps sorted by sequence, so s1 comes before s2.
    std::swap(expected.trace[0], expected.trace[1]);  // read back in sequence order
    EXPECT_EQ(read_messages(doc, "c_one")[0].work, expected);

    // An eight-digit id written by new work is not hidden by the same write.
    AgentWork digits = work;
    // The id 12345678 has the shape of a legacy key, yet the step must still be read back with its
    // label l.
    digits.trace = {AgentStep{"12345678", 3, "r", "l", {AgentStepOutcome::Asked{}}}};
    apply(doc, ChatAction::SetAgentWork{"c_one", "m", digits, std::nullopt});
    bool found = false;
    const AgentWork stored = *read_messages(doc, "c_one")[0].work;
    for (const AgentStep& step : stored.trace) found |= step.label == "l";
    EXPECT_TRUE(found);
}

TEST(AgentWorkWriter, ReplacesTheEarliestJsonForm) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m"));
    const AgentWork old{{AgentWorkState::Taken{}}, 1, std::nullopt, {}};
    // Writes the earliest form directly, a JSON string under work, without going through
    // SetAgentWork.
    put_string(doc, message_map(doc, "c_one", "m"), "work", to_json_text(old));
    doc.commit();
    EXPECT_EQ(read_messages(doc, "c_one")[0].work, old);
    const AgentWork next{{AgentWorkState::Refused{}}, 2, std::nullopt, {}};
    // SetAgentWork must replace the string with its own form, and the new value is what reads
    // back.
    apply(doc, ChatAction::SetAgentWork{"c_one", "m", next, std::nullopt});
    EXPECT_EQ(read_messages(doc, "c_one")[0].work, next);
}

}
}
