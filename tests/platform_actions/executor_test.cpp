/*
 * Tests dispatch through a LocalTransport to an Executor. The fixture registers a decoder for
 * test.add whose JSON must be a decimal number; the decoded action adds it to a counter and
 * records the context label. Tests cover running with and without a context, failures that must
 * run nothing, and operation kinds served by a registered handler.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orvo_actions/dispatch.h"

using namespace orvo_actions;

namespace {

// A kind whose JSON is a number to add to a counter; anything else fails to decode.
struct CounterFixture : ::testing::Test {
    int counter = 0;
    std::vector<std::string> seen_labels;
    Executor executor;
    LocalTransport transport;

    void SetUp() override {
        executor.register_decoder("test.add", [this](std::string_view json) -> ActionResult<DecodedAction> {
            // Empty text and any non-digit are refused here, so std::stoi below is only given
            // digits.
            if (json.empty() || json.find_first_not_of("0123456789") != std::string_view::npos)
                return ActionError(ActionErrorCode::Decode, "not a number");
            const int amount = std::stoi(std::string(json));
            // The amount is fixed at decode time; the counter changes only when the decoded action
            // runs.
            return DecodedAction([this, amount](const ActionContext& context) {
                counter += amount;
                seen_labels.push_back(context.label);
                return ActionStatus::ok();
            });
        });
    }
};

}  // namespace

TEST_F(CounterFixture, DecodesAndRunsInProcessWithTheContext) {
    ActionContext context;
    context.label = "Add";
    ASSERT_TRUE(dispatch_by_with_context(transport, executor, {"test.add", "5", {}}, context));
    ASSERT_TRUE(dispatch_by(transport, executor, {"test.add", "2", {}}));
    EXPECT_EQ(counter, 7);
    // dispatch_by passes no context, so the second run records an empty label.
    EXPECT_EQ(seen_labels, (std::vector<std::string>{"Add", ""}));
}

TEST_F(CounterFixture, FailuresRunNothing) {
    const struct {
        EncodedAction encoded;
        ActionErrorCode code;
    } cases[] = {
        {{"test.add", "five", {}}, ActionErrorCode::Decode},
        {{"test.unknown", "1", {}}, ActionErrorCode::UnknownKind},
        {{"test.add", "1", OperationType::View}, ActionErrorCode::UnknownKind},  // no operation handler
    };
    // Text that is not digits fails in the decoder, an unregistered kind is unknown, and a
    // test.add action carrying an operation type finds no operation handler, which is also
    // reported as UnknownKind.
    for (const auto& c : cases) {
        ActionStatus status = dispatch_by(transport, executor, c.encoded);
        ASSERT_FALSE(status) << c.encoded.json;
        EXPECT_EQ(status.error().code(), c.code);
        EXPECT_FALSE(status.error().display().empty());
    }
    EXPECT_EQ(counter, 0);
}

TEST_F(CounterFixture, OperationsReachTheirHandlerWithTheirType) {
    std::vector<OperationType> types;
    executor.register_operation_kind("test.op", [&](const EncodedAction& encoded, const ActionContext&) {
        // Only actions with an operation type reach this handler, as the last check of this test
        // shows, so the type is read without a check.
        types.push_back(*encoded.operation_type);
        return encoded.json == "bad" ? ActionStatus(ActionError(ActionErrorCode::Rejected, "bad")) : ActionStatus::ok();
    });
    EXPECT_TRUE(dispatch_by(transport, executor, {"test.op", "{}", OperationType::Effect}));
    // A Rejected status from the handler is what dispatch_by returns.
    EXPECT_FALSE(dispatch_by(transport, executor, {"test.op", "bad", OperationType::View}));
    EXPECT_EQ(types, (std::vector<OperationType>{OperationType::Effect, OperationType::View}));
    // A plain action of an operation kind has no decoder.
    EXPECT_FALSE(dispatch_by(transport, executor, {"test.op", "{}", {}}));
}
