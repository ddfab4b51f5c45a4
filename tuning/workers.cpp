#include "tuning/workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

int default_workers()
{
    // The process's mask, which its threads start with; the machine's count
    // where the kernel will not tell. Sized for machines beyond CPU_SETSIZE.
    const int most = std::max<int>(CPU_SETSIZE, static_cast<int>(std::thread::hardware_concurrency()));
    cpu_set_t* set = CPU_ALLOC(most);
    const std::size_t size = CPU_ALLOC_SIZE(most);
    int count = 0;
    if (set != nullptr && ::sched_getaffinity(::getpid(), size, set) == 0)
        count = CPU_COUNT_S(size, set);
    if (set != nullptr)
        CPU_FREE(set);
    if (count <= 0)
        count = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, count);
}

int most_workers() { return 4 * default_workers(); }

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
