#pragma once
// The network side of the peer form: one outbound task per connected peer and one accept
// handler per incoming connection. Both run on the transport's runtime and meet the UI thread
// only through bounded queues.
#include <memory>

#include <orvo_base/bounded_queue.h>
#include "call/media_allow_list.h"
#include "call/media_frame.h"
#include "p2p/endpoint.h"

namespace chat {

using OutboundQueue = orvo_base::BoundedQueue<p2p::SharedBytes>;
using InboundQueue = orvo_base::BoundedQueue<MediaFrame>;

// Connects to `peer`, opens one unidirectional stream and writes every queued encoded frame as a
// stream record until the queue closes (then finishes the stream). Any failure ends the task and
// abandons the queue, which the next send notices.
void start_media_outbound_task(const std::shared_ptr<p2p::Endpoint>& endpoint, const p2p::EndpointAddr& peer,
                               std::shared_ptr<OutboundQueue> queue);

// Reads stream records from one incoming connection into `inbound`: refuses endpoints that are
// not allowed, skips records that do not decode and frames under a sender the endpoint does not
// own, drops frames when the queue is full, and ends on a record length over the frame limit.
void start_media_accept_handler(p2p::Connection connection, std::shared_ptr<InboundQueue> inbound,
                                std::shared_ptr<const MediaAllowList> allow);

}  // namespace chat
