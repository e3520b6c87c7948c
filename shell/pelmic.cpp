/*
 * pelmic.cpp — the program's main module.
 */
#include "shell/pelmic.h"

int main(int argc, char* argv[])
{
    return PelmicMain(argc, argv);
}
