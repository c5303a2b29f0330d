// The worker pool (see worker_pool.h). A job is published under the mutex
// with a new generation number; each worker that wakes while the job is still
// open enters it, takes parts from an atomic counter and leaves. The caller
// closes the job once it finds no part left and waits until every worker that
// entered has left, so no worker reads a job's fields after its run returned.
#include "core/worker_pool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;  // a new job or the stop
    std::condition_variable left;  // a worker left a job
    std::vector<std::thread> threads;
    uint64_t generation = 0;
    bool open = false;
    bool stop = false;
    uint32_t wanted = 0;  // workers allowed into the current job
    uint32_t inside = 0;  // workers in the current job
    WorkerPoolPartFn part = nullptr;
    void* context = nullptr;
    uint32_t parts = 0;
    std::atomic<uint32_t> next{0};
};

// Kept on the heap and never destroyed while workers may wait on it: a
// program that ends without WorkerPool_Stop leaves them blocked, not running
// over a destroyed mutex.
Pool* pool;

void takeParts(Pool& p) {
    for (uint32_t i = p.next.fetch_add(1); i < p.parts; i = p.next.fetch_add(1)) p.part(p.context, i);
}

void workerMain(Pool* p, uint32_t id) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(p->mutex);
    for (;;) {
        p->wake.wait(lock, [&] { return p->stop || p->generation != seen; });
        if (p->stop) return;
        seen = p->generation;
        if (!p->open || id >= p->wanted) continue;
        ++p->inside;
        lock.unlock();
        takeParts(*p);
        lock.lock();
        if (--p->inside == 0) p->left.notify_one();
    }
}

}  // namespace

void WorkerPool_Run(uint32_t threads, uint32_t parts, WorkerPoolPartFn part, void* context) {
    if (parts == 0 || part == nullptr) return;
    uint32_t workers = threads > 1 ? threads - 1 : 0;
    if (workers > parts - 1) workers = parts - 1;
    if (workers == 0) {
        for (uint32_t i = 0; i < parts; ++i) part(context, i);
        return;
    }
    if (pool == nullptr) pool = new Pool;
    Pool& p = *pool;
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        while (p.threads.size() < workers) {
            p.threads.emplace_back(workerMain, &p, static_cast<uint32_t>(p.threads.size()));
        }
        p.part = part;
        p.context = context;
        p.parts = parts;
        p.next.store(0);
        p.wanted = workers;
        p.open = true;
        ++p.generation;
    }
    p.wake.notify_all();
    takeParts(p);
    std::unique_lock<std::mutex> lock(p.mutex);
    p.open = false;
    p.left.wait(lock, [&] { return p.inside == 0; });
}

void WorkerPool_Stop() {
    if (pool == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(pool->mutex);
        pool->stop = true;
    }
    pool->wake.notify_all();
    for (std::thread& t : pool->threads) t.join();
    delete pool;
    pool = nullptr;
}

uint32_t WorkerPool_Workers() {
    if (pool == nullptr) return 0;
    std::lock_guard<std::mutex> lock(pool->mutex);
    return static_cast<uint32_t>(pool->threads.size());
}
