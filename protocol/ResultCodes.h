// The download tool's result codes, by name. Their texts are in
// ResultTexts.inc beside this file; the printer's own error codes arrive
// in the status word and keep their numbers.
#pragma once

namespace zelvo::protocol {

inline constexpr int kResultOk = 0;
inline constexpr int kResultTimeout = 4;  // "Response timeout"
inline constexpr int kResultFrameError = 5;  // "Response Data Frame Error"
inline constexpr int kResultNak = 9;  // "NACK"
inline constexpr int kResultInvalidCommand = 20;  // "Invalid Command"
inline constexpr int kResultInvalidParameter = 21;  // "Invalid Parameter"
inline constexpr int kResultCommandTimeout = 22;  // "Command Process Timeout"
inline constexpr int kResultRibbonNearEnd = 35;  // "Ribbon Near End"
inline constexpr int kResultNotSupported = 98;  // reported as "API NOT SUPPORT"
inline constexpr int kResultUnknown = 99;
inline constexpr int kResultCleanWarning = 233;  // "CLEAN WARNING"
inline constexpr int kResultDeviceOk = 1000;  // "[Device] OK"
inline constexpr int kResultDeviceNotFound = 1002;
inline constexpr int kResultDeviceNotOpened = 1003;
inline constexpr int kResultIoError = 1004;  // "[Device] I/O error"
inline constexpr int kResultDeviceError = 1006;
// The tool's own: an answer that echoes another command than the one sent
// (a lost answer replaced by the printer's status). Carries no news.
inline constexpr int kResultOtherAnswer = -1;

// Connection failures lie above the device's own "OK".
[[nodiscard]] constexpr bool IsConnectionFailure(int result) noexcept { return result > kResultDeviceOk; }

}  // namespace zelvo::protocol
