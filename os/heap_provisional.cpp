// PROVISIONAL: replaced by the private low-memory heap.
#include "os/heap.h"
#include <cstdlib>
struct OsHeap { int dummy; };
OsHeap* OsHeap_Create(size_t, size_t) { static OsHeap h; return &h; }
void OsHeap_Destroy(OsHeap*) {}
