// The worker pool (see worker_pool.h). A job is published under the mutex
// with a new generation number; each worker that wakes while the job is still
// open enters it, takes parts from an atomic counter and leaves. The caller
// closes the job once it finds no part left and waits until every worker that
// entered has left, so no worker reads a job's fields after its run returned.
//
// Those last parts usually end within a fraction of a millisecond, and waking
// a sleeping thread costs about as much (far more on a virtual machine's idle
// processor, and a loaded machine may not give the woken caller its processor
// back for longer): so the caller watches the workers leave for up to a
// millisecond before it sleeps on them.
#include "core/worker_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "os/process.h"

namespace {

struct Pool {
    std::mutex mutex;
    std::condition_variable wake;  // a new job or the stop
    std::condition_variable left;  // a worker left a job
    std::vector<std::thread> threads;
    uint64_t generation = 0;
    bool open = false;
    bool stop = false;
    uint32_t wanted = 0;              // workers allowed into the current job
    std::atomic<uint32_t> inside{0};  // workers in the current job; changed under the mutex
    bool callerSleeps = false;        // the caller waits on `left`
    WorkerPoolPartFn part = nullptr;
    void* context = nullptr;
    uint32_t parts = 0;
    std::atomic<uint32_t> next{0};
};

// Kept on the heap and never destroyed while workers may wait on it: a
// program that ends without WorkerPool_Stop leaves them blocked, not running
// over a destroyed mutex.
Pool* pool;
// True while a run is under way: a part that runs a job of its own (or a
// second thread) runs it alone, in order, instead of disturbing the pool.
std::atomic<bool> running{false};

// A forked child has none of the workers: it forgets the pool (left as it
// was, since a worker may have held its mutex at the fork) and starts anew.
void forgetInChild() {
    pool = nullptr;
    running.store(false);
}

void takeParts(Pool& p) {
    for (uint32_t i = p.next.fetch_add(1); i < p.parts; i = p.next.fetch_add(1)) p.part(p.context, i);
}

// True once `done` holds, watched for up to a millisecond.
template <typename Done>
bool watch(Done&& done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(1000);
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
        }
        if (std::chrono::steady_clock::now() >= until) return done();
    }
}

void workerMain(Pool* p, uint32_t id) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(p->mutex);
    for (;;) {
        p->wake.wait(lock, [&] { return p->stop || p->generation != seen; });
        if (p->stop) return;
        seen = p->generation;
        if (!p->open || id >= p->wanted) continue;
        p->inside.fetch_add(1);
        lock.unlock();
        takeParts(*p);
        lock.lock();
        if (p->inside.fetch_sub(1) == 1 && p->callerSleeps) p->left.notify_one();
    }
}

}  // namespace

void WorkerPool_Run(uint32_t threads, uint32_t parts, WorkerPoolPartFn part, void* context) {
    if (parts == 0 || part == nullptr) return;
    uint32_t workers = threads > 1 ? threads - 1 : 0;
    if (workers > parts - 1) workers = parts - 1;
    bool idle = false;
    if (workers == 0 || !running.compare_exchange_strong(idle, true)) {
        for (uint32_t i = 0; i < parts; ++i) part(context, i);
        return;
    }
    if (pool == nullptr) {
        static const bool forkHandled = (OsProcess_AtForkChild(forgetInChild), true);
        (void)forkHandled;
        pool = new Pool;
    }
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
    {
        std::lock_guard<std::mutex> lock(p.mutex);
        p.open = false;
    }
    // No worker enters after the close; those inside finish the parts they took.
    if (!watch([&] { return p.inside.load() == 0; })) {
        std::unique_lock<std::mutex> lock(p.mutex);
        p.callerSleeps = true;
        p.left.wait(lock, [&] { return p.inside.load() == 0; });
        p.callerSleeps = false;
    }
    running.store(false);
}

void WorkerPool_Stop() {
    if (pool == nullptr || running.load()) return;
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
