// Run-time imports: resolving the table, its error cases, the module list and
// the built-in modules behind them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/dllimports.h"
#include "core/errors.h"
#include "os/modules.h"

namespace {

// Every test starts and ends with the table's names back in place and an
// empty module list (its modules freed).
class DllImportsTest : public ::testing::Test {
protected:
    // Running the same reset on both sides means a test that stops at a failed ASSERT still hands
    // the next one a fresh table and list.
    void SetUp() override { reset(); }
    void TearDown() override { reset(); }

    static void reset() {
        // Freeing comes first because it needs both the handles in the list and the resolved
        // FreeLibrary row. Wiping the list or putting the names back before it would leave the
        // modules loaded.
        DllImports_FreeAll();
        memset(LoadedModuleList, 0, sizeof LoadedModuleList);
        // DllImports_FreeAll clears handles but keeps the count, so the count has to be zeroed by
        // hand.
        LoadedModuleCount = 0;
        DllImports_InitTable();
        // The details outlive the call that set them. Without this, a test could read the text of
        // an earlier failure.
        ErrorDetail_SetAscii(0, "");
        ErrorDetail_SetAscii(1, "");
    }
};

TEST_F(DllImportsTest, ResolvesTheTableAndLoadsAdvapi32) {
    EXPECT_EQ(OsModule_GetHandle("ADVAPI32"), nullptr);
    ASSERT_EQ(DllImports_Resolve(), 0u);

    // Only ADVAPI32 is listed: KERNEL32, which supplies the first rows, is present from the start
    // and gets no entry.
    ASSERT_EQ(LoadedModuleCount, 1u);
    EXPECT_STREQ(LoadedModuleList[0].name, "ADVAPI32");
    // Module names match in any case and with or without the .dll ending, so both spellings give
    // one handle.
    EXPECT_EQ(LoadedModuleList[0].handle, OsModule_GetHandle("advapi32.dll"));
    for (int row = 0; row < 5; ++row) EXPECT_TRUE(DllImports_IsResolved(row)) << row;
    EXPECT_EQ(DllImportTable[5].function, nullptr);

    // The rows are callable: the registry is empty on Linux.
    auto open = reinterpret_cast<DllRegOpenKeyExAFn>(const_cast<void*>(DllImportTable[kDllImportRegOpenKeyExA].function));
    // Starts as a non-null dummy, so the null check below proves that the failing open call wrote
    // to it.
    void* key = reinterpret_cast<void*>(1);
    EXPECT_EQ(open(reinterpret_cast<void*>(0x80000002), "Software\\Vontek3\\Qorvane", 0, 0x20219, &key), 2);
    EXPECT_EQ(key, nullptr);
    auto query = reinterpret_cast<DllRegQueryValueExAFn>(const_cast<void*>(DllImportTable[kDllImportRegQueryValueExA].function));
    uint32_t type = 0, size = 256;
    uint8_t data[256];
    EXPECT_NE(query(nullptr, "CD", nullptr, &type, data, &size), 0);

    // A second call keeps the resolved rows and loads nothing more.
    const void* before = DllImportTable[0].function;
    EXPECT_EQ(DllImports_Resolve(), 0u);
    EXPECT_EQ(DllImportTable[0].function, before);
    EXPECT_EQ(LoadedModuleCount, 1u);

    // Shutdown frees ADVAPI32 through row 1; the count stays.
    DllImports_FreeAll();
    EXPECT_EQ(LoadedModuleList[0].handle, nullptr);
    EXPECT_EQ(LoadedModuleCount, 1u);
    EXPECT_EQ(OsModule_GetHandle("ADVAPI32"), nullptr);
}

// One broken table and what DllImports_Resolve must report for it: the returned error and both
// detail texts.
struct ResolveErrorCase {
    const char* what;
    // The first field holds the function's name until Resolve replaces it with the address. A row
    // of nulls closes the table, as row 5 does in the full one.
    DllImportRow rows[3];
    uint32_t error;
    // The name that failed: the module for errors 15 and 17, the function for 16. Only 16 also
    // fills the second detail, with the module that was searched.
    const char* detail0;
    const char* detail1;
};

TEST_F(DllImportsTest, ResolveReportsItsErrorsWithDetails) {
    const ResolveErrorCase cases[] = {
        {"LoadLibraryA's module is not loaded",
         {{"LoadLibraryA", "NOTLOADED32"}, {nullptr, nullptr}, {nullptr, nullptr}}, 15, "NOTLOADED32", ""},
        {"a function is missing",
         {{"LoadLibraryA", "KERNEL32"}, {"NoSuchFunction", "kernel32"}, {nullptr, nullptr}}, 16, "NoSuchFunction",
         "kernel32"},
        {"function names match with their case",
         {{"LoadLibraryA", "KERNEL32"}, {"loadlibrarya", "KERNEL32"}, {nullptr, nullptr}}, 16, "loadlibrarya",
         "KERNEL32"},
        {"a module cannot be loaded",
         {{"LoadLibraryA", "KERNEL32"}, {"f", "libqorvane-missing.so.9"}, {nullptr, nullptr}}, 17,
         "libqorvane-missing.so.9", ""},
    };
    for (const ResolveErrorCase& c : cases) {
        // Needed for each case, since the previous one left its own rows and detail texts behind.
        reset();
        for (int i = 0; i < 3; ++i) DllImportTable[i] = c.rows[i];
        EXPECT_EQ(DllImports_Resolve(), c.error) << c.what;
        EXPECT_STREQ(ErrorDetail_Narrow(0), c.detail0) << c.what;
        EXPECT_STREQ(ErrorDetail_Narrow(1), c.detail1) << c.what;
        // No failure here may leave a list entry, not even the last case, where row 0 resolves
        // before the load of row 1 fails.
        EXPECT_EQ(LoadedModuleCount, 0u) << c.what;
        // A shutdown after the failure must not call a row that still holds
        // its name.
        DllImports_FreeAll();
    }
}

TEST_F(DllImportsTest, ResolvesFunctionsOfOtherLibraries) {
    // Rows 0 and 1 keep their standard entries, because loading libm and freeing it at shutdown go
    // through them.
    DllImportTable[2] = {"cos", "libm.so.6"};
    DllImportTable[3] = {nullptr, nullptr};
    ASSERT_EQ(DllImports_Resolve(), 0u);
    auto cosine = reinterpret_cast<double (*)(double)>(const_cast<void*>(DllImportTable[2].function));
    EXPECT_EQ(cosine(0.0), 1.0);
}

int fakeLoads = 0;
// Stands in for LoadLibraryA and succeeds for any name. It returns the address of a static int,
// which is no real module handle and must not be passed to the real FreeLibrary.
void* fakeLoadLibrary(const char*) {
    ++fakeLoads;
    static int module;
    return &module;
}

TEST_F(DllImportsTest, LoadLibraryNeedsRow0AndStopsAt16Modules) {
    // Before Resolve row 0 still holds its name.
    EXPECT_EQ(DllImports_LoadLibrary("WSOCK32"), nullptr);
    // The requested name is reported even though no load could be tried.
    EXPECT_STREQ(ErrorDetail_Narrow(0), "WSOCK32");
    EXPECT_EQ(LoadedModuleCount, 0u);
    EXPECT_EQ(OsModule_GetHandle("WSOCK32"), nullptr);

    ASSERT_EQ(DllImports_Resolve(), 0u);
    void* wsock = DllImports_LoadLibrary("wsock32");
    ASSERT_NE(wsock, nullptr);
    EXPECT_EQ(OsModule_GetHandle("WSOCK32"), wsock);
    EXPECT_EQ(LoadedModuleCount, 2u);
    // A failed load takes no slot: the count stays at 2, for ADVAPI32 and WSOCK32.
    EXPECT_EQ(DllImports_LoadLibrary("libqorvane-missing.so.9"), nullptr);
    EXPECT_EQ(LoadedModuleCount, 2u);

    // Fill the list through a counting LoadLibraryA in row 0.
    const void* realLoadLibrary = DllImportTable[0].function;
    // DllImports_LoadLibrary calls whatever address row 0 holds, so swapping it lets the test
    // count the real load attempts.
    DllImportTable[0].function = reinterpret_cast<const void*>(&fakeLoadLibrary);
    fakeLoads = 0;
    // Fourteen names on top of the two modules already listed make exactly 16, the list's limit.
    static const char* const kFakeNames[] = {"FAKE0", "FAKE1", "FAKE2",  "FAKE3",  "FAKE4",  "FAKE5",  "FAKE6",
                                             "FAKE7", "FAKE8", "FAKE9", "FAKE10", "FAKE11", "FAKE12", "FAKE13"};
    for (const char* fake : kFakeNames) ASSERT_NE(DllImports_LoadLibrary(fake), nullptr);
    EXPECT_EQ(LoadedModuleCount, kLoadedModuleMax);
    EXPECT_EQ(fakeLoads, 14);
    // A listed name, in any case, keeps its entry and loads nothing more.
    EXPECT_EQ(DllImports_LoadLibrary("fake3"), LoadedModuleList[5].handle);
    EXPECT_EQ(DllImports_LoadLibrary("WSOCK32"), wsock);
    EXPECT_EQ(fakeLoads, 14);
    // The seventeenth name is refused before row 0 is called, so fakeLoads stays at 14 and no
    // module is loaded without a slot to free it from.
    EXPECT_EQ(DllImports_LoadLibrary("ONEMORE"), nullptr);
    EXPECT_EQ(fakeLoads, 14);
    EXPECT_EQ(LoadedModuleCount, kLoadedModuleMax);
    EXPECT_STREQ(ErrorDetail_Narrow(0), "ONEMORE");

    // The fake rows must not reach FreeLibrary: clear them before shutdown.
    for (uint32_t i = 2; i < kLoadedModuleMax; ++i) LoadedModuleList[i].handle = nullptr;
    DllImportTable[0].function = realLoadLibrary;
    DllImports_FreeAll();
    EXPECT_EQ(OsModule_GetHandle("WSOCK32"), nullptr);
}

TEST_F(DllImportsTest, GetProcAddressNamesTheListedModule) {
    ASSERT_EQ(DllImports_Resolve(), 0u);
    void* advapi = LoadedModuleList[0].handle;
    // Non-null at first, so a failed lookup is seen to clear the caller's pointer.
    void* function = reinterpret_cast<void*>(1);

    EXPECT_EQ(DllImports_GetProcAddress(&function, advapi, "RegCloseKey"), 0u);
    EXPECT_EQ(function, DllImportTable[kDllImportRegCloseKey].function);

    EXPECT_EQ(DllImports_GetProcAddress(&function, advapi, "RegDeleteKeyA"), 16u);
    EXPECT_EQ(function, nullptr);
    EXPECT_STREQ(ErrorDetail_Narrow(0), "RegDeleteKeyA");
    // The caller passes only a handle; the name comes from the list entry with that handle.
    EXPECT_STREQ(ErrorDetail_Narrow(1), "ADVAPI32");

    // A module that is not in the list leaves the second detail empty.
    EXPECT_EQ(DllImports_GetProcAddress(&function, OsModule_GetHandle("KERNEL32"), "socket"), 16u);
    EXPECT_STREQ(ErrorDetail_Narrow(1), "");
    // A null module gives the same error 16 as a missing function.
    EXPECT_EQ(DllImports_GetProcAddress(&function, nullptr, "socket"), 16u);
}

// The built-in modules of the os layer.
int testSocket(int, int, int) { return 42; }

TEST(OsModules, BuiltInModulesCountTheirReferences) {
    OsModuleHandle kernel = OsModule_GetHandle("KERNEL32");
    ASSERT_NE(kernel, nullptr);
    EXPECT_EQ(OsModule_GetHandle("Kernel32.DLL"), kernel);
    EXPECT_NE(OsModule_GetProc(kernel, "LoadLibraryA"), nullptr);
    EXPECT_NE(OsModule_GetProc(kernel, "FreeLibrary"), nullptr);
    EXPECT_EQ(OsModule_GetProc(kernel, "RegOpenKeyExA"), nullptr);
    // Freeing KERNEL32 reports success but never unloads it, unlike WSOCK32 below.
    EXPECT_TRUE(OsModule_Free(kernel));
    EXPECT_EQ(OsModule_GetHandle("KERNEL32"), kernel);

    ASSERT_EQ(OsModule_GetHandle("WSOCK32"), nullptr);
    OsModuleHandle first = OsModule_Load("WSOCK32.dll");
    ASSERT_NE(first, nullptr);
    // The second load returns the same handle and raises the count to 2. The first free lowers it
    // to 1 and the module stays; the second reaches 0 and unloads it.
    EXPECT_EQ(OsModule_Load("wsock32"), first);
    EXPECT_TRUE(OsModule_Free(first));
    EXPECT_EQ(OsModule_GetHandle("WSOCK32"), first);
    EXPECT_TRUE(OsModule_Free(first));
    EXPECT_EQ(OsModule_GetHandle("WSOCK32"), nullptr);
    // After the last reference is gone the old handle is refused, both for another free and for a
    // lookup.
    EXPECT_FALSE(OsModule_Free(first));
    EXPECT_EQ(OsModule_GetProc(first, "socket"), nullptr);

    // WSOCK32 has its fourteen socket functions built in; more can be added
    // under new names only.
    EXPECT_FALSE(OsModule_AddExport("WSOCK32", "socket", reinterpret_cast<void*>(&testSocket)));
    // WSOCK32 is not loaded at this point: exports attach to the built-in module itself and are
    // found after a later load.
    EXPECT_TRUE(OsModule_AddExport("WSOCK32", "testsocket", reinterpret_cast<void*>(&testSocket)));
    EXPECT_FALSE(OsModule_AddExport("WSOCK32", "testsocket", reinterpret_cast<void*>(&testSocket)));
    EXPECT_FALSE(OsModule_AddExport("NOTBUILTIN", "testsocket", reinterpret_cast<void*>(&testSocket)));
    OsModuleHandle wsock = OsModule_Load("WSOCK32");
    EXPECT_NE(OsModule_GetProc(wsock, "socket"), nullptr);
    EXPECT_NE(OsModule_GetProc(wsock, "WSAStartup"), nullptr);
    auto socketFn = reinterpret_cast<int (*)(int, int, int)>(OsModule_GetProc(wsock, "testsocket"));
    ASSERT_NE(socketFn, nullptr);
    // The result 42 can only come from testSocket, so the lookup returned the added function and
    // not the built-in socket.
    EXPECT_EQ(socketFn(2, 2, 17), 42);
    EXPECT_TRUE(OsModule_Free(wsock));

    EXPECT_EQ(OsModule_Load(""), nullptr);
    EXPECT_EQ(OsModule_Load("libqorvane-missing.so.9"), nullptr);
    EXPECT_FALSE(OsModule_Free(nullptr));
}

}  // namespace
