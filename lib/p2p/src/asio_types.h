/*
 * Gathers the Asio headers and aliases that the transport's sources share, plus the runtime's
 * private state: one io_context, an optional work guard that keeps its run loop alive while
 * engaged, and its worker threads.
 */
#pragma once
// Boost 1.74's Asio needs <utility> first under C++20 (std::exchange).
#include <utility>

#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>

#include <optional>
#include <thread>
#include <vector>

namespace p2p::detail {

namespace asio = boost::asio;
using Strand = asio::strand<asio::io_context::executor_type>;

struct RuntimeImpl {
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::vector<std::thread> threads;
};

}  // namespace p2p::detail
