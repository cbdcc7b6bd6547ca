// The few PPD calls the filter needs, kept in one place: libcups marks the
// PPD API deprecated.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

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

    // Marks the PPD's defaults, then the job's options over them (CUPS
    // maps IPP options such as sides and media to their PPD options here).
    void Mark(int num_options, cups_option_t* options);
    // Every PPD option the job's options do not name, with its marked
    // choice: the settings a driver applies without being told.
    std::vector<std::pair<std::string, std::string>> UnnamedChoices(int num_options, cups_option_t* options) const;
    // The marked choice of keyword, or empty.
    std::string MarkedChoice(const char* keyword) const;

    struct Size {
        std::string name;
        float width = 0, length = 0;
        float left = 0, bottom = 0, right = 0, top = 0;
    };
    // The marked page size (the default when nothing is marked).
    bool MarkedSize(Size& size) const;

private:
    struct Closer {
        void operator()(void* p) const;
    };
    std::unique_ptr<void, Closer> m_ppd;
};

}  // namespace zelvo
