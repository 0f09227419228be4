// Writes tiny seed ROMs for fuzz_patch_run: a library ID with its digits
// followed by the find motifs of its patch set.
#include "savemend.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

struct Seed {
    const char* name;
    const char* library_id;
    std::initializer_list<int> motifs;
};

const Seed seeds[] = {
    {"eeprom_v100", "EEPROM_V100", {0, 3}},
    {"eeprom_v111", "EEPROM_V111", {0, 3}},
    {"eeprom_v122", "EEPROM_V122", {5, 6}},
    {"flash_v120", "FLASH_V120", {9, 11, 13, 15}},
    {"flash_v126", "FLASH_V126", {17, 19, 21, 23}},
    {"flash1m_v130", "FLASH1M_V130", {24, 26, 21, 23}},
    {"flash512_v121", "FLASH512_V121", {9, 11, 13, 15}},
    {"sram_v113", "SRAM_V113", {}},
    {"sram_f_v102", "SRAM_F_V102", {}},
    {"no_library", "", {5, 6}},
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds FOLDER\n");
        return 2;
    }
    for (const Seed& seed : seeds) {
        // One filler byte first: a motif at offset 0 counts as absent.
        std::vector<unsigned char> rom{0x55};
        rom.insert(rom.end(), seed.library_id, seed.library_id + std::strlen(seed.library_id));
        // Room after each motif for a replacement longer than it (up to 42 bytes).
        for (int index : seed.motifs) {
            const savemend::Motif motif = savemend::get_motif(index);
            rom.insert(rom.end(), motif.bytes, motif.bytes + motif.length);
            rom.insert(rom.end(), 28, 0);
        }
        const std::string path = std::string(argv[1]) + "/" + seed.name;
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(rom.data(), 1, rom.size(), file) != rom.size() || std::fclose(file) != 0) {
            std::fprintf(stderr, "cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
