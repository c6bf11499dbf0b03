// Text edited in every way runs of plain characters can be broken up: typing in the middle,
// deleting inside, concurrent inserts at the same spot, and documents saved and loaded between
// edits (a loaded text keeps untouched typing as runs).
#include <automerge/document.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace automerge;

namespace {

const char* const kPieces[] = {"a", "b", "z", " ", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};

std::string random_text(std::mt19937& rng, size_t max_chars, std::vector<std::string>& chars) {
    std::string out;
    chars.clear();
    size_t n = 1 + rng() % max_chars;
    for (size_t i = 0; i < n; ++i) {
        chars.push_back(kPieces[rng() % std::size(kPieces)]);
        out += chars.back();
    }
    return out;
}

std::string joined(const std::vector<std::string>& model) {
    std::string out;
    for (const std::string& c : model) out += c;
    return out;
}

// One random edit on `doc` and the same edit on `model` (one string per code point).
void random_edit(std::mt19937& rng, Document& doc, ObjId text, std::vector<std::string>& model) {
    std::vector<std::string> chars;
    size_t pos = model.empty() ? 0 : rng() % (model.size() + 1);
    if (rng() % 3 == 0) pos = model.size();  // typing on at the end is the common case
    size_t del = (!model.empty() && rng() % 4 == 0) ? std::min<size_t>(1 + rng() % 5, model.size() - std::min(pos, model.size())) : 0;
    std::string insert = rng() % 5 == 0 ? std::string() : random_text(rng, 12, chars);
    ASSERT_TRUE(doc.splice_text(text, pos, del, insert).ok());
    model.erase(model.begin() + static_cast<ptrdiff_t>(pos), model.begin() + static_cast<ptrdiff_t>(pos + del));
    model.insert(model.begin() + static_cast<ptrdiff_t>(pos), chars.begin(), chars.end());
}

Document reloaded(Document& doc) {
    auto copy = Document::load(doc.save());
    EXPECT_TRUE(copy.ok()) << copy.error().message;
    copy->set_actor_id(doc.actor_id());
    return std::move(*copy);
}

ActorId actor(uint8_t b) { return ActorId{Bytes(16, b)}; }

// Object ids are per document instance: a loaded copy is asked again.
ObjId text_of(const Document& doc) { return doc.get(kRoot, "t")->obj; }

}  // namespace

class TextRuns : public ::testing::TestWithParam<unsigned> {};

TEST_P(TextRuns, EditsMatchAPlainModelAcrossSavesAndLoads) {
    std::mt19937 rng(GetParam());
    Document doc(actor(1));
    ObjId text = *doc.put_object(kRoot, "t", ObjType::Text);
    std::vector<std::string> model;
    for (int step = 0; step < 300; ++step) {
        random_edit(rng, doc, text, model);
        if (rng() % 3 == 0) doc.commit();
        if (rng() % 40 == 0) {
            doc = reloaded(doc);
            text = text_of(doc);
        }
        ASSERT_EQ(doc.text(text), joined(model)) << "step " << step;
        ASSERT_EQ(doc.length(text), model.size());
        if (!model.empty()) {
            size_t i = rng() % model.size();
            auto value = doc.get(text, i);
            ASSERT_TRUE(value && !value->is_object);
            EXPECT_EQ(value->scalar.bytes, model[i]) << "index " << i;
        }
    }
    Document copy = reloaded(doc);
    EXPECT_EQ(copy.text(text_of(copy)), joined(model));
    EXPECT_EQ(copy.heads(), doc.heads());
    EXPECT_EQ(copy.save(), doc.save());
}

TEST_P(TextRuns, ConcurrentEditorsConvergeAndLoadedHistoryReplays) {
    std::mt19937 rng(GetParam());
    Document base(actor(1));
    ObjId text = *base.put_object(kRoot, "t", ObjType::Text);
    base.splice_text(text, 0, 0, "the quick brown fox jumps over the lazy dog");
    base.commit();
    base = reloaded(base);  // the shared start is a loaded run
    text = text_of(base);
    std::vector<Document> peers;
    for (uint8_t p = 0; p < 3; ++p) peers.push_back(base.fork(actor(static_cast<uint8_t>(10 + p))));
    std::vector<std::vector<std::string>> models(3);
    for (int round = 0; round < 12; ++round) {
        for (size_t p = 0; p < peers.size(); ++p) {
            // Each peer edits its own view; the model only tracks positions, the merge decides.
            std::vector<std::string> view;
            text = text_of(peers[p]);
            std::string current = peers[p].text(text);
            for (size_t i = 0; i < current.size();) {
                size_t len = (static_cast<uint8_t>(current[i]) >= 0xf0) ? 4 : (static_cast<uint8_t>(current[i]) >= 0xe0) ? 3
                             : (static_cast<uint8_t>(current[i]) >= 0xc0) ? 2 : 1;
                view.push_back(current.substr(i, len));
                i += len;
            }
            for (int e = 0; e < 4; ++e) random_edit(rng, peers[p], text, view);
            peers[p].commit();
            if (rng() % 4 == 0) {
                ActorId keep = peers[p].actor_id();
                peers[p] = reloaded(peers[p]);
                peers[p].set_actor_id(keep);
            }
        }
        size_t a = rng() % 3, b = rng() % 3;
        if (a != b) ASSERT_TRUE(peers[a].merge(peers[b]).ok());
    }
    for (size_t p = 1; p < peers.size(); ++p) ASSERT_TRUE(peers[0].merge(peers[p]).ok());
    for (size_t p = 1; p < peers.size(); ++p) ASSERT_TRUE(peers[p].merge(peers[0]).ok());
    for (size_t p = 1; p < peers.size(); ++p) {
        EXPECT_EQ(peers[p].text(text_of(peers[p])), peers[0].text(text_of(peers[0])));
        EXPECT_EQ(peers[p].heads(), peers[0].heads());
    }
    // A loaded copy rebuilds every change from its runs: replaying them gives the same document.
    Document loaded = reloaded(peers[0]);
    Document replayed(actor(99));
    ASSERT_TRUE(replayed.apply_changes(loaded.get_changes()).ok());
    EXPECT_EQ(replayed.heads(), peers[0].heads());
    EXPECT_EQ(replayed.text(text_of(replayed)), peers[0].text(text_of(peers[0])));
    EXPECT_EQ(replayed.save(), peers[0].save());
}

INSTANTIATE_TEST_SUITE_P(Seeds, TextRuns, ::testing::Values(1u, 2u, 3u, 42u, 2026u));
