// A DLL with a system DLL's name, put where the program must never take one from (beside it, in the
// current folder). It stands in for bcrypt.dll with a "random source" that gives only zeros, and
// says that it was loaded by creating the file named in NORVALIS_PLANTED_LOG.
#include "win32/win32.hpp"

extern "C" __declspec(dllexport) LONG WINAPI BCryptGenRandom(void*, unsigned char* buffer, ULONG size, ULONG) {
    for (ULONG i = 0; i < size; ++i) buffer[i] = 0;
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        wchar_t log[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"NORVALIS_PLANTED_LOG", log, MAX_PATH);
        if (length > 0 && length < MAX_PATH) {
            HANDLE file = CreateFileW(log, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        }
    }
    return TRUE;
}
