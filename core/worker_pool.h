// A small pool of worker threads that runs the numbered parts of one job at a
// time beside the calling thread: the drawing splits a frame's rasterisation
// into bands of the screen with it. The simulation never uses it.
//
// The caller takes parts itself until none is left, so a job finishes even
// when no worker gets the processor; the join then waits only for the parts
// workers have already begun. Parts must not touch what other parts touch.
// One job at a time: a job started while another runs (from a part, or from
// a second thread) runs all its parts on its caller. A forked child starts
// with no workers.
#pragma once

#include <cstdint>

using WorkerPoolPartFn = void (*)(void* context, uint32_t part);

// Runs part(context, i) once for every i in [0, parts), on the calling thread
// and up to threads - 1 workers (started when first needed), and returns
// when every part has run. threads 0 or 1 runs every part on the caller in
// order.
void WorkerPool_Run(uint32_t threads, uint32_t parts, WorkerPoolPartFn part, void* context);
// Ends and joins the workers (the display's shutdown, the end of a benchmark
// run); a later run starts them again.
void WorkerPool_Stop();
// The workers running now.
uint32_t WorkerPool_Workers();
