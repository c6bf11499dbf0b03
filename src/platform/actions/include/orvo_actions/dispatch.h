#pragma once

#include "orvo_actions/action_context.h"
#include "orvo_actions/action_error.h"
#include "orvo_actions/encoded_action.h"
#include "orvo_actions/executor.h"

namespace orvo_actions {

// Carries an encoded action to the executor that runs it.
class Transport {
public:
    virtual ~Transport() = default;
    virtual ActionStatus replicate(const Executor& executor, const EncodedAction& encoded,
                                   const ActionContext& context) = 0;
};

// Runs the action in this process, on the calling thread.
class LocalTransport final : public Transport {
public:
    ActionStatus replicate(const Executor& executor, const EncodedAction& encoded,
                           const ActionContext& context) override;
};

// Executes `encoded` through `transport` with an empty context.
ActionStatus dispatch_by(Transport& transport, const Executor& executor, const EncodedAction& encoded);
// Executes `encoded` through `transport` with the caller's context.
ActionStatus dispatch_by_with_context(Transport& transport, const Executor& executor, const EncodedAction& encoded,
                                      const ActionContext& context);

}  // namespace orvo_actions
