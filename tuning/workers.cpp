#include "tuning/workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

int default_workers() { return std::max(1u, std::thread::hardware_concurrency()); }

void run_on_workers(long count, int workers, Run_Context& context, const std::function<void(long)>& job)
{
    context.check();
    if (count <= 0)
        return;
    const long threads = std::min<long>(workers > 0 ? workers : default_workers(), count);
    std::atomic<long> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;
    std::mutex failure_mutex;

    const auto work = [&] {
        for (;;) {
            if (failed.load() || context.stop_requested())
                return;
            const long index = next.fetch_add(1);
            if (index >= count)
                return;
            try {
                job(index);
            } catch (const Stopped&) {
                return;
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure)
                    failure = std::current_exception();
                failed.store(true);
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    pool.reserve(static_cast<std::size_t>(threads - 1));
    try {
        for (long i = 1; i < threads; ++i)
            pool.emplace_back(work);
    } catch (...) {
        // No thread to be had: the ones started and this one do the work.
    }
    work();
    for (std::thread& t : pool)
        t.join();
    if (failure)
        std::rethrow_exception(failure);
    context.check();
}
