/*
 * Sends an encoded action to an executor through a Transport. LocalTransport runs it at once on
 * the given executor and returns its status. dispatch_by passes a default-constructed context,
 * while dispatch_by_with_context passes the caller's context unchanged.
 */
#include "orvo_actions/dispatch.h"

namespace orvo_actions {

ActionStatus LocalTransport::replicate(const Executor& executor, const EncodedAction& encoded,
                                       const ActionContext& context) {
    return executor.execute(encoded, context);
}

ActionStatus dispatch_by(Transport& transport, const Executor& executor, const EncodedAction& encoded) {
    return transport.replicate(executor, encoded, ActionContext{});
}

ActionStatus dispatch_by_with_context(Transport& transport, const Executor& executor, const EncodedAction& encoded,
                                      const ActionContext& context) {
    return transport.replicate(executor, encoded, context);
}

}  // namespace orvo_actions
