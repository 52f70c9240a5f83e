// The fuzzer's table of best games: any text, read as a game reads the
// file that keeps its ten best. It gives at most ten games, ranked, whose
// recordings are files of the table's own folder; every line that does not
// read is said in one line; and what is written of it reads back the same.
#include "scores.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const scores::Table t = scores::read(text, "gallery", "scores");
    if (t.entries.size() > static_cast<std::size_t>(scores::kept)) std::abort();
    for (std::size_t i = 0; i < t.entries.size(); ++i) {
        const scores::Entry& e = t.entries[i];
        if (!e.recording.empty() && !scores::recording_name(e.recording)) std::abort();
        if (e.recording.find('/') != std::string::npos || e.recording == "." || e.recording == "..") std::abort();
        if (i > 0 && scores::before(e, t.entries[i - 1])) std::abort();
        if (scores::place(t.entries, e) < 1 && t.entries.size() < static_cast<std::size_t>(scores::kept)) std::abort();
    }
    for (const std::string& w : t.warnings)
        if (w.find('\n') != std::string::npos) std::abort();
    const scores::Table again = scores::read(scores::text(t.entries, "gallery"), "gallery", "scores");
    if (again.entries != t.entries || !again.warnings.empty()) std::abort();
    return 0;
}
