// Why a printer could not be opened, read or written, in the terms the
// user is told: the result codes stay as they are, this adds the reason.
#pragma once

namespace zelvo::platform {

enum class DeviceFailure {
    None,
    InUse,  // another program holds the printer
    AccessDenied,  // the system refused this user
    Unplugged,  // gone: unplugged, switched off or its driver removed
    TimedOut,
    Other,
};

// Win32 error numbers as CreateFile, ReadFile, WriteFile and the device
// installation calls report them; fixed by Windows, so the mapping and
// its tests build on every system.
namespace win32_error {
inline constexpr unsigned long kFileNotFound = 2;
inline constexpr unsigned long kPathNotFound = 3;
inline constexpr unsigned long kAccessDenied = 5;
inline constexpr unsigned long kGenFailure = 31;
inline constexpr unsigned long kSharingViolation = 32;
inline constexpr unsigned long kDevNotExist = 55;
inline constexpr unsigned long kBrokenPipe = 109;
inline constexpr unsigned long kInsufficientBuffer = 122;
inline constexpr unsigned long kSemTimeout = 121;
inline constexpr unsigned long kBusy = 170;
inline constexpr unsigned long kPipeBusy = 231;
inline constexpr unsigned long kPipeNotConnected = 233;
inline constexpr unsigned long kWaitTimeout = 258;
inline constexpr unsigned long kNoMoreItems = 259;
inline constexpr unsigned long kNoSuchDevice = 433;
inline constexpr unsigned long kOperationAborted = 995;
inline constexpr unsigned long kDeviceNotConnected = 1167;
inline constexpr unsigned long kTimeout = 1460;
}  // namespace win32_error

[[nodiscard]] constexpr DeviceFailure FailureOfWin32Error(unsigned long error) noexcept
{
    using namespace win32_error;
    switch (error) {
    case 0: return DeviceFailure::None;
    // A pipe whose one instance is taken answers "busy": the stand-in
    // printer held by another program.
    case kSharingViolation:
    case kBusy:
    case kPipeBusy: return DeviceFailure::InUse;
    case kAccessDenied: return DeviceFailure::AccessDenied;
    // A listed interface whose path no longer opens, and transfers on a
    // device that went away, fail with these.
    case kFileNotFound:
    case kPathNotFound:
    case kGenFailure:
    case kDevNotExist:
    case kBrokenPipe:
    case kPipeNotConnected:
    case kNoSuchDevice:
    case kDeviceNotConnected: return DeviceFailure::Unplugged;
    case kSemTimeout:
    case kWaitTimeout:
    case kOperationAborted:
    case kTimeout: return DeviceFailure::TimedOut;
    default: return DeviceFailure::Other;
    }
}

}  // namespace zelvo::platform
