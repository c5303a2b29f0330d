// The program's entry on Linux: remembers how the program was started,
// rebuilds the Windows-style command line, fills the tables that static
// initialisers fill on Windows, and enters WinMain, which never returns.
#include "app/wiring.h"
#include "core/dllimports.h"
#include "core/startup.h"
#include "os/commandline.h"
#include "os/process.h"

int main(int argc, char** argv) {
    OsProcess_SetArgv0(argc > 0 ? argv[0] : "");
    OsCommandLine_Build(argc, argv);
    DllImports_InitTable();
    App_InstallSubsystems();
    WinMain(nullptr, nullptr, OsCommandLine_Get());
}
