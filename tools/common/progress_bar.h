// A progress bar on standard error for the tools that read or write much
// data, drawn only on a terminal and for large inputs.
#pragma once

#include <cstdint>

namespace velmora {

class CProgressBar {
public:
    CProgressBar(const char* label, uint64_t total);
    ~CProgressBar();
    CProgressBar(const CProgressBar&) = delete;
    CProgressBar& operator=(const CProgressBar&) = delete;

    void Update(uint64_t done);

private:
    const char* m_label;
    uint64_t m_total;
    bool m_enabled;
    int m_shown = -1;
};

}  // namespace velmora
