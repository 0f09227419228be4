// Runs the NES game ROM build once, without a window: nesrom_build_bench FOLDER NES...
// FOLDER holds PocketNES.GBA and receives NesGame.GBA and NesGame.TXT. Messages go to stderr.
#include <cstdio>
#include <string>
#include <vector>

#include "NesRomBuild.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s FOLDER NES...\n", argv[0]);
        return 2;
    }
    std::string folder = argv[1];
    if (folder.back() != '/') folder += '/';
    const std::vector<std::string> games(argv + 2, argv + argc);
    const bool built = cartsmith::VavUvaDi::BuildNesGameRom(
        folder, games, {"built", "saving list"}, [](const cartsmith::MessageBoxRequest& box) {
            if (box.text != "built" && box.text != "saving list")
                std::fprintf(stderr, "%s\n", box.text.c_str());
            return cartsmith::BoxAnswer::Ok;
        });
    return built ? 0 : 1;
}
