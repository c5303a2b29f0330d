// Stand-ins of the frontend's pages and services not built yet (see
// standins.h). The pages show themselves and nothing more.
#include "frontend/standins.h"

#include "core/standin_calls.h"
#include "frontend/frontend.h"
#include "net/commands.h"
#include "ui/page.h"

static void showPage(const char* name, uint32_t page) {
    StandInService_Record(name, {page});
    if (UiNode* stack = Frontend_MainStack()) UiPageStack_ShowPage(page, stack);
}

