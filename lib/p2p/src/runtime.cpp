/*
 * Runs one shared io context on a fixed pool of threads; the destructor releases the work guard,
 * stops the context and joins every thread.
 */
#include "p2p/runtime.h"

#include <cstdio>

#include "asio_types.h"

namespace p2p {

Runtime::Runtime(std::size_t worker_threads) : m_impl(std::make_unique<detail::RuntimeImpl>()) {
    m_impl->work.emplace(m_impl->io.get_executor());
    for (std::size_t i = 0; i < worker_threads; ++i) {
        m_impl->threads.emplace_back([impl = m_impl.get()] {
            for (;;) {
                // An exception from a task is logged and run() is entered again, so the thread
                // does not end.
                try {
                    impl->io.run();
                    return;
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "p2p: task failed: %s\n", e.what());
                }
            }
        });
    }
}

Runtime::~Runtime() {
    m_impl->work.reset();
    m_impl->io.stop();
    for (auto& thread : m_impl->threads) thread.join();
}

}  // namespace p2p
