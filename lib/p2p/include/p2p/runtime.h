#pragma once
// The asynchronous runtime the transport runs on: one I/O context driven by a fixed number of
// worker threads, created at construction and joined at destruction. Every endpoint keeps its
// work on one strand of it, so handlers of one endpoint never run concurrently.
#include <cstddef>
#include <memory>

namespace p2p {

namespace detail {
struct RuntimeImpl;
}

class Runtime {
public:
    explicit Runtime(std::size_t worker_threads = 2);
    ~Runtime();  // stops the context and joins the workers
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    detail::RuntimeImpl& impl() { return *m_impl; }

private:
    std::unique_ptr<detail::RuntimeImpl> m_impl;
};

}  // namespace p2p
