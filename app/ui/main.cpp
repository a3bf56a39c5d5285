/*
 * Program entry point: hands the arguments to RunSorvane and returns its exit code.
 */
#include "ui/StartUp.h"

int main(int argc, char** argv) {
    return sorv::RunSorvane(argc, argv);
}
