// libcups' own reader on a message the scan has bounded, from memory.
#pragma once

#include <cstdint>
#include <span>

#include <cups/ipp.h>

namespace zelvo::app {

// Parses a scanned message (header included) into ipp.
ipp_state_t ParseScannedMessage(std::span<const std::uint8_t> message, ipp_t* ipp);

}  // namespace zelvo::app
