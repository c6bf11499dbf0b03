/*
 * Checks ReadModelCache, which keeps a ReadModelSnapshot for a request of person and selected
 * channel, against read_snapshot, a fresh read of the same document. refresh returns true when it
 * rebuilt and false when it kept its results; the tests expect false only when heads and request
 * are unchanged and no ops are open. The carried namespace runs every kind of change through a
 * filled cache and compares it with a fresh read. It also checks offer_read_ahead: a read of one
 * channel offered ahead is taken only for the same document, channel and heads, and is used up by
 * the first request. A long random run of mixed actions closes the file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <random>

#include "doc/document_writes.h"
#include "doc/read_ahead.h"
#include "doc/read_model_cache.h"
#include "doc/seeds.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

TEST(ReadModelCache, KeepsResultsWhileTheHeadsAndRequestStayTheSame) {
    Document doc;
    seed_demo(doc);
    ReadModelCache cache;
    const ReadModelRequest request{"u_me", "c_crit"};
    EXPECT_TRUE(cache.refresh(doc, request));
    // Nothing changed, so the second refresh keeps its results.
    EXPECT_FALSE(cache.refresh(doc, request));
    expect_same(cache.snapshot(), read_snapshot(doc, request));
    EXPECT_EQ(cache.snapshot().messages.size(), 11u);
    EXPECT_EQ(cache.snapshot().calls.at("c_huddle").size(), 3u);

    // A new question, a committed change, or a merge rebuild it.
    EXPECT_TRUE(cache.refresh(doc, {"u_me", "c_general"}));
    EXPECT_EQ(cache.snapshot().messages.size(), 1u);
    // A committed MarkRead changes the heads, which forces a rebuild.
    apply(doc, ChatAction::MarkRead{"c_general", "u_me", 1});
    EXPECT_TRUE(cache.refresh(doc, {"u_me", "c_general"}));
    expect_same(cache.snapshot(), read_snapshot(doc, {"u_me", "c_general"}));

    Document other = doc.fork();
    apply(other, send("c_general", "m_from_peer"));
    ASSERT_TRUE(doc.merge(other));
    EXPECT_TRUE(cache.refresh(doc, {"u_me", "c_general"}));
    EXPECT_EQ(cache.snapshot().messages.size(), 2u);
}

TEST(ReadModelCache, UncommittedOpsAreAlwaysReadAfresh) {
    Document doc;
    seed_starter(doc, "u_me", "You", "YO");
    ReadModelCache cache;
    const ReadModelRequest request{"u_me", "c_general"};
    cache.refresh(doc, request);
    upsert_person(doc, {"u_me", "Renamed", "RE", 0, PersonStatus::Online});  // open, same heads
    // Open ops force a rebuild each time, even with nothing new since the last refresh.
    EXPECT_TRUE(cache.refresh(doc, request));
    EXPECT_EQ(cache.snapshot().people[0].name, "Renamed");
    EXPECT_TRUE(cache.refresh(doc, request));
    doc.commit();
    // The commit changes the heads once; after that the cache settles.
    EXPECT_TRUE(cache.refresh(doc, request));
    EXPECT_FALSE(cache.refresh(doc, request));
}

TEST(ReadModelCache, UnreadCountsAreTheLocalPersons) {
    Document doc;
    seed_demo(doc);
    apply(doc, ChatAction::MarkRead{"c_crit", "u_me", 6});
    ReadModelCache cache;
    cache.refresh(doc, {"u_me", ""});
    for (const Channel& channel : cache.snapshot().channels)
        EXPECT_EQ(channel.unread, channel.id == "c_crit" ? 2u : channel.id == "c_general" ? 1u : 0u) << channel.id;
    // An empty selected channel yields no messages.
    EXPECT_TRUE(cache.snapshot().messages.empty());
}

}
}

// ---- results carried forward through changes ----
//
// A cache that has read a document is refreshed after one kind of change; what it holds must
// be exactly what a fresh read returns, for the selected channel and for another one.

namespace chat::test::carried {

using Change = void (*)(Document&);

// An AgentWork in the Taken state since the given value, with no second value and an empty last
// field.
AgentWork taken_at(std::int64_t since) { return AgentWork{AgentWorkState{AgentWorkState::Taken{}}, since, std::nullopt, {}}; }

// A raw non-message item at the head of c_crit, so list positions and message positions differ.
void put_scalar_at_head(Document& doc) {
    // Assumes the messages map and the c_crit list exist, as they do after seed_demo.
    const ObjId list = *get_list(doc, *get_map(doc, kRoot, "messages"), "c_crit");
    (void)doc.insert(list, 0, Scalar::str("not a message"));
    doc.commit();
}

struct ChangeCase {
    const char* name;
    Change change;
};

// Lets gtest print a case by its name in failure output.
void PrintTo(const ChangeCase& c, std::ostream* out) { *out << c.name; }

// Each entry applies one kind of change, or a short sequence of them, to a seeded document.
const ChangeCase kChanges[] = {
    {"send", [](Document& d) { apply(d, send("c_crit", "m_new", "fresh")); }},
    {"send to another channel", [](Document& d) { apply(d, send("c_general", "m_elsewhere")); }},
    {"reply", [](Document& d) { apply(d, send("c_crit", "m_reply", "in a thread", "m_open")); }},
    {"refused reply to a reply", [](Document& d) { apply(d, send("c_crit", "m_r2", "no", "m_concept")); }},
    {"edit", [](Document& d) { apply(d, ChatAction::EditMessage{"c_crit", "m_me1", "changed words", 900}); }},
    {"edit in another channel", [](Document& d) { apply(d, ChatAction::EditMessage{"c_general", "m_main", "hi", 900}); }},
    {"add reaction", [](Document& d) { apply(d, ChatAction::AddReaction{"c_crit", "m_tomas", "x", "u_owen"}); }},
    {"remove reaction", [](Document& d) {
         apply(d, ChatAction::RemoveReaction{"c_crit", "m_tomas", "\xF0\x9F\x91\x8D", "u_me"});
     }},
    {"pin", [](Document& d) { apply(d, ChatAction::PinMessage{"c_crit", "m_owen", true}); }},
    {"agent work", [](Document& d) {
         apply(d, ChatAction::SetAgentWork{"c_crit", "m_greta", taken_at(5), std::nullopt});
     }},
    {"delete first", [](Document& d) { apply(d, ChatAction::DeleteMessage{"c_crit", "m_open"}); }},
    {"delete last", [](Document& d) { apply(d, ChatAction::DeleteMessage{"c_crit", "m_me2"}); }},
    {"delete then send then edit", [](Document& d) {
         apply(d, ChatAction::DeleteMessage{"c_crit", "m_me1"});
         apply(d, send("c_crit", "m_after"));
         apply(d, ChatAction::EditMessage{"c_crit", "m_after", "edited at once", 901});
         apply(d, ChatAction::AddReaction{"c_crit", "m_greta", "y", "u_me"});
     }},
    {"send then delete it", [](Document& d) {
         apply(d, send("c_crit", "m_brief"));
         apply(d, ChatAction::DeleteMessage{"c_crit", "m_brief"});
     }},
    {"delete the selected channel", [](Document& d) { apply(d, ChatAction::DeleteChannel{"c_crit"}); }},
    {"delete another channel", [](Document& d) { apply(d, ChatAction::DeleteChannel{"c_general"}); }},
    {"delete and recreate the channel", [](Document& d) {
         apply(d, ChatAction::DeleteChannel{"c_crit"});
         apply(d, ChatAction::CreateChannel{"ws_acme", "cat_acme_main", "c_crit", "again", ChannelKind::Text});
         apply(d, send("c_crit", "m_reborn"));
     }},
    {"rename channel", [](Document& d) { apply(d, ChatAction::RenameChannel{"c_crit", "crit"}); }},
    {"mark read", [](Document& d) { apply(d, ChatAction::MarkRead{"c_crit", "u_me", 2}); }},
    {"join call", [](Document& d) { apply(d, ChatAction::JoinCall{"c_huddle", "u_me"}); }},
    {"draft", [](Document& d) { set_draft(d, "c_crit", "typing"); }},
    {"person record", [](Document& d) {
         upsert_person(d, {"u_me", "Me Renamed", "MR", 2, PersonStatus::Dnd});
         d.commit();
     }},
    {"merge", [](Document& d) {
         // The fork makes its own send and edit, while the local side sends too, so the merge
         // brings in concurrent changes.
         Document other = d.fork();
         apply(other, send("c_crit", "m_peer"));
         apply(other, ChatAction::EditMessage{"c_crit", "m_open", "peer edit", 902});
         apply(d, send("c_crit", "m_local"));
         ASSERT_TRUE(d.merge(other));
     }},
    {"raw item, then actions around it", [](Document& d) {
         put_scalar_at_head(d);
         apply(d, ChatAction::EditMessage{"c_crit", "m_concept", "after the scalar", 903});
         apply(d, ChatAction::DeleteMessage{"c_crit", "m_open"});
         apply(d, send("c_crit", "m_tail"));
     }},
};

class CarriedResults : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(CarriedResults, EqualAFreshReadAfterTheChange) {
    // An empty selected channel is tried as well as two real ones.
    for (const char* selected : {"c_crit", "c_general", ""}) {
        Document doc;
        seed_demo(doc);
        // The cache first holds results for positions that differ from message positions.
        put_scalar_at_head(doc);
        ReadModelCache cache;
        const ReadModelRequest request{"u_me", selected};
        // The first refresh fills the cache, so the second must carry its results or rebuild them
        // correctly.
        cache.refresh(doc, request);
        GetParam().change(doc);
        cache.refresh(doc, request);
        SCOPED_TRACE(selected);
        expect_same(cache.snapshot(), read_snapshot(doc, request));
        // And once more after a later send, from the carried results.
        apply(doc, send("c_crit", "m_later"));
        cache.refresh(doc, request);
        expect_same(cache.snapshot(), read_snapshot(doc, request));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryKindOfChange, CarriedResults, ::testing::ValuesIn(kChanges),
                         [](const auto& info) {
                             // Characters that are not alphanumeric become underscores, so "send
                             // to another channel" is named send_to_another_channel.
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Long runs of mixed actions, refreshed after some of them only: each refresh equals a fresh read.
// A read-ahead is taken only for the document, channel and heads it was read at; a marked text
// shows whether the cache used it. Whatever the first request, the offer is gone after it.
struct ReadAheadCase {
    const char* name;
    // Runs after the offer is made, to disturb the conditions it was read under.
    std::function<void(Document& doc)> after_offer;
    // The channel the cache is asked for.
    const char* channel;
    // When set, the cache reads the fork instead of the document the offer was made on.
    bool other_document;
    // Whether the cache is expected to use the offer.
    bool taken;
};

const ReadAheadCase kReadAheadCases[] = {
    {"fits", [](Document&) {}, "c_crit", false, true},
    {"another_channel", [](Document&) {}, "c_general", false, false},
    {"a_change_committed", [](Document& doc) { apply(doc, ChatAction::MarkRead{"c_crit", "u_me", 2}); }, "c_crit",
     false, false},
    {"ops_not_committed",
     [](Document& doc) { upsert_person(doc, {"u_me", "Renamed", "RE", 0, PersonStatus::Online}); }, "c_crit", false,
     false},
    {"another_document", [](Document&) {}, "c_crit", true, false},
};

class ReadAhead : public ::testing::TestWithParam<ReadAheadCase> {};

TEST_P(ReadAhead, IsTakenOnlyWhereItFits) {
    const ReadAheadCase& c = GetParam();
    Document doc;
    seed_demo(doc);
    Document other = doc.fork();
    PositionedMessages ahead = read_positioned_messages(doc, "c_crit", true);
    ASSERT_FALSE(ahead.messages.empty());
    // Marking the last message's text makes a snapshot built from the offer recognisable.
    ahead.messages.back().text = "read ahead";
    offer_read_ahead(doc, "c_crit", std::move(ahead));
    c.after_offer(doc);

    // other was forked before the offer, so it has the same heads but is a different document.
    Document& reader = c.other_document ? other : doc;
    ReadModelCache cache;
    cache.refresh(reader, {"u_me", c.channel});
    const bool marked = !cache.snapshot().messages.empty() && cache.snapshot().messages.back().text == "read ahead";
    EXPECT_EQ(marked, c.taken);
    // A refused offer must leave the snapshot equal to a fresh read.
    if (!c.taken) expect_same(cache.snapshot(), read_snapshot(reader, {"u_me", c.channel}));

    ReadModelCache later;  // the offer was used up by the first request
    later.refresh(doc, {"u_me", "c_crit"});
    // Assumes c_crit still reads messages, as it does in every case here.
    EXPECT_NE(later.snapshot().messages.back().text, "read ahead");
}

INSTANTIATE_TEST_SUITE_P(Cases, ReadAhead, ::testing::ValuesIn(kReadAheadCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Before the window picks its channel, a refresh counts that channel's unread messages from the
// read-ahead (here marked by one top-level message turned into a reply) without taking it, and
// only while it fits.
TEST(ReadAheadTally, CountsUnreadBeforeTheChannelIsOpenedAndLeavesTheOffer) {
    for (const bool committed_after : {false, true}) {
        SCOPED_TRACE(committed_after ? "a change committed after the offer" : "fits");
        Document doc;
        seed_demo(doc);
        apply(doc, ChatAction::MarkRead{"c_crit", "u_me", 6});  // two unread
        PositionedMessages ahead = read_positioned_messages(doc, "c_crit", true);
        // Turning the last top-level message into a reply to m_marked makes a tally taken from the
        // offer one unread short of a fresh read.
        auto top_level = std::find_if(ahead.messages.rbegin(), ahead.messages.rend(),
                                      [](const Message& message) { return !message.parent; });
        ASSERT_NE(top_level, ahead.messages.rend());
        top_level->parent = "m_marked";
        ahead.messages.back().text = "read ahead";
        offer_read_ahead(doc, "c_crit", std::move(ahead));
        if (committed_after) apply(doc, ChatAction::MarkRead{"c_general", "u_me", 1});

        ReadModelCache cache;
        cache.refresh(doc, {"u_me", ""});
        const ReadModelSnapshot fresh = read_snapshot(doc, {"u_me", ""});
        for (size_t i = 0; i < fresh.channels.size(); ++i) {
            // Only c_crit shows the tally from the offer, and only when nothing was committed
            // after it.
            const bool marked = fresh.channels[i].id == "c_crit" && !committed_after;
            EXPECT_EQ(cache.snapshot().channels[i].unread, fresh.channels[i].unread - (marked ? 1 : 0))
                << fresh.channels[i].id;
        }
        cache.refresh(doc, {"u_me", "c_crit"});
        // The tally left the offer in place, so opening c_crit still takes it while it fits.
        EXPECT_EQ(cache.snapshot().messages.back().text == "read ahead", !committed_after);
    }
}

TEST(ReadModelCache, MixedActionRunsEqualFreshReads) {
    // A fixed seed makes every run repeat the same actions.
    std::mt19937 random(20261213);
    Document doc;
    seed_demo(doc);
    ReadModelCache cache;
    std::vector<std::string> ids = {"m_open", "m_concept", "m_me1", "m_tomas", "m_owen", "m_clip", "m_greta", "m_me2"};
    const char* channels[] = {"c_crit", "c_general"};
    ReadModelRequest request{"u_me", "c_crit"};
    for (int step = 0; step < 300; ++step) {
        const std::string& id = ids[random() % ids.size()];
        // About one step in five acts on c_general.
        const char* channel = channels[random() % 5 == 0 ? 1 : 0];
        apply_random_action(doc, channel, id, ids, step, random, true);
        // About one step in 25 switches the selected channel.
        if (random() % 25 == 0) request.channel = request.channel == "c_crit" ? "c_general" : "c_crit";
        // About a third of the steps skip the refresh, so several changes pile up between
        // refreshes.
        if (random() % 3 == 0) continue;  // several changes between two refreshes
        cache.refresh(doc, request);
        ASSERT_NO_FATAL_FAILURE(expect_same(cache.snapshot(), read_snapshot(doc, request))) << "step " << step;
        // Stops at the first diverging step, since expect_same may report failures that are not
        // fatal.
        if (::testing::Test::HasFailure()) FAIL() << "step " << step;
    }
}

}  // namespace carried
