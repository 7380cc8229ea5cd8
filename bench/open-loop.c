/* The process that bench/callgrind-open counts: COUNT opens of the PATHs in turn
 * through the library at LIBRARY (each option word tried in turn), each closed again. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

typedef unsigned int CONDITION;
typedef CONDITION (*OpenFile)(const char *, unsigned long, void **);
typedef CONDITION (*CloseObject)(void **);
typedef CONDITION (*PopCondition)(int);

enum { normal = 0x00010091, maxOptions = 8 };

/* Usage: open-loop LIBRARY OPTIONS COUNT PATH...   (OPTIONS: 0x6080 or 0x6002,0x6080) */
int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: open-loop LIBRARY OPTIONS COUNT PATH...\n");
        return 2;
    }
    void *library = dlopen(argv[1], RTLD_NOW);
    if (library == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    OpenFile openFile = (OpenFile)dlsym(library, "DCM_OpenFile");
    CloseObject closeObject = (CloseObject)dlsym(library, "DCM_CloseObject");
    PopCondition popCondition = (PopCondition)dlsym(library, "COND_PopCondition");
    if (openFile == NULL || closeObject == NULL || popCondition == NULL) {
        fprintf(stderr, "the library lacks the open, close or pop routine\n");
        return 2;
    }
    unsigned long options[maxOptions];
    int optionCount = 0;
    for (char *o = strtok(argv[2], ","); o != NULL && optionCount < maxOptions; o = strtok(NULL, ","))
        options[optionCount++] = strtoul(o, NULL, 0);
    long count = strtol(argv[3], NULL, 10);
    char **paths = argv + 4;
    int pathCount = argc - 4;
    for (long i = 0; i < count; i++) {
        void *object = NULL;
        int opened = 0;
        for (int k = 0; k < optionCount && !opened; k++)
            opened = openFile(paths[i % pathCount], options[k], &object) == normal;
        if (!opened) {
            fprintf(stderr, "DCM_OpenFile failed on %s\n", paths[i % pathCount]);
            return 1;
        }
        popCondition(1);
        closeObject(&object);
    }
    return 0;
}
