/*
 * Hands the command line to torkwinMain and returns its result as exit code.
 */
#include "app/torkwinmain.h"

int main(int argc, char **argv)
{
    return torkwinMain(argc, argv);
}
