/*
 * Walks an IPP encoding tag by tag without recursion. Reader appends bytes from the source to the
 * output, checking the byte limit first. ScanIppMessage counts values, tracks collection depth
 * with a counter, and stops at end-of-attributes or at the first fault. Because each length is
 * read before the bytes it covers, exactly the message's bytes are taken and nothing after them.
 * IppScanText turns a result into the error text.
 */
#include "printer-app/IppScan.h"

namespace zelvo::app {

namespace {

constexpr std::uint8_t kEndOfAttributes = 0x03;
constexpr std::uint8_t kFirstValueTag = 0x10;
constexpr std::uint8_t kBeginCollection = 0x34;
constexpr std::uint8_t kEndCollection = 0x37;
constexpr std::uint8_t kExtension = 0x7f;

class Reader {
public:
    Reader(const IppSource& source, const IppLimits& limits, std::vector<std::uint8_t>& out)
        : m_source(source), m_limits(limits), m_out(out)
    {
    }

    // Appends size bytes; the limit is checked before the source is asked.
    IppScan Take(std::size_t size)
    {
        // Written as a subtraction so size plus the current length cannot overflow. Example: a 1
        // MiB limit with 1,048,570 bytes held refuses a request for 8 bytes.
        if (size > m_limits.maxBytes - m_out.size())
            return IppScan::TooLarge;
        const std::size_t at = m_out.size();
        m_out.resize(at + size);
        // Size 0 never asks the source. On failure the output is cut back to the bytes actually
        // read.
        if (size && !m_source(m_out.data() + at, size)) {
            m_out.resize(at);
            return IppScan::Cut;
        }
        return IppScan::Complete;
    }

    // The big-endian value of size bytes (at most 4) starting at at.
    std::uint32_t Big(std::size_t at, std::size_t size) const
    {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < size; ++i)
            v = (v << 8) | m_out[at + i];
        return v;
    }

    std::size_t Size() const { return m_out.size(); }

private:
    const IppSource& m_source;
    const IppLimits& m_limits;
    std::vector<std::uint8_t>& m_out;
};

}  // namespace

IppScan ScanIppMessage(const IppSource& source, const IppLimits& limits, std::vector<std::uint8_t>& message)
{
    message.clear();
    Reader r(source, limits, message);
    // version, operation or status, request id
    if (IppScan s = r.Take(8); s != IppScan::Complete)
        return s;
    std::size_t values = 0;
    int depth = 0;
    for (;;) {
        if (IppScan s = r.Take(1); s != IppScan::Complete)
            return s;
        // The tag is the byte just taken.
        std::uint32_t tag = message.back();
        if (tag == kEndOfAttributes)
            return depth == 0 ? IppScan::Complete : IppScan::Malformed;
        // Tags below 0x10 are delimiters; 0 is never valid, and a group tag is valid only at depth
        // 0.
        if (tag < kFirstValueTag) {
            // A group tag: never inside a collection.
            if (tag == 0 || depth != 0)
                return IppScan::Malformed;
            continue;
        }
        if (tag == kExtension) {
            // An extension tag carries its real tag in the next 4 bytes.
            if (IppScan s = r.Take(4); s != IppScan::Complete)
                return s;
            // libcups refuses extension tags with the high bit set.
            if (r.Big(r.Size() - 4, 4) & 0x80000000u)
                return IppScan::Malformed;
        }
        // Each value counts: additional values, member names and collection ends alike.
        if (++values > limits.maxValues)
            return IppScan::TooMany;
        // Each field is a 2-byte length followed by up to 65535 bytes; Take's limit is what caps
        // the memory used.
        for (int field = 0; field < 2; ++field) {  // name, then value
            if (IppScan s = r.Take(2); s != IppScan::Complete)
                return s;
            const std::uint32_t length = r.Big(r.Size() - 2, 2);
            if (IppScan s = r.Take(length); s != IppScan::Complete)
                return s;
        }
        // Depth is checked after the begin value has been taken. With a limit of 8, the ninth
        // nested begin gives TooDeep.
        if (tag == kBeginCollection && ++depth > limits.maxDepth)
            return IppScan::TooDeep;
        // An end with no open collection is Malformed.
        if (tag == kEndCollection && --depth < 0)
            return IppScan::Malformed;
    }
}

const char* IppScanText(IppScan result)
{
    switch (result) {
    case IppScan::Complete:
        return "complete";
    case IppScan::TooLarge:
        return "IPP request too large";
    case IppScan::TooMany:
        return "IPP request has too many attributes";
    case IppScan::TooDeep:
        return "IPP request nests collections too deeply";
    case IppScan::Malformed:
        return "IPP request malformed";
    case IppScan::Cut:
        return "IPP request cut short";
    }
    // Reached only for a value outside the enum.
    return "IPP request refused";
}

}  // namespace zelvo::app
