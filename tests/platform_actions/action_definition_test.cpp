/*
 * Tests the pieces action definitions are built from: ActionSpec, which turns invoke-time
 * arguments into an EncodedAction, its destructive and operation-type marks,
 * enforce_operation_type, Resource trees built by chained calls, and the merging of ActionContext
 * values.
 */
#include <gtest/gtest.h>

#include "orvo_actions/action_context.h"
#include "orvo_actions/action_definition.h"
#include "orvo_actions/resource.h"

using namespace orvo_actions;

namespace {

ActionSpec echo_spec() {
    return ActionSpec("post", "Post message", ActionParameter{"Message", "type a message…"},
                      [](std::string_view text) { return EncodedAction{"test.kind", std::string(text), {}}; });
}

}  // namespace

TEST(ActionSpec, TextParameterIsReadAtInvokeTimeAndDefaultsToEmpty) {
    const ActionSpec spec = echo_spec();
    // A parameterised spec has no fixed payload; resolve passes the text argument named "value" to
    // the closure, and with no argument, or one under another name, the closure gets empty text.
    EXPECT_FALSE(spec.payload());
    EXPECT_EQ(spec.resolve(ActionArgs::with_text("value", "hi")).json, "hi");
    EXPECT_EQ(spec.resolve(ActionArgs{}).json, "");
    EXPECT_EQ(spec.resolve(ActionArgs::with_text("other", "x")).json, "");
    EXPECT_FALSE(spec.resolve(ActionArgs{}).is_operation());
}

TEST(ActionSpec, DestructiveAndOperationTypeAreMarksOnTheSameSpec) {
    ActionSpec plain("delete", "Delete", EncodedAction{"k", "{}", {}});
    // destructive() returns a marked copy: the spec it was called on stays unmarked, while id and
    // resolved action carry over.
    const ActionSpec marked = plain.destructive();
    EXPECT_FALSE(plain.is_destructive());
    EXPECT_TRUE(marked.is_destructive());
    EXPECT_EQ(marked.id(), "delete");
    EXPECT_EQ(marked.resolve({}), (EncodedAction{"k", "{}", {}}));

    ActionSpec effect = ActionSpec("attach", "Attach", ActionParameter{"File path", "/x"},
                                   [](std::string_view text) {
                                       return enforce_operation_type(EncodedAction{"k", std::string(text), {}},
                                                                     "chat.operation");
                                   })
                            .with_operation_type(OperationType::Effect);
    // The closure's action has no type, so enforce_operation_type would give View, yet the
    // resolved type is Effect: the spec's own operation type wins. The kind comes out as
    // chat.operation, not the k the closure started from.
    const EncodedAction resolved = effect.resolve(ActionArgs::with_text("value", "/a"));
    EXPECT_EQ(resolved.kind, "chat.operation");
    EXPECT_EQ(resolved.operation_type, OperationType::Effect);
}

TEST(EnforceOperationType, KeepsAnExistingTypeElseView) {
    // Without a type the result is View; an existing Effect is left as it is.
    EXPECT_EQ(enforce_operation_type({"a", "{}", {}}, "op").operation_type, OperationType::View);
    EXPECT_EQ(enforce_operation_type({"a", "{}", OperationType::Effect}, "op").operation_type, OperationType::Effect);
}

TEST(Resource, ActionsAndChildrenKeepCallOrder) {
    // Actions and children are interleaved in the chain, but each list keeps its own call order.
    Resource root = Resource("r", "kind", "Root")
                        .with_action(ActionSpec("a", "A", EncodedAction{}))
                        .with_child(Resource("c1", "kind", "One"))
                        .with_action(ActionSpec("b", "B", EncodedAction{}))
                        .with_child(Resource("c2", "kind", "Two"));
    ASSERT_EQ(root.actions().size(), 2u);
    EXPECT_EQ(root.actions()[0].id(), "a");
    EXPECT_EQ(root.actions()[1].id(), "b");
    ASSERT_EQ(root.children().size(), 2u);
    EXPECT_EQ(root.children()[1].id(), "c2");
    EXPECT_NE(root.find_action("b"), nullptr);
    EXPECT_EQ(root.find_action("z"), nullptr);
}

TEST(ActionContext, EnrichedByFillsOnlyEmptyParts) {
    ActionContext own;
    own.label = "Mine";
    ActionContext base{"org.orvo.Chat", "Chat", "Base", ActionSubject{"k", "k:1", "1"}, {1, 2}};
    // own has only a label, so that label stays while app id, subject and actor are taken from
    // base.
    const ActionContext merged = own.enriched_by(base);
    EXPECT_EQ(merged.label, "Mine");
    EXPECT_EQ(merged.app_id, "org.orvo.Chat");
    EXPECT_EQ(merged.subject, base.subject);
    EXPECT_EQ(merged.actor, base.actor);
}
