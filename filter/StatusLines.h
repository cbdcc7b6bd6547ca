// Standard error as CUPS reads it: line by line, with several filters of a
// job writing into the same pipe. Text is held until its line is complete,
// so another process's line never lands inside ours, and a line CUPS must
// recognise (ERROR:, INFO:, STATE: ...) always starts a fresh line.
#pragma once

#include <string>
#include <string_view>

namespace zelvo {

class StatusLines {
public:
    // Takes text; returns the whole lines to write now (possibly none).
    [[nodiscard]] std::string Add(std::string_view text);
    // Ends a pending partial line; returns what is left to write.
    [[nodiscard]] std::string Finish();

private:
    std::string m_pending;
};

}  // namespace zelvo
