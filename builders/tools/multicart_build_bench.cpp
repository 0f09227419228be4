// Runs the multi-cart build once, without a window: multicart_build_bench FOLDER GBA NES...
// FOLDER holds fc.dat (the emulator image) and receives VavUvaDi.GBA and VavUvaDi.TXT. Messages
// other than the two of a good build go to stderr.
#include <cstdio>
#include <string>
#include <vector>

#include "MultiCartBuild.h"

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s FOLDER GBA NES...\n", argv[0]);
        return 2;
    }
    cartsmith::VavUvaDi::MultiCartInput input;
    input.programFolder = argv[1];
    if (input.programFolder.back() != '/') input.programFolder += '/';
    input.gbaCopy = argv[2];
    input.gbaBaseName = "Bench";
    input.games.assign(argv + 3, argv + argc);
    input.carriedImageSource = "fc.dat";
    const bool built = cartsmith::VavUvaDi::BuildMultiCart(
        input, {"built", "saving list"}, [](const cartsmith::MessageBoxRequest& box) {
            if (box.text != "built" && box.text != "saving list")
                std::fprintf(stderr, "%s\n", box.text.c_str());
            return cartsmith::BoxAnswer::Ok;
        });
    return built ? 0 : 1;
}
