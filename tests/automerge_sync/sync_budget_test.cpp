// A sync message is one input: what it carries shares one budget, and a bomb in it is refused
// without touching the document.
#include "../automerge/hostile_chunks.h"

#include <automerge/sync.h>

#include <gtest/gtest.h>

using namespace automerge;
using namespace hostile;

TEST(SyncBudget, ExpandingMessagesAreRefusedAndTheDocumentKept) {
    using automerge::detail::kDeflateBit;
    const ByteVec inflating =
        document_chunk({{spec::kUnknown | kDeflateBit, deflated_zeros(size_t{17} << 20)}});
    struct Case {
        const char* name;
        std::vector<Bytes> entries;
        const char* error;  // nullptr: accepted
    };
    const Case cases[] = {
        // The 60-byte payload that took a client to 2 GB.
        {"changes declared by runs", {document_chunk(change_runs(uint64_t{1} << 26))}, "too many changes"},
        {"one entry inflating within the budget", {inflating}, nullptr},
        {"two entries inflating past it together",
         {inflating, inflating},
         "compressed data expands beyond the limit"},
    };
    for (const Case& c : cases) {
        Document doc(ActorId{Bytes(16, 0x5a)});
        doc.put(kRoot, "k", Scalar::int64(1));
        const ChangeHash head = *doc.commit(std::nullopt, 0);
        SyncMessage message;
        message.version = SyncMessage::Version::V2;
        message.changes = c.entries;
        SyncState state;
        Status received = receive_sync_message(doc, state, message.encode());
        if (c.error) {
            ASSERT_FALSE(received) << c.name;
            EXPECT_EQ(received.error().message, c.error) << c.name;
        } else {
            EXPECT_TRUE(received) << c.name << ": " << received.error().message;
        }
        EXPECT_EQ(doc.heads(), std::vector<ChangeHash>{head}) << c.name;
        EXPECT_EQ(doc.get(kRoot, "k")->scalar.int_value, 1) << c.name;
    }
}
