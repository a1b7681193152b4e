// The connection on the real Win32 API. Under Wine the service manager is
// real Win32 code; there is no port driver, so its start is refused.
#include "lptio/lptio.h"
#include "homes/windows/windows_platform.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <winioctl.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace pinlamp;

// Runs TLptPortConnection on WindowsPlatform against the machine's own service manager and checks
// the outcome with separate queries through lookUp. The connection finds no device, registers the
// driver service or opens the one already there, tries to start it, and deletes it when destroyed.
// The service entry belongs to the whole machine, so the tests share it: each has to leave it
// gone, or the next SetUp stops. The queries ask for full access to the service manager.
static_assert(IOCTL_READ_PORTS == CTL_CODE(FILE_DEVICE_UNKNOWN, 0x14, METHOD_BUFFERED, FILE_ANY_ACCESS));
// CTL_CODE puts the device type in the high word and the function number above two method bits:
// 0x22 << 16 | 0x18 << 2 is 0x220060, and function 0x14 gives 0x220050.
static_assert(IOCTL_WRITE_PORTS == CTL_CODE(FILE_DEVICE_UNKNOWN, 0x18, METHOD_BUFFERED, FILE_ANY_ACCESS));

namespace {

// Closes its handle when it goes out of scope, on early returns too. Keep it a local and do not
// copy it, as each copy would close the same handle. A handle left open would hold a deleted
// service in the manager's list.
struct ServiceHandle {
    SC_HANDLE handle;
    ~ServiceHandle()
    {
        if (handle)
            CloseServiceHandle(handle);
    }
};

struct RegisteredService {
    // lookUp fills this struct by position, so the order of the members matters.
    DWORD type, start, errorControl, state;
    std::string binaryPath, displayName;
};

// The service as the service manager describes it; nullopt with the
// manager's error code when it is not registered.
std::optional<RegisteredService> lookUp(const char *name, DWORD *error = nullptr)
{
    ServiceHandle manager{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
    if (!manager.handle)
        return std::nullopt;
    ServiceHandle service{OpenServiceA(manager.handle, name, SERVICE_ALL_ACCESS)};
    if (!service.handle) {
        // Read at once, before the destructors close the manager's handle and perhaps change the
        // last error.
        if (error)
            *error = GetLastError();
        return std::nullopt;
    }
    // The manager writes the structure and, behind it, the strings its pointers lead to. That is
    // why the buffer is larger than the structure and why the strings are copied out before it
    // goes.
    std::vector<char> buffer(8192);
    DWORD needed = 0;
    auto *config = reinterpret_cast<QUERY_SERVICE_CONFIGA *>(buffer.data());
    if (!QueryServiceConfigA(service.handle, config, DWORD(buffer.size()), &needed)) {
        // ADD_FAILURE marks the test as failed and goes on. An ASSERT would not compile here,
        // since it returns without a value.
        ADD_FAILURE() << "QueryServiceConfigA failed with " << GetLastError();
        return std::nullopt;
    }
    // Zeroed first: should the query fail, the state stays 0, which is not SERVICE_STOPPED.
    SERVICE_STATUS status{};
    QueryServiceStatus(service.handle, &status);
    return RegisteredService{config->dwServiceType, config->dwStartType, config->dwErrorControl,
                             status.dwCurrentState,
                             config->lpBinaryPathName ? config->lpBinaryPathName : "",
                             config->lpDisplayName ? config->lpDisplayName : ""};
}

std::string programFolder()
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string text(path, length);
    // The + 1 keeps the final backslash, so a file name can be appended directly:
    // C:\\dir\\test.exe gives C:\\dir\\.
    return text.substr(0, text.find_last_of('\\') + 1);
}

class Win32Connection : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A service left behind by an earlier run would change what is tested.
        ASSERT_FALSE(lookUp(SERVICE_NAME)) << "a service named vantoris is registered already";
    }
    // A member of the fixture, so it outlives the connections that the tests build on it.
    windowshost::WindowsPlatform platform;
};

TEST_F(Win32Connection, MissingDeviceRegistersStartsAndFinallyDeletesTheDriverService)
{
    auto connection = std::make_unique<TLptPortConnection>(platform);
    // Taken before anything else runs, as later calls may overwrite it. It still tells of the
    // missing device although the service calls came after that.
    const DWORD lastError = GetLastError();
    EXPECT_EQ(lastError, DWORD(ERROR_FILE_NOT_FOUND));
    EXPECT_FALSE(connection->Ready());
    // True even though the start was refused, as the stopped state below shows. Ready() is the one
    // that tells whether ports can be reached.
    EXPECT_TRUE(connection->serviceStarted());

    const auto service = lookUp(SERVICE_NAME);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->displayName, "LPT port direct access service");
    EXPECT_EQ(service->type, DWORD(SERVICE_KERNEL_DRIVER));
    EXPECT_EQ(service->start, DWORD(SERVICE_DEMAND_START));
    EXPECT_EQ(service->errorControl, DWORD(SERVICE_ERROR_NORMAL));
    EXPECT_EQ(service->binaryPath, programFolder() + "VANTORIS.SYS");
    EXPECT_EQ(service->state, DWORD(SERVICE_STOPPED)); // the start was refused

    // Nothing reaches a port.
    EXPECT_EQ(connection->ReadPort(LPT_378, REG_STATUS), 0);
    EXPECT_FALSE(connection->WritePort(LPT_378, REG_DATA, 0x55));

    // Destroying the connection deletes the service. lookUp has closed its own handles by now, so
    // the entry can vanish at once.
    connection.reset();
    DWORD error = 0;
    EXPECT_FALSE(lookUp(SERVICE_NAME, &error));
    EXPECT_EQ(error, DWORD(ERROR_SERVICE_DOES_NOT_EXIST));
}

TEST_F(Win32Connection, ServiceRegisteredAlreadyIsOpenedStartedAndDeleted)
{
    {
        // The block closes both handles before the connection is made. If they stayed open, the
        // service would still be listed after its deletion and the last check would fail. The
        // other folder makes this entry easy to tell from one the connection would register.
        ServiceHandle manager{OpenSCManagerA(nullptr, nullptr, SC_MANAGER_ALL_ACCESS)};
        ASSERT_TRUE(manager.handle);
        ServiceHandle earlier{CreateServiceA(manager.handle, SERVICE_NAME, "earlier", SERVICE_ALL_ACCESS,
                                             SERVICE_KERNEL_DRIVER, SERVICE_DEMAND_START,
                                             SERVICE_ERROR_NORMAL, "C:\\elsewhere\\VANTORIS.SYS",
                                             nullptr, nullptr, nullptr, nullptr, nullptr)};
        ASSERT_TRUE(earlier.handle);
    }

    auto connection = std::make_unique<TLptPortConnection>(platform);
    EXPECT_FALSE(connection->Ready());
    EXPECT_TRUE(connection->serviceStarted());
    const auto service = lookUp(SERVICE_NAME);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->binaryPath, "C:\\elsewhere\\VANTORIS.SYS"); // opened, not registered anew

    // A service that the connection only opened is deleted along with it just the same.
    connection.reset();
    EXPECT_FALSE(lookUp(SERVICE_NAME));
}

TEST(Win32Platform, AnswersAsWindowsDoes)
{
    windowshost::WindowsPlatform platform;
    OsVersionInfoA version;
    // Windows reads the size to learn which structure it is given, so it must be set before the
    // call.
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(platform.GetVersionExA(version));
    EXPECT_EQ(version.dwPlatformId, DWORD(VER_PLATFORM_WIN32_NT));

    const std::string program = platform.ModuleFileName();
    EXPECT_EQ(program.substr(program.size() - 4), ".exe");

    // Cleared so that the error checked next can only come from the failed request.
    platform.SetLastError(0);
    EXPECT_FALSE(platform.DeviceIoControl(kInvalidHandleValue, IOCTL_READ_PORTS, nullptr, 0,
                                          nullptr, 0, nullptr, nullptr));
    EXPECT_EQ(platform.GetLastError(), DWORD(ERROR_INVALID_HANDLE));

    const Module library = platform.LoadLibraryA("ADVAPI32.DLL");
    ASSERT_NE(library, 0);
    EXPECT_TRUE(platform.GetProcAddress(library, "OpenSCManagerA"));
    EXPECT_FALSE(platform.GetProcAddress(library, "NoSuchFunction"));
    // An empty function address is not called: the platform returns failure and sets the error for
    // a missing function.
    EXPECT_FALSE(platform.OpenSCManagerA(ProcAddress{}, nullptr, nullptr, 0));
    EXPECT_EQ(platform.GetLastError(), DWORD(ERROR_PROC_NOT_FOUND));
    EXPECT_TRUE(platform.FreeLibrary(library));

    // ShellExecuteA gives its error as the return value, so the last error is not consulted.
    EXPECT_EQ(platform.ShellExecuteA(0, nullptr, "no-such-document.mht", nullptr, nullptr,
                                     SW_RESTORE),
              ERROR_FILE_NOT_FOUND);
}

} // namespace
