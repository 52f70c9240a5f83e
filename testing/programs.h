// The game programs of this build, for the end-to-end tests that take every
// program in turn: each game's name and the path of its built program.
#pragma once

#include <ostream>
#include <string>

struct Program {
    const char* name;
    const char* path;
};
inline void PrintTo(const Program& p, std::ostream* out) { *out << p.name; }

inline const Program programs[] = {
#include "programs.inc"
};

// The built program of that name; nullptr when this build has none.
inline const Program* program(const std::string& name) {
    for (const Program& p : programs)
        if (name == p.name) return &p;
    return nullptr;
}
