/*
 * Draws a 40-column percentage bar on stderr, redrawn only when the whole percent changes, for
 * inputs of 16 MiB or more while stderr is a terminal.
 */
#include "progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace velmora {

namespace {

// Smaller inputs are done before a bar would be worth reading.
constexpr uint64_t kProgressThreshold = 16ull << 20;

}  // namespace

// The threshold also keeps m_total above zero for Update's division.
CProgressBar::CProgressBar(const char* label, uint64_t total)
    : m_label(label), m_total(total), m_enabled(total >= kProgressThreshold && isatty(STDERR_FILENO)) {}

CProgressBar::~CProgressBar() {
    if (m_enabled && m_shown >= 0) std::fputc('\n', stderr);
}

void CProgressBar::Update(uint64_t done) {
    if (!m_enabled) return;
    const int percent = int(done * 100 / m_total);
    if (percent == m_shown) return;
    m_shown = percent;
    char bar[41];
    // At 50%, 20 of the 40 columns are filled.
    const int filled = percent * 40 / 100;
    for (int i = 0; i < 40; ++i) bar[i] = i < filled ? '#' : ' ';
    bar[40] = 0;
    std::fprintf(stderr, "\r%s [%s] %3d%%", m_label, bar, percent);
    std::fflush(stderr);
}

}  // namespace velmora
