// Faults the printer can be told to make, and their command-line form.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vprinter {

enum class FaultKind {
    NoAnswer,  // none
    Nak,  // nak: status 00 15
    Error,  // error=N: status 80 N
    Busy,  // busy: status 80 FB
    Split,  // split[=PIECES[,GAP_MS]]: the answer in pieces
    Filler,  // fill[=N]: N 'w' bytes before the answer
    Late,  // late: an answer to an earlier command goes first
    Delay,  // delay=MS: the answer comes MS later
    WrongEcho,  // echo[=CODE]: the answer echoes another code
    Jam,  // jam[=N]: the card is taken but never comes out; status 80 N (12) until "!RCE"
    Junk,  // junk: "junk" and CR LF instead of an answer frame
};

struct FaultRule {
    std::string code;  // four characters, or "*" for every command
    FaultKind kind = FaultKind::NoAnswer;
    int arg = 0;
    int arg2 = 0;
    std::string text;  // echo code
    unsigned nth = 0;  // 0: every time; N: only the Nth frame with this code
    unsigned from = 0;  // N: the Nth frame with this code and every later one
};

// CODE:KIND[=ARG[,ARG2]][@N|@N+], e.g. "$PJS:none@1", "*:fill=3", "!GVT:error=0x21".
[[nodiscard]] bool ParseFault(const std::string& spec, FaultRule& out, std::string& err);

}  // namespace vprinter
