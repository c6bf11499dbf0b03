/*
 * Checks that the document writers put only what differs from the stored state, so that a repeated
 * write queues no ops and commits no change. Each test compares doc.heads(), pending_ops or
 * change_count before and after a write. upsert_person and write_agent_work leave their ops
 * pending until the test commits them. apply and the draft setters commit on their own.
 */
#include <gtest/gtest.h>

#include "doc/agent_work_writer.h"
#include "doc/document_writes.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

// A work record in the Doing state, with reasoning and two trace steps: s1 applied and s2 refused.
// Later tests use it as the base they vary.
const AgentWork kWork{{AgentWorkState::Doing{"read the channel", "a summary"}},
                      50,
                      AgentReasoning{AgentRoute::Floor, "cheap"},
                      {AgentStep{"s1", 1, "chat.channel:c_one", "Read", {AgentStepOutcome::Applied{}}},
                       AgentStep{"s2", 2, "chat.message:m", "Post", {AgentStepOutcome::Refused{"no rights"}}}}};

// Each case runs on a fresh workspace holding the sent message m. The first apply must make a
// change; the identical second one must return no change and leave heads alone.
TEST(ConditionalWriters, RepeatingAWriteCommitsNoSecondChange) {
    struct Case {
        const char* name;
        ChatAction::Variant action;
    };
    const Case cases[] = {
        {"MarkRead", ChatAction::MarkRead{"c_one", "u_me", 3}},
        {"PinMessage", ChatAction::PinMessage{"c_one", "m", true}},
        {"ArchiveChannel", ChatAction::ArchiveChannel{"c_one", true}},
        {"SetAgentWork", ChatAction::SetAgentWork{"c_one", "m", kWork, std::nullopt}},
        {"SetScreenShare", ChatAction::SetScreenShare{"c_voice", "u_me", true}},
        {"SetCallTicket", ChatAction::SetCallTicket{"c_voice", "u_me", "sim://local"}},
        {"JoinCall", ChatAction::JoinCall{"c_voice", "u_me"}},
        {"AddReaction", ChatAction::AddReaction{"c_one", "m", "+1", "u_me"}},
        {"EditMessage", ChatAction::EditMessage{"c_one", "m", "edited", 9}},
    };
    for (const Case& c : cases) {
        Document doc = small_workspace();
        apply(doc, send("c_one", "m"));
        EXPECT_TRUE(apply(doc, c.action)) << c.name;
        const auto heads = doc.heads();
        EXPECT_FALSE(apply(doc, c.action)) << c.name;
        EXPECT_EQ(doc.heads(), heads) << c.name;
    }
}

// Clearing a flag that was never set writes nothing at all, rather than writing false.
TEST(ConditionalWriters, UnpinningOrUnarchivingWhatIsNotSetWritesNothing) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m"));
    const auto heads = doc.heads();
    EXPECT_FALSE(apply(doc, ChatAction::PinMessage{"c_one", "m", false}));
    EXPECT_FALSE(apply(doc, ChatAction::ArchiveChannel{"c_one", false}));
    EXPECT_EQ(doc.heads(), heads);
}

// After an identical upsert nothing is pending and commit returns false. Changing only the status
// queues exactly one op. The Person read back ends with a false flag that PersonFields does not
// carry.
TEST(ConditionalWriters, UpsertPersonWritesOnlyWhatChanged) {
    Document doc;
    PersonFields me{"u_me", "Jane Doe", "JD", 2, PersonStatus::Online};
    EXPECT_TRUE(upsert_person(doc, me));
    doc.commit();
    const auto heads = doc.heads();
    EXPECT_FALSE(upsert_person(doc, me));
    EXPECT_EQ(doc.pending_ops(), 0u);
    EXPECT_FALSE(doc.commit());
    EXPECT_EQ(doc.heads(), heads);

    me.status = PersonStatus::Dnd;
    EXPECT_TRUE(upsert_person(doc, me));
    EXPECT_EQ(doc.pending_ops(), 1u);  // the status alone
    doc.commit();
    const Person stored = list_people(doc).at(0);
    EXPECT_EQ(stored, (Person{"u_me", "Jane Doe", "JD", 2, PersonStatus::Dnd, false}));
}

// clear_draft on an absent draft creates nothing, so heads stay empty on the fresh document.
// set_draft commits its own change, and setting the same text again adds none.
TEST(ConditionalWriters, DraftsChangeOnlyWhenTheTextDoes) {
    Document doc;
    EXPECT_FALSE(clear_draft(doc, "c_one"));  // no draft: nothing is created
    EXPECT_TRUE(doc.heads().empty());
    EXPECT_TRUE(set_draft(doc, "c_one", "abc"));
    const size_t changes = change_count(doc);
    EXPECT_FALSE(set_draft(doc, "c_one", "abc"));
    EXPECT_EQ(change_count(doc), changes);
    EXPECT_TRUE(set_draft(doc, "c_one", "abcd"));
    EXPECT_EQ(change_count(doc), changes + 1);  // each draft edit is one change
    EXPECT_TRUE(clear_draft(doc, "c_one"));
    EXPECT_EQ(draft_text(doc, "c_one"), "");
}

// The older trace form: an entry under an eight-digit key, with a plain outcome word.
void add_legacy_entry(Document& doc, ObjId message, const char* key, std::int64_t sequence, const char* outcome) {
    // Creates the work and trace maps when they are missing. Each entry is keyed by the given
    // string and marked present.
    const ObjId trace = ensure_map(doc, ensure_map(doc, message, "work"), "trace");
    const ObjId entry = ensure_map(doc, trace, key);
    put_bool(doc, entry, "present", true);
    put_i64(doc, entry, "sequence", sequence);
    put_string(doc, entry, "resource", "chat.channel:c_one");
    put_string(doc, entry, "label", std::string("legacy ") + key);
    put_string(doc, entry, "outcome", outcome);
}

// Legacy entries read back as steps whose ids are legacy_step_ followed by the key. The new work
// drops 00000043 and adds s_new. Writing it hides the dropped entry and keeps 00000042 with its
// stored label, its outcome word applied read back as Applied.
TEST(ConditionalWriters, LegacyTraceEntriesAreHiddenOnceAndTheirStepsKept) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m"));
    const ObjId message = message_map(doc, "c_one", "m");
    const ObjId work = ensure_map(doc, message, "work");
    put_string(doc, work, "transition", R"({"state":{"state":"taken"},"since":1})");
    add_legacy_entry(doc, message, "00000042", 3, "applied");
    add_legacy_entry(doc, message, "00000043", 4, "asked");
    doc.commit();

    // The agent rewrites the work it read, keeping the legacy step and adding one.
    AgentWork next = *read_messages(doc, "c_one")[0].work;
    ASSERT_EQ(next.trace.size(), 2u);
    EXPECT_EQ(next.trace[0].id, "legacy_step_00000042");
    next.trace.erase(next.trace.begin() + 1);  // left out: hidden with the other old entries
    next.trace.push_back(AgentStep{"s_new", 9, "chat.message:m", "Answer", {AgentStepOutcome::NoChange{}}});
    EXPECT_TRUE(apply(doc, ChatAction::SetAgentWork{"c_one", "m", next, std::nullopt}));

    const AgentWork stored = *read_messages(doc, "c_one")[0].work;
    std::vector<std::string> ids;
    for (const AgentStep& step : stored.trace) ids.push_back(step.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"legacy_step_00000042", "s_new"}));
    EXPECT_EQ(stored.trace[0].label, "legacy 00000042");
    EXPECT_EQ(stored.trace[0].outcome, AgentStepOutcome{AgentStepOutcome::Applied{}});

    // "present" false is put where it is not false yet: the second write puts nothing.
    const auto heads = doc.heads();
    EXPECT_FALSE(apply(doc, ChatAction::SetAgentWork{"c_one", "m", next, std::nullopt}));
    EXPECT_EQ(doc.heads(), heads);
    // Calling the writer directly after the no-op apply shows that it queues nothing, rather than
    // apply merely declining to commit.
    write_agent_work(doc, message, next);
    EXPECT_EQ(doc.pending_ops(), 0u);
}

// Changing one step's outcome queues a single op, and the new label is not written. A step with an
// empty id is skipped. So a state change plus that step queues one op for the transition, and the
// trace stays at two entries.
TEST(ConditionalWriters, AgentWorkWritesOnlyTheDifferingParts) {
    Document doc = small_workspace();
    apply(doc, send("c_one", "m"));
    apply(doc, ChatAction::SetAgentWork{"c_one", "m", kWork, std::nullopt});
    const ObjId message = message_map(doc, "c_one", "m");

    AgentWork next = kWork;
    next.trace[1].outcome = {AgentStepOutcome::Applied{}};
    next.trace[1].label = "relabelled";  // an existing entry keeps its stored label
    write_agent_work(doc, message, next);
    EXPECT_EQ(doc.pending_ops(), 1u);  // the one outcome
    doc.commit();
    const AgentWork stored = *read_messages(doc, "c_one")[0].work;
    EXPECT_EQ(stored.trace[1].outcome, AgentStepOutcome{AgentStepOutcome::Applied{}});
    EXPECT_EQ(stored.trace[1].label, "Post");

    next.state = {AgentWorkState::Done{"posted"}};
    next.trace.push_back(AgentStep{"", 3, "r", "no id: skipped", {AgentStepOutcome::Asked{}}});
    write_agent_work(doc, message, next);
    EXPECT_EQ(doc.pending_ops(), 1u);  // the transition
    doc.commit();
    EXPECT_EQ(read_messages(doc, "c_one")[0].work->trace.size(), 2u);
}

}
}
