#include "platform/Clock.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace zelvo::platform {

std::chrono::microseconds SteadyNow() noexcept
{
    // The performance counter is monotonic and system-wide; its frequency
    // is fixed at boot.
    static const LONGLONG frequency = [] {
        LARGE_INTEGER f{};
        ::QueryPerformanceFrequency(&f);
        return f.QuadPart > 0 ? f.QuadPart : 1;
    }();
    LARGE_INTEGER now{};
    ::QueryPerformanceCounter(&now);
    const LONGLONG seconds = now.QuadPart / frequency;
    const LONGLONG rest = now.QuadPart % frequency;
    return std::chrono::microseconds(seconds * 1000000 + rest * 1000000 / frequency);
}

void Sleep(std::chrono::milliseconds wait) noexcept
{
    if (wait > std::chrono::milliseconds::zero())
        ::Sleep(static_cast<DWORD>(std::min<std::chrono::milliseconds::rep>(wait.count(), INFINITE - 1)));
}

LocalTime NowLocal() noexcept
{
    SYSTEMTIME t{};
    ::GetLocalTime(&t);
    return LocalTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void DebugOutput(std::string_view text) noexcept
{
    // The system's debugger channel, as the Parts say; standard error too
    // when ZELVO_DEBUG is set, since Wine and a console have no debugger.
    const std::string line(text);
    ::OutputDebugStringA(line.c_str());
    const char* on = std::getenv("ZELVO_DEBUG");
    if (on != nullptr && *on != '\0') {
        DWORD written = 0;
        ::WriteFile(::GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
}

}  // namespace zelvo::platform
