/*
 * Turns one --fault argument into a FaultRule. An optional "@N" or "@N+" suffix is cut off first,
 * then the CODE:KIND head is checked, and the kind's "=ARG[,ARG2]" text is split and read with a
 * default for each kind. Every failure puts a message naming the whole spec into err and returns
 * false.
 */
#include "Faults.h"

#include <cstdlib>

namespace vprinter {

namespace {

bool ParseInt(const std::string& s, int& out)
{
    if (s.empty())
        return false;
    char* end = nullptr;
    // Base 0 accepts decimal, "0x" hex and leading-zero octal, so "0x21" gives 33. The whole
    // string must be used, and the value must fit a non-negative int.
    const long v = std::strtol(s.c_str(), &end, 0);
    if (*end != '\0' || v < 0 || v > 0x7FFFFFFF)
        return false;
    out = int(v);
    return true;
}

}  // namespace

bool ParseFault(const std::string& specIn, FaultRule& r, std::string& err)
{
    err.clear();
    r = FaultRule{};
    std::string spec = specIn;
    const auto at = spec.rfind('@');
    // Only an '@' after the first colon is a suffix. With no colon, find gives npos, nothing is
    // greater, and the spec then fails below for lacking CODE:KIND.
    if (at != std::string::npos && at > spec.find(':')) {
        std::string n = spec.substr(at + 1);
        spec.resize(at);
        const bool plus = !n.empty() && n.back() == '+';
        if (plus)
            n.pop_back();
        int v = 0;
        // Occurrences count from 1, so "@0" is refused.
        if (!ParseInt(n, v) || v == 0) {
            err = "bad occurrence in " + specIn;
            return false;
        }
        (plus ? r.from : r.nth) = unsigned(v);
    }
    const auto colon = spec.find(':');
    // The code part must be exactly four characters, or the single "*".
    if (colon == std::string::npos || (colon != 4 && spec.substr(0, colon) != "*")) {
        err = "expected CODE:KIND in " + specIn;
        return false;
    }
    r.code = spec.substr(0, colon);
    std::string kind = spec.substr(colon + 1);
    std::string arg;
    if (const auto eq = kind.find('='); eq != std::string::npos) {
        arg = kind.substr(eq + 1);
        kind.resize(eq);
    }
    std::string arg2;
    if (const auto comma = arg.find(','); comma != std::string::npos) {
        arg2 = arg.substr(comma + 1);
        arg.resize(comma);
    }
    auto num = [&](int& dst, const std::string& s, int dflt) {
        if (s.empty()) {
            dst = dflt;
            return true;
        }
        if (ParseInt(s, dst))
            return true;
        err = "bad number in " + specIn;
        return false;
    };
    if (kind == "none")
        r.kind = FaultKind::NoAnswer;
    else if (kind == "nak")
        r.kind = FaultKind::Nak;
    else if (kind == "busy")
        r.kind = FaultKind::Busy;
    else if (kind == "late")
        r.kind = FaultKind::Late;
    else if (kind == "junk")
        r.kind = FaultKind::Junk;
    else if (kind == "error") {
        r.kind = FaultKind::Error;
        if (!num(r.arg, arg, -1))
            return false;
        if (r.arg < 1 || r.arg > 255) {
            err = "error needs a code 1..255 in " + specIn;
            return false;
        }
    } else if (kind == "jam") {
        r.kind = FaultKind::Jam;
        // With no argument a jam uses 12, the same value as kJamCode.
        if (!num(r.arg, arg, 12))
            return false;
        if (r.arg < 1 || r.arg > 255) {
            err = "jam needs a code 1..255 in " + specIn;
            return false;
        }
    } else if (kind == "split") {
        r.kind = FaultKind::Split;
        if (!num(r.arg, arg, 3) || !num(r.arg2, arg2, 700))
            return false;
        // "split=0" or "split=1" is raised to two pieces rather than refused.
        if (r.arg < 2)
            r.arg = 2;
    } else if (kind == "fill") {
        r.kind = FaultKind::Filler;
        if (!num(r.arg, arg, 3))
            return false;
    } else if (kind == "delay") {
        r.kind = FaultKind::Delay;
        if (!num(r.arg, arg, 6000))
            return false;
    } else if (kind == "echo") {
        r.kind = FaultKind::WrongEcho;
        r.text = arg.empty() ? "?ZZZ" : arg;
        if (r.text.size() != 4) {
            err = "echo needs four characters in " + specIn;
            return false;
        }
    } else {
        err = "unknown fault kind '" + kind + "' in " + specIn;
        return false;
    }
    return true;
}

}  // namespace vprinter
