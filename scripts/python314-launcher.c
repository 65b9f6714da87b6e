/* Starts the unpacked python3.14 through the dynamic loader of the root it was unpacked into,
 * because its glibc is newer than the host's. Built by scripts/python314 with the root's paths:
 *   LOADER        the root's ld-linux-x86-64.so.2
 *   LIBRARY_PATH  the root's library directories
 *   REAL          the interpreter binary
 *   SELF          where this launcher lives: the interpreter's own place in the root
 *
 * --library-path, not LD_LIBRARY_PATH: programs that Python starts (the compiler, git, a
 * shell) must keep running with the host's C library. --argv0 SELF makes sys.executable this
 * launcher, so Python finds its prefix from here and every child interpreter goes through it.
 * The environment (LD_PRELOAD included) passes through untouched. */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
    char **args = calloc((size_t)argc + 6, sizeof *args);
    if (args == NULL) return 127;
    int n = 0;
    args[n++] = LOADER;
    args[n++] = "--library-path";
    args[n++] = LIBRARY_PATH;
    args[n++] = "--argv0";
    args[n++] = SELF;
    args[n++] = REAL;
    for (int i = 1; i < argc; i++) args[n++] = argv[i];
    execv(LOADER, args);
    fprintf(stderr, "%s: cannot run %s: %s\n", SELF, LOADER, strerror(errno));
    return 127;
}
