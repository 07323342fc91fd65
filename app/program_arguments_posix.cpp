/*
 * Copies each argument, then seals; argc 0 leaves only the null pointer.
 */
#include "app/program_arguments.h"

CProgramArguments::CProgramArguments(int argc, char** argv) {
    for (int i = 0; i < argc; ++i) Add(argv[i]);
    Seal();
}
