/*
 * Checks the low-level encodings against fixed reference bytes and against round trips: LEB128
 * integers, run-length unsigned columns, delta columns, boolean columns, and raw deflate. Each
 * encoder collects values through append-style calls, and finish returns the bytes. The matching
 * decoders read those bytes back one value at a time through next. Batch appends must produce
 * exactly the bytes of repeated single appends. Deflate is checked by inflating every compressed
 * input back to its original bytes.
 */
#include "columns.h"
#include "deflate.h"
#include "leb128.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <string>

using namespace automerge::detail;

namespace {

// Each int is truncated to one byte, so the tables can be written as plain integer lists.
ByteVec bytes(std::initializer_list<int> list) {
    ByteVec out;
    for (int b : list) out.push_back(static_cast<uint8_t>(b));
    return out;
}

}  // namespace

// The writers must emit the shortest form, and each read must consume exactly the bytes written.
// The empty span after read_sleb shows the reader advances its span past what it parsed.
TEST(Leb128, WritesShortestForms) {
    struct Case {
        int64_t value;
        ByteVec sleb;
    };
    const Case cases[] = {
        {0, bytes({0x00})},     {-1, bytes({0x7f})},        {63, bytes({0x3f})},
        {-64, bytes({0x40})},   {64, bytes({0xc0, 0x00})}, {-65, bytes({0xbf, 0x7f})},
        {INT64_MIN, bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x7f})},
    };
    for (const Case& c : cases) {
        ByteVec out;
        write_sleb(out, c.value);
        EXPECT_EQ(out, c.sleb) << c.value;
        std::span<const uint8_t> in = out;
        EXPECT_EQ(read_sleb(in), c.value);
        EXPECT_TRUE(in.empty());
    }
    for (uint64_t v : std::initializer_list<uint64_t>{0, 127, 128, 300, UINT64_MAX}) {
        ByteVec out;
        write_uleb(out, v);
        // uleb_size must predict the written length exactly, up to the ten bytes of UINT64_MAX.
        EXPECT_EQ(out.size(), uleb_size(v));
        std::span<const uint8_t> in = out;
        EXPECT_EQ(read_uleb(in), v);
    }
}

// Each input must give no value: a longer form than needed, a final byte still marked as
// continuing, more bits than 64, more than ten bytes, or nothing at all.
TEST(Leb128, RejectsOverlongOverflowingAndTruncated) {
    const ByteVec bad_uleb[] = {
        bytes({0x80, 0x00}),                                                   // overlong zero
        bytes({0xff, 0x00}),                                                   // overlong 127
        bytes({0x80}),                                                         // truncated
        bytes({0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x02}),  // 2^64 and beyond
        bytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}),
        ByteVec{},                                                             // nothing
    };
    for (const ByteVec& b : bad_uleb) {
        std::span<const uint8_t> in = b;
        EXPECT_FALSE(read_uleb(in).has_value());
    }
    const ByteVec bad_sleb[] = {
        bytes({0x80, 0x00}),  // overlong 0
        bytes({0xff, 0x7f}),  // overlong -1
        bytes({0xc0}),        // truncated
        ByteVec{},            // nothing
    };
    for (const ByteVec& b : bad_sleb) {
        std::span<const uint8_t> in = b;
        EXPECT_FALSE(read_sleb(in).has_value());
    }
}

// Each block feeds a fixed sequence to one encoder and compares finish with reference bytes. Any
// change to run splitting or null handling changes these bytes.
TEST(ColumnEncoding, MatchesReferenceBytes) {
    {
        UIntRleEncoder e;
        for (int v : {0, 0, 0}) e.append(v);
        e.append_null();
        e.append_null();
        for (int v : {1, 2, 3}) e.append(v);
        EXPECT_EQ(e.finish(), bytes({0x03, 0x00, 0x00, 0x02, 0x7d, 0x01, 0x02, 0x03}));
    }
    {
        DeltaEncoder e;
        for (int v : {3, 4, 5, 6, 9, 7, 8}) e.append(v);
        EXPECT_EQ(e.finish(), bytes({0x7f, 0x03, 0x03, 0x01, 0x7d, 0x03, 0x7e, 0x01}));
    }
    {
        BooleanEncoder e;
        for (bool v : {true, true, false, false, false}) e.append(v);
        EXPECT_EQ(e.finish(), bytes({0x00, 0x02, 0x03}));
    }
    {
        UIntRleEncoder e;
        for (int v : {0, 1, 2, 2, 2}) e.append(v);
        EXPECT_EQ(e.finish(), bytes({0x7e, 0x00, 0x01, 0x03, 0x02}));
    }
    {
        // A column of nulls only is written as nothing; trailing nulls after values are kept.
        UIntRleEncoder only_nulls;
        only_nulls.append_null();
        only_nulls.append_null();
        EXPECT_TRUE(only_nulls.finish().empty());
        UIntRleEncoder trailing;
        trailing.append(5);
        trailing.append_null();
        EXPECT_EQ(trailing.finish(), bytes({0x7f, 0x05, 0x00, 0x01}));
    }
    {
        // A literal run that meets a repeat of its last value hands it over to a run.
        UIntRleEncoder e;
        for (int v : {1, 2, 3, 3, 3, 4}) e.append(v);
        EXPECT_EQ(e.finish(), bytes({0x7e, 0x01, 0x02, 0x03, 0x03, 0x7f, 0x04}));
    }
}

// Round trips through the decoders, including nulls between values. The jumps from INT64_MAX to
// INT64_MIN and back toward 0 are differences outside int64, yet the exact values must come back.
TEST(ColumnEncoding, DecodersReadWhatEncodersWrite) {
    std::vector<std::optional<uint64_t>> values = {1, 1, std::nullopt, 7, 8, 9, 9, std::nullopt, std::nullopt, 2};
    UIntRleEncoder e;
    for (auto v : values) v ? e.append(*v) : e.append_null();
    ByteVec data = e.finish();
    UIntRleDecoder d(data);
    for (auto expected : values) {
        std::optional<uint64_t> got;
        ASSERT_TRUE(d.next(got));
        EXPECT_EQ(got, expected);
    }
    // done confirms the decoder consumed the whole column after the last value.
    EXPECT_TRUE(d.done());

    std::vector<int64_t> deltas = {5, 4, 100, -7, INT64_MAX, INT64_MIN, 0};
    DeltaEncoder de;
    for (auto v : deltas) de.append(v);
    ByteVec ddata = de.finish();
    DeltaDecoder dd(ddata);
    for (auto expected : deltas) {
        std::optional<int64_t> got;
        ASSERT_TRUE(dd.next(got));
        EXPECT_EQ(got, expected);
    }

    std::vector<bool> flags = {true, false, false, true, true, true, false};
    BooleanEncoder be;
    for (bool f : flags) be.append(f);
    ByteVec bdata = be.finish();
    BooleanDecoder bd(bdata);
    for (bool expected : flags) {
        bool got;
        ASSERT_TRUE(bd.next(got));
        EXPECT_EQ(got, expected);
    }
}

// Appending a value n times at once must write exactly what n single appends write, whatever
// state the encoder is in (empty, after nulls, a lone value, a run, a literal).
TEST(ColumnEncoding, RepeatedAppendsMatchSingleAppends) {
    struct Step {
        std::optional<uint64_t> value;  // none: nulls
        size_t count;
    };
    // Cases cover a run from empty, values after nulls, a run after a lone value, a run after a
    // literal, trailing nulls, split runs of one value, and counts of zero that must write
    // nothing.
    const std::vector<std::vector<Step>> cases = {
        {{5, 3}},
        {{std::nullopt, 2}, {5, 4}},
        {{1, 1}, {5, 4}},
        {{1, 1}, {2, 1}, {5, 4}},
        {{1, 1}, {2, 1}, {2, 3}, {std::nullopt, 5}, {2, 1}},
        {{5, 2}, {5, 2}, {6, 1}, {std::nullopt, 1}},
        {{7, 0}, {8, 1}, {std::nullopt, 0}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(c);
        UIntRleEncoder one_by_one, repeated;
        BooleanEncoder bools_one, bools_repeated;
        DeltaEncoder deltas_one, deltas_repeated;
        // Delta values for each step are consecutive from next. Between steps next jumps by
        // count+7, so each step starts a fresh stretch of deltas.
        int64_t next = 10;
        for (const Step& step : cases[c]) {
            for (size_t i = 0; i < step.count; ++i) {
                if (step.value)
                    one_by_one.append(*step.value);
                else
                    one_by_one.append_null();
                bools_one.append(step.value.has_value());
                deltas_one.append(next + static_cast<int64_t>(i));
            }
            if (step.value)
                repeated.append_repeated(*step.value, step.count);
            else
                repeated.append_nulls(step.count);
            bools_repeated.append_repeated(step.value.has_value(), step.count);
            // append_consecutive(next, n) must equal appending next, next+1, ..., next+n-1 one at
            // a time.
            deltas_repeated.append_consecutive(next, step.count);
            next += static_cast<int64_t>(step.count) + 7;
        }
        EXPECT_EQ(one_by_one.finish(), repeated.finish());
        EXPECT_EQ(bools_one.finish(), bools_repeated.finish());
        EXPECT_EQ(deltas_one.finish(), deltas_repeated.finish());
    }
}

// Large saves compress on two threads, one input cut in two and joined again: every input must
// come back whole, wherever the cut falls and whether or not the second part refers back to the
// first.
TEST(ColumnCompression, EveryInputInflatesBackWhereverTheCutFalls) {
    // A fixed seed makes the random inputs the same on every run.
    std::mt19937 rng(7);
    auto random_bytes = [&](size_t n) {
        ByteVec out(n);
        for (uint8_t& b : out) b = static_cast<uint8_t>(rng());
        return out;
    };
    auto repeating_text = [](size_t n) {
        const std::string phrase = "the layout of the release notes and what comes next; ";
        ByteVec out(n);
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(phrase[i % phrase.size()]);
        return out;
    };
    auto counting_numbers = [](size_t n) {  // as a list's values: nothing repeats
        ByteVec out;
        for (uint64_t i = 0; i < n; ++i) write_uleb(out, i * 7);
        return out;
    };
    struct Case {
        const char* name;
        std::vector<ByteVec> inputs;
    };
    // Sizes are chosen so the split for two threads falls in the middle of one input, on the
    // border between inputs, inside a later input, or a byte into one. The small case stays below
    // the split size.
    const Case cases[] = {
        {"numbers that never repeat (compressed by runs only)", {counting_numbers(80'000), repeating_text(20'000)}},
        {"small enough for one thread", {repeating_text(300), random_bytes(1000)}},
        {"one large input cut in its middle", {repeating_text(200'000)}},
        {"one large incompressible input", {random_bytes(150'000)}},
        {"the cut at the border of two inputs", {repeating_text(50'000), random_bytes(50'000)}},
        {"the cut inside the second of several", {random_bytes(20'000), repeating_text(90'000), random_bytes(30'000), repeating_text(300)}},
        {"the cut a byte into an input", {repeating_text(49'999), repeating_text(50'001)}},
    };
    for (const Case& c : cases) {
        std::vector<DeflateInput> spans(c.inputs.begin(), c.inputs.end());
        // One compressed buffer comes back per input, in input order.
        std::vector<ByteVec> compressed = deflate_raw_all(spans);
        ASSERT_EQ(compressed.size(), c.inputs.size()) << c.name;
        for (size_t i = 0; i < c.inputs.size(); ++i) {
            // inflate_raw is told the original size, and its output must match the input byte for
            // byte.
            auto back = inflate_raw(compressed[i], c.inputs[i].size());
            ASSERT_TRUE(back) << c.name << ", input " << i;
            EXPECT_EQ(*back, c.inputs[i]) << c.name << ", input " << i;
        }
    }
}

