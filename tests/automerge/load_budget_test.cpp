// Inputs whose few bytes declare millions of rows or inflate a thousandfold fail with an error
// before they are expanded; the budget is one for the whole input, not one per column or chunk.
#include "hostile_chunks.h"

#include <automerge/document.h>

#include <gtest/gtest.h>

#include <string>

using namespace automerge;
using namespace hostile;

namespace {

ByteVec concat(const ByteVec& a, const ByteVec& b) {
    ByteVec out = a;
    out.insert(out.end(), b.begin(), b.end());
    return out;
}

}  // namespace

TEST(LoadBudget, ExpandingInputsAreRefused) {
    using automerge::detail::kDeflateBit;
    struct Case {
        const char* name;
        ByteVec data;
        size_t max_ops;  // 0: picked from the input
        const char* error;
    };
    const uint64_t huge = uint64_t{1} << 30;
    ByteVec two_deps_groups = sleb(-2);  // a literal run: no deps, then `huge` deps
    two_deps_groups.push_back(0);
    ByteVec huge_group = uleb(huge);
    two_deps_groups.insert(two_deps_groups.end(), huge_group.begin(), huge_group.end());
    std::vector<RawColumn> repeated_message = change_runs(40000);
    repeated_message.push_back({spec::kChangeMessage, run(40000, string_value(std::string(1000, 'm')))});
    // The budget of a small input is 32 MiB: past it alone, and past it only together.
    const ByteVec past_budget = deflated_zeros(size_t{34} << 20);
    const ByteVec half_past = deflated_zeros(size_t{17} << 20);

    const uint64_t many = uint64_t{1} << 19;
    const std::string long_string(1000, 'k');
    const Case cases[] = {
        // The 52-byte file that grew past 10 GB.
        {"changes declared by runs", document_chunk(change_runs(uint64_t{1} << 26)), 0, "too many changes"},
        {"deps declared by runs",
         document_chunk({{spec::kChangeActor, run(2, uleb(0))},
                         {spec::kChangeSeq, run(2, sleb(1))},
                         {spec::kChangeMaxOp, run(2, sleb(0))},
                         {spec::kChangeDepsGroup, two_deps_groups},
                         {spec::kChangeDepsIndex, run(huge, sleb(0))}}),
         0, "too many changes"},
        {"a long message repeated by a run", document_chunk(repeated_message), 0,
         "change messages expand beyond the limit"},
        {"one column inflating past the budget", document_chunk({{spec::kUnknown | kDeflateBit, past_budget}}),
         0, "compressed data expands beyond the limit"},
        {"two columns inflating past it together",
         document_chunk({{spec::kUnknown | kDeflateBit, half_past}},
                        {{spec::kUnknown | kDeflateBit, half_past}}),
         0, "compressed data expands beyond the limit"},
        {"two document chunks inflating past it together",
         concat(document_chunk({{spec::kUnknown | kDeflateBit, half_past}}),
                document_chunk({{spec::kUnknown | kDeflateBit, half_past}})),
         0, "compressed data expands beyond the limit"},
        {"a compressed change inflating past the budget",
         automerge::detail::make_chunk(automerge::detail::kCompressedChangeChunk, past_budget), 0,
         "compressed data expands beyond the limit"},
        {"successors declared by runs",
         document_chunk({}, {{spec::kOpKeyString, run(2, string_value("k"))},
                             {spec::kOpIdActor, run(2, uleb(0))},
                             {spec::kOpIdCounter, run(2, sleb(1))},
                             {spec::kOpAction, run(2, uleb(1))},
                             {spec::kOpValueMeta, run(2, uleb(0))},
                             {spec::kOpSuccGroup, run(2, uleb(uint64_t{1} << 20))},
                             {spec::kOpSuccActor, run(uint64_t{1} << 21, uleb(0))},
                             {spec::kOpSuccCounter, run(uint64_t{1} << 21, sleb(1))}}),
         1000, "too many ops"},
        {"preds declared by runs",
         automerge::detail::make_chunk(
             automerge::detail::kChangeChunk,
             change_contents({{spec::kOpKeyString, run(2, string_value("k"))},
                              {spec::kOpInsert, uleb(2)},
                              {spec::kOpAction, run(2, uleb(1))},
                              {spec::kOpValueMeta, run(2, uleb(0))},
                              {spec::kOpIdsGroup, run(2, uleb(uint64_t{1} << 19))},
                              {spec::kOpIdsActor, run(uint64_t{1} << 20, uleb(0))},
                              {spec::kOpIdsCounter, run(uint64_t{1} << 20, sleb(1))}})),
         1000, "too many ops"},
        {"a long key repeated by a run, held by each op of a change",
         automerge::detail::make_chunk(
             automerge::detail::kChangeChunk,
             change_contents({{spec::kOpKeyString, run(many, string_value(long_string))},
                              {spec::kOpInsert, uleb(many)},
                              {spec::kOpAction, run(many, uleb(1))},
                              {spec::kOpValueMeta, run(many, uleb(0))}})),
         0, "op keys expand beyond the limit"},
        {"a long mark name repeated by a run, held by each op of a document",
         document_chunk({}, {{spec::kOpKeyString, run(many, string_value("k"))},
                             {spec::kOpIdActor, run(many, uleb(0))},
                             {spec::kOpIdCounter, run(many, sleb(1))},
                             {spec::kOpAction, run(many, uleb(1))},
                             {spec::kOpValueMeta, run(many, uleb(0))},
                             {spec::kOpMarkName, run(many, string_value(long_string))}}),
         0, "op keys expand beyond the limit"},
    };
    for (const Case& c : cases) {
        auto loaded = Document::load(c.data, LoadOptions{.max_ops = c.max_ops});
        ASSERT_FALSE(loaded) << c.name;
        EXPECT_EQ(loaded.error().message, c.error) << c.name;
    }
    // Within the budget the same columns load: unknown columns are kept aside, unread.
    EXPECT_TRUE(Document::load(document_chunk({{spec::kUnknown | kDeflateBit, half_past}})));
}

TEST(LoadBudget, ChangesAppliedTogetherShareOneBudget) {
    Document source(ActorId{Bytes(16, 1)});
    for (const char* key : {"a", "b", "c"})
        source.put(kRoot, key, Scalar::int64(1));
    ChangeHash first = *source.commit(std::nullopt, 0);
    for (const char* key : {"a", "b", "c"})
        source.put(kRoot, key, Scalar::int64(2));
    source.commit(std::nullopt, 0);
    const std::vector<Bytes> changes = source.get_changes();
    ASSERT_EQ(changes.size(), 2u);

    // Three ops each: either alone fits four ops; both do not, and the first stays applied.
    Document doc;
    Status applied = doc.apply_changes(changes, LoadOptions{.max_ops = 4});
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error().message, "too many ops");
    EXPECT_EQ(doc.heads(), std::vector<ChangeHash>{first});
    EXPECT_TRUE(doc.apply_changes(std::span(&changes[1], 1), LoadOptions{.max_ops = 4}));
    EXPECT_EQ(doc.heads(), source.heads());
}

// A document may list as many actors as its bytes hold; listing them takes time linear in their
// number, and the ops that follow still compare actors by their bytes.
TEST(LoadBudget, ManyActorsAreListedInLinearTime) {
    ByteVec contents = uleb(60000);
    for (uint32_t i = 0; i < 60000; ++i) {
        const ByteVec actor = {uint8_t((59999 - i) >> 8), uint8_t(59999 - i)};  // descending
        ByteVec length = uleb(actor.size());
        contents.insert(contents.end(), length.begin(), length.end());
        contents.insert(contents.end(), actor.begin(), actor.end());
    }
    contents.insert(contents.end(), {0x00, 0x00, 0x00});  // no heads, no columns
    auto loaded = Document::load(automerge::detail::make_chunk(automerge::detail::kDocumentChunk, contents));
    ASSERT_TRUE(loaded) << loaded.error().message;

    // Concurrent puts by two of a long list of actors: the greater actor bytes win.
    Document a(ActorId{Bytes{0x01, 0xff}}), b(ActorId{Bytes{0x02, 0x00}});
    a.put(kRoot, "k", Scalar::str("a"));
    b.put(kRoot, "k", Scalar::str("b"));
    a.commit(std::nullopt, 0);
    b.commit(std::nullopt, 0);
    ASSERT_TRUE(loaded->merge(a));
    ASSERT_TRUE(loaded->merge(b));
    EXPECT_EQ(loaded->get(kRoot, "k")->scalar.bytes, "b");
}
