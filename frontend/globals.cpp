// The frontend's shared words, in a file of their own: the network layer's
// commands read and write some of them, and linking them must not pull in
// the rest of the frontend.
#include "frontend/frontend.h"

UiNode* FrontendRoot;
uint32_t FrontendRequest;
uint32_t FrontendRequestJustHandled;
SpinLockWord FrontendLock;
std::atomic<uint32_t> FrontendStepWait{0};
uint32_t FrontendLevelPrepared;
