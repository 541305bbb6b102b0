// The stars a won level earns, from the life the truck has left: the one table the result screen reads.
#pragma once

#include <array>

namespace Stars {

struct Step {
    double minLife;  // at least this much life left
    int stars;
};

// Read top down; the first step the life reaches gives the stars. Every win earns at least one.
constexpr std::array<Step, 2> TABLE = {{{60, 3}, {30, 2}}};
constexpr int AT_LEAST = 1;

constexpr int forLife(double life) {
    for (const Step& s : TABLE)
        if (life >= s.minLife) return s.stars;
    return AT_LEAST;
}

}  // namespace Stars
