// The few PPD calls the filter needs, kept in one place: libcups marks the
// PPD API deprecated.
#pragma once

#include <memory>
#include <string>

#include <cups/cups.h>

namespace zelvo {

class PpdFile {
public:
    // Opens path; on failure the handle is empty and error/line tell why.
    static PpdFile Open(const char* path);
    explicit operator bool() const { return static_cast<bool>(m_ppd); }

    std::string error;
    int line = 0;

    // PWG name of the PPD size called name, or empty when the PPD has none.
    std::string PwgNameOf(const char* name) const;

private:
    struct Closer {
        void operator()(void* p) const;
    };
    std::unique_ptr<void, Closer> m_ppd;
};

}  // namespace zelvo
