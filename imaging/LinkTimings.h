// The card link's pace, in one place: how long it pauses after a frame,
// how long it waits for an answer and how often a job asks the printer.
#pragma once

#include <chrono>

namespace zelvo::pace {

// After a short command (up to 100 bytes) and after a longer one, before
// the answer is read.
inline constexpr std::chrono::milliseconds kShortSettle{500};
inline constexpr std::chrono::milliseconds kLongSettle{1000};
// After a card's print data, before its answer is read.
inline constexpr std::chrono::milliseconds kCardSettle{1000};
// Longest wait for one answer.
inline constexpr std::chrono::milliseconds kAnswerLimit{5000};
// A busy printer is asked again after this long.
inline constexpr std::chrono::milliseconds kBusyRetry{2000};
// After the last card, before the first end-of-job query.
inline constexpr std::chrono::milliseconds kEndOfJobSettle{3000};
// Between two job-status queries to a printer that does not answer.
inline constexpr std::chrono::milliseconds kWaitForPrinter{5000};
// Once a printer that did not answer is back: the answers to the queries
// it received late are taken off the link until none came for this long.
inline constexpr std::chrono::milliseconds kStaleAnswers{2000};
// Between two end-of-job queries.
inline constexpr std::chrono::milliseconds kEndOfJobPoll{2000};

}  // namespace zelvo::pace
