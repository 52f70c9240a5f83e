// The fuzzer's settings file: any text, read as a game reads the file that
// keeps the player's choice. It holds a choice the game can show, or the
// defaults with one line that says why.
#include "settings.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string warning;
    const settings::Choice c = settings::from_text(text, "/home/player/.config/arcade/gallery.conf", warning);
    if (c.scale < 1 || c.scale > settings::max_scale) std::abort();
    if (!warning.empty() && (c != settings::Choice{} || warning.find('\n') != std::string::npos)) std::abort();
    return 0;
}
