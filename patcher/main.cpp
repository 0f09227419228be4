#include "savemend.h"

int main(int argc, char** argv) {
    return savemend::run_command_line(argc, argv);
}
