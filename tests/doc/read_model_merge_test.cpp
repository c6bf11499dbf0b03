// The read-model cache across merges: a cache on one document, a second document edited
// concurrently, merged in. The cache re-reads only what the merged ops touched and must hold
// exactly what a fresh read returns.
#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "doc/document_writes.h"
#include "doc/seeds.h"
#include "doc_test_support.h"

namespace chat::test::merged {

using Edit = void (*)(Document&);

// The emoji both sides of the reaction case use, so one user's removal and another user's addition
// land in the same emoji group of one message.
const char* const kThumbsUp = "\xF0\x9F\x91\x8D";

// Goes from the root "messages" map to the channel's list; both lookups are dereferenced without a
// check, so the channel must already have a message list.
ObjId messages_list(const Document& doc, const char* channel) {
    return *get_list(doc, *get_map(doc, kRoot, "messages"), channel);
}

// Skips scalars and other object kinds in the channel's list and returns the first map; throws
// when the list holds no map at all.
ObjId first_message_map(const Document& doc, const char* channel) {
    for (const automerge::Value& item : doc.list_items(messages_list(doc, channel)))
        if (item.is_object && item.obj_type == ObjType::Map) return item.obj;
    throw std::runtime_error("no message map");
}

// Agent work in the Taken state with one applied step whose id "step_a" is the key the relabel
// case later looks up in the work's "trace" map.
AgentWork work_with_one_step() {
    AgentStep step;
    step.id = "step_a";
    step.sequence = 1;
    step.resource = "doc://plan";
    step.label = "first look";
    step.outcome = AgentStepOutcome{AgentStepOutcome::Applied{}};
    return AgentWork{AgentWorkState{AgentWorkState::Taken{}}, 5, std::nullopt, {step}};
}

// The shared history both sides start from: the demo workspace, a non-message item at the head
// of c_crit (list positions differ from message positions) and agent work with a trace.
Document shared_start() {
    Document doc;
    seed_demo(doc);
    (void)doc.insert(messages_list(doc, "c_crit"), 0, Scalar::str("not a message"));
    // Commits the raw insert so it is part of the history both forked documents share, not a
    // pending op on one of them.
    doc.commit();
    // Installs the work and trace that the agent-work cases replace or edit; without it the
    // "step_a" lookup in the relabel case has nothing to find.
    apply(doc, ChatAction::SetAgentWork{"c_crit", "m_greta", work_with_one_step(), std::nullopt});
    return doc;
}

// The other side stands for another process, whose changes this process's journal never saw.
void forget_remote_records() { ChangeJournal::clear(); }

// One parameter of the merge test: an optional local edit, a remote edit on the fork, and the
// refresh kind the cache must report for its first refresh after the merge.
struct MergeCase {
    const char* name;
    Edit local;   // made on the cache's document (and refreshed) before the merge; may be null
    Edit remote;  // made on the other document
    // Targeted in every case but the root write, where the cache must fall back to a Full read.
    RefreshKind kind;
};

// Lets gtest print a failing parameter by its name rather than as raw bytes.
void PrintTo(const MergeCase& c, std::ostream* out) { *out << c.name; }

// Cases cover concurrent list inserts, the same map keys in one message, a container deleted on
// one side and written on the other, a new channel, and raw writes nested several objects deep
// inside a message.
const MergeCase kMerges[] = {
    {"messages sent on both sides",
     [](Document& d) { apply(d, send("c_crit", "m_local", "mine")); },
     [](Document& d) { apply(d, send("c_crit", "m_remote", "theirs")); }, RefreshKind::Targeted},
    {"thread replies on both sides",
     [](Document& d) { apply(d, send("c_crit", "m_local_reply", "here", "m_open")); },
     [](Document& d) { apply(d, send("c_crit", "m_remote_reply", "there", "m_open")); }, RefreshKind::Targeted},
    {"reaction added on one side, another removed on the other",
     [](Document& d) { apply(d, ChatAction::RemoveReaction{"c_crit", "m_tomas", kThumbsUp, "u_nadia"}); },
     [](Document& d) { apply(d, ChatAction::AddReaction{"c_crit", "m_tomas", kThumbsUp, "u_owen"}); },
     RefreshKind::Targeted},
    {"one message edited on both sides",
     [](Document& d) { apply(d, ChatAction::EditMessage{"c_crit", "m_me1", "local words", 900}); },
     [](Document& d) { apply(d, ChatAction::EditMessage{"c_crit", "m_me1", "remote words", 901}); },
     RefreshKind::Targeted},
    {"edited remotely, deleted locally",
     [](Document& d) { apply(d, ChatAction::DeleteMessage{"c_crit", "m_owen"}); },
     [](Document& d) { apply(d, ChatAction::EditMessage{"c_crit", "m_owen", "too late", 902}); },
     RefreshKind::Targeted},
    {"different messages deleted on each side",
     [](Document& d) { apply(d, ChatAction::DeleteMessage{"c_crit", "m_open"}); },
     [](Document& d) { apply(d, ChatAction::DeleteMessage{"c_crit", "m_me2"}); }, RefreshKind::Targeted},
    {"channel renamed remotely, deleted locally",
     [](Document& d) { apply(d, ChatAction::DeleteChannel{"c_crit"}); },
     [](Document& d) { apply(d, ChatAction::RenameChannel{"c_crit", "renamed"}); }, RefreshKind::Targeted},
    {"channel deleted remotely", nullptr, [](Document& d) { apply(d, ChatAction::DeleteChannel{"c_crit"}); },
     RefreshKind::Targeted},
    {"messages sent to another channel",
     [](Document& d) { apply(d, send("c_general", "m_local_general")); },
     [](Document& d) { apply(d, send("c_general", "m_remote_general")); }, RefreshKind::Targeted},
    {"a new channel with a message", nullptr,
     [](Document& d) {
         // The cache has no list for c_new before the merge, so a targeted refresh has to pick up
         // a channel that did not exist when it last read.
         apply(d, ChatAction::CreateChannel{"ws_acme", "cat_acme_main", "c_new", "new", ChannelKind::Text});
         apply(d, send("c_new", "m_in_new"));
     },
     RefreshKind::Targeted},
    {"pinned and agent work replaced",
     [](Document& d) { apply(d, ChatAction::PinMessage{"c_crit", "m_clip", true}); },
     [](Document& d) {
         apply(d, ChatAction::PinMessage{"c_crit", "m_owen", true});
         // Replaces the work with a Refused one with an empty trace, so the step the cache read
         // before the merge is gone afterwards.
         apply(d, ChatAction::SetAgentWork{"c_crit", "m_greta",
                                           AgentWork{AgentWorkState{AgentWorkState::Refused{}}, 9, std::nullopt, {}},
                                           std::nullopt});
     },
     RefreshKind::Targeted},
    {"read marks, drafts and a call",
     [](Document& d) { set_draft(d, "c_crit", "local draft"); },
     [](Document& d) {
         // Read marks on two channels, so both the selected channel and an unselected one change
         // their unread counts in the same merge.
         apply(d, ChatAction::MarkRead{"c_crit", "u_me", 3});
         apply(d, ChatAction::MarkRead{"c_general", "u_me", 1});
         set_draft(d, "c_crit", "remote draft");
         apply(d, ChatAction::JoinCall{"c_huddle", "u_me"});
     },
     RefreshKind::Targeted},
    // Raw writes another program could make: each reaches the records through one object only.
    {"a message in another channel becomes a reply", nullptr,
     [](Document& d) {
         (void)d.put(first_message_map(d, "c_general"), "parent", Scalar::str("m_elsewhere"));
         // The commit turns the raw put into a change the merge carries; since the journal never
         // saw it, the cache can only learn of it from the merged ops.
         d.commit();
     },
     RefreshKind::Targeted},
    {"a step deep inside agent work relabelled", nullptr,
     [](Document& d) {
         // Three maps deep (message, "work", "trace") before the step itself, so the touched
         // object is far below the message record it belongs to.
         const ObjId work = *get_map(d, message_map(d, "c_crit", "m_greta"), "work");
         const ObjId step = *get_map(d, *get_map(d, work, "trace"), "step_a");
         (void)d.put(step, "label", Scalar::str("second look"));
         d.commit();
     },
     RefreshKind::Targeted},
    {"a message's text replaced by a new text object", nullptr,
     [](Document& d) {
         // Puts a new Text object under "text", so the object the cache read before is no longer
         // reachable from the message.
         const ObjId text = *d.put_object(message_map(d, "c_crit", "m_tomas"), "text", ObjType::Text);
         (void)d.splice_text(text, 0, 0, "a new text");
         d.commit();
     },
     RefreshKind::Targeted},
    {"a history entry changed", nullptr,
     [](Document& d) {
         // Entry 0 of the message's history list, which the demo seed gives m_greta.
         const ObjId history = *get_list(d, message_map(d, "c_crit", "m_greta"), "history");
         (void)d.put(d.get(history, 0)->obj, "text", Scalar::str("rewritten past"));
         d.commit();
     },
     RefreshKind::Targeted},
    {"non-message items inserted into the list", nullptr,
     [](Document& d) {
         (void)d.insert(messages_list(d, "c_crit"), 3, Scalar::int64(7));
         (void)d.insert(messages_list(d, "c_general"), 0, Scalar::int64(8));
         // Scalars shift list positions without adding messages, so any position-based mapping
         // from list items to messages would drift.
         d.commit();
     },
     RefreshKind::Targeted},
    {"a key of the root written", nullptr,
     [](Document& d) {
         (void)d.put(kRoot, "seeded", Scalar::boolean(false));
         // A root key belongs to no single record, and the case expects the cache to answer with a
         // Full read.
         d.commit();
     },
     RefreshKind::Full},
};

class MergedResults : public ::testing::TestWithParam<MergeCase> {};

// Each case runs three times, with c_crit, c_general and an empty channel in the request, so
// targeted refreshes are checked both for the channel the edits hit and for requests that do not
// select it.
TEST_P(MergedResults, EqualAFreshReadAfterTheMerge) {
    const MergeCase& c = GetParam();
    for (const char* selected : {"c_crit", "c_general", ""}) {
        SCOPED_TRACE(selected);
        Document doc = shared_start();
        // Forked before the cache's first read, so both documents start from the same heads.
        Document other = doc.fork();
        const ReadModelRequest request{"u_me", selected};
        ReadModelCache cache;
        cache.refresh(doc, request);
        if (c.local) {
            c.local(doc);
            // Brings the cache up to date with the local edit before the merge, so the merge
            // refresh only has the remote ops left to account for.
            cache.refresh(doc, request);
        }
        c.remote(other);
        // The remote edits ran in this process and went into the same journal; clearing it leaves
        // the merged ops as the only trace of them.
        forget_remote_records();
        ASSERT_TRUE(doc.merge(other));
        // The merge refresh itself is expected to return true.
        EXPECT_TRUE(cache.refresh(doc, request));
        EXPECT_EQ(cache.last_refresh_kind(), c.kind);
        expect_same(cache.snapshot(), read_snapshot(doc, request));

        // Carried on: a local send follows the journal, the next merge the touched objects.
        apply(doc, send("c_crit", "m_after", "later"));
        cache.refresh(doc, request);
        expect_same(cache.snapshot(), read_snapshot(doc, request));
        // A second remote round after the first merge, again with the journal cleared, checks that
        // the cache's state after a merge still supports the next one.
        apply(other, ChatAction::AddReaction{"c_crit", "m_concept", "z", "u_owen"});
        apply(other, send("c_general", "m_remote_later"));
        forget_remote_records();
        ASSERT_TRUE(doc.merge(other));
        cache.refresh(doc, request);
        expect_same(cache.snapshot(), read_snapshot(doc, request));
    }
}

// Builds a test name by turning each character that is not a letter or digit into '_', e.g.
// "message's text" becomes "message_s_text".
INSTANTIATE_TEST_SUITE_P(ConcurrentEdits, MergedResults, ::testing::ValuesIn(kMerges), [](const auto& info) {
    std::string name;
    // Casts to unsigned char because isalnum on a negative char value is undefined.
    for (const char* c = info.param.name; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    return name;
});

// The unrelated document is seeded on its own and lacks the heads the cache last read from the
// first one.
TEST(ReadModelCacheMerges, HeadsTheDocumentLacksAreReadAfresh) {
    // A cache that last read another document's heads (the document was swapped under it).
    Document first = shared_start();
    Document unrelated;
    seed_demo(unrelated);
    ReadModelCache cache;
    const ReadModelRequest request{"u_me", "c_crit"};
    cache.refresh(first, request);
    cache.refresh(unrelated, request);
    // With heads it cannot find, the cache cannot compute a targeted difference and must read
    // everything.
    EXPECT_EQ(cache.last_refresh_kind(), RefreshKind::Full);
    expect_same(cache.snapshot(), read_snapshot(unrelated, request));
}

// Two peers act at random and merge now and then; after each merge the cache equals a fresh read.
TEST(ReadModelCacheMerges, RandomConcurrentRunsEqualFreshReads) {
    // A fixed seed keeps the random run the same on every execution.
    std::mt19937 random(20261214);
    Document mine = shared_start();
    Document theirs = mine.fork();
    std::vector<std::string> ids = {"m_open", "m_concept", "m_me1", "m_tomas", "m_owen", "m_clip", "m_greta", "m_me2"};
    const char* channels[] = {"c_crit", "c_general", "c_random"};
    ReadModelCache cache;
    ReadModelRequest request{"u_me", "c_crit"};
    cache.refresh(mine, request);
    for (int step = 0; step < 240; ++step) {
        Document& doc = random() % 2 ? mine : theirs;
        const std::string& id = ids[random() % ids.size()];
        // Three times in four the action goes to c_crit; otherwise 1 + random() % 2 picks index 1
        // or 2, c_general or c_random.
        const char* channel = channels[random() % 4 == 0 ? 1 + random() % 2 : 0];
        apply_random_action(doc, channel, id, ids, step, random, false);
        // Only the other peer's records are dropped; actions on mine stay in the journal, as local
        // actions would.
        if (&doc == &theirs) forget_remote_records();
        // About once in thirty steps the request moves to another channel, so the cache also meets
        // a changed request.
        if (random() % 30 == 0) request.channel = channels[random() % 3];
        if (random() % 4 == 0) {
            // Merges run both ways at different rates, so the two peers keep diverging and meeting
            // again.
            ASSERT_TRUE(mine.merge(theirs));
        }
        if (random() % 6 == 0) {
            ASSERT_TRUE(theirs.merge(mine));
        }
        // About a third of steps skip the refresh, so a later refresh sees several changes and
        // possibly a merge at once.
        if (random() % 3 == 0) continue;  // several changes between two refreshes
        cache.refresh(mine, request);
        expect_same(cache.snapshot(), read_snapshot(mine, request));
        // Stops at the first divergence and reports its step, since later steps would only repeat
        // the mismatch.
        if (::testing::Test::HasFailure()) FAIL() << "step " << step;
    }
}

}
