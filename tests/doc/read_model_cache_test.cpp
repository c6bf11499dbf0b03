#include <gtest/gtest.h>

#include "doc/document_writes.h"
#include "doc/read_model_cache.h"
#include "doc/seeds.h"
#include "doc_test_support.h"

namespace chat::test {
namespace {

void expect_same(const ReadModelSnapshot& a, const ReadModelSnapshot& b) {
    EXPECT_EQ(a.seeded, b.seeded);
    EXPECT_EQ(a.workspaces, b.workspaces);
    EXPECT_EQ(a.categories, b.categories);
    EXPECT_EQ(a.channels, b.channels);
    EXPECT_EQ(a.people, b.people);
    EXPECT_EQ(a.messages, b.messages);
    EXPECT_EQ(a.calls, b.calls);
}

TEST(ReadModelCache, KeepsResultsWhileTheHeadsAndRequestStayTheSame) {
    Document doc;
    seed_demo(doc);
    ReadModelCache cache;
    const ReadModelRequest request{"u_me", "c_crit"};
    EXPECT_TRUE(cache.refresh(doc, request));
    EXPECT_FALSE(cache.refresh(doc, request));
    expect_same(cache.snapshot(), read_snapshot(doc, request));
    EXPECT_EQ(cache.snapshot().messages.size(), 11u);
    EXPECT_EQ(cache.snapshot().calls.at("c_huddle").size(), 3u);

    // A new question, a committed change, or a merge rebuild it.
    EXPECT_TRUE(cache.refresh(doc, {"u_me", "c_general"}));
    EXPECT_EQ(cache.snapshot().messages.size(), 1u);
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
    EXPECT_TRUE(cache.refresh(doc, request));
    EXPECT_EQ(cache.snapshot().people[0].name, "Renamed");
    EXPECT_TRUE(cache.refresh(doc, request));
    doc.commit();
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
    EXPECT_TRUE(cache.snapshot().messages.empty());
}

}
}
