/* Threads of one process, each on its own objects: open, read, export to a
 * buffer and a file, re-import, close, generate UIDs, time and match, at once. */
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "dicom.h"
#include "condition.h"
#include "lst.h"
#include "dicom_objects.h"
#include "dicom_uids.h"
#include "utility.h"

/* Runs the toolkit from many threads at once and checks that each gets what a single thread got.
   main first takes a checksum of every file while no other thread runs; the workers then repeat
   that work round after round and note the outcome in their own WORKER. After the joins, the
   completed rounds, the distinct UIDs, the counter file and the callback count must each equal
   threads times rounds. The fixtures and the scratch path are set before the threads start and
   only read by them. */
#define MAX_FILES 8

typedef struct {
    const char *path;
    unsigned long checksum; /* of the pixel data, the export and the attributes read */
} FIXTURE;

/* Written by its own thread and read by main only after the join, so no field needs a lock. uids
   is this thread's slice of one shared array, a slot per round; an empty firstFailure means no
   round has failed. */
typedef struct {
    int index;
    int rounds;
    int completed;
    char (*uids)[65];
    char firstFailure[256];
} WORKER;

static FIXTURE fixtures[MAX_FILES];
static int fixtureCount;
static const char *scratch;
static int nullObjectPushes; /* counted by the condition callback, atomically */

/* Depends on the order of the bytes and wraps on overflow, which is defined for unsigned
   arithmetic: from sum 1 the bytes 2 and 3 give 133, then 17426. A length of 0 returns sum
   unchanged and reads nothing. */
static unsigned long mix(unsigned long sum, const void *bytes, size_t length)
{
    const unsigned char *p = bytes;
    for (size_t i = 0; i < length; i++)
        sum = sum * 131 + p[i];
    return sum;
}

typedef struct {
    unsigned char *bytes;
    size_t length;
    int failed;
} GROWING;

static CONDITION collect(void *buffer, U32 length, int last, void *ctx)
{
    GROWING *out = ctx;
    /* The extra byte keeps the size above zero for an empty chunk. When realloc fails the old
       block stays valid in out->bytes, so useFile can still free it; the export goes on and the
       failure shows only in failed. */
    unsigned char *grown = realloc(out->bytes, out->length + length + 1);
    if (grown == NULL) {
        out->failed = 1;
        return DCM_NORMAL;
    }
    memcpy(grown + out->length, buffer, length);
    out->bytes = grown;
    out->length += length;
    return DCM_NORMAL;
}

/* The viewer's way of opening: headerless first, then Part 10; the first
 * attempt's conditions are this thread's and are cleared here. */
static DCM_OBJECT *openLikeViewer(const char *path)
{
    DCM_OBJECT *object = NULL;
    if (DCM_OpenFile(path, DCM_ORDERLITTLE | DCM_TRYREMAPPEDNAME | DCM_TAKESTREAMVR, &object) != DCM_NORMAL) {
        if (object != NULL)
            (void)DCM_CloseObject(&object);
        object = NULL;
        if (DCM_OpenFile(path, DCM_PART10HEADER | DCM_TRYREMAPPEDNAME | DCM_TAKESTREAMVR, &object) != DCM_NORMAL) {
            if (object != NULL)
                (void)DCM_CloseObject(&object);
            object = NULL;
        }
    }
    (void)COND_PopCondition(TRUE);
    return object;
}

/* Everything one round does with one file; 0 and a reason on failure. */
static unsigned long useFile(const char *path, int worker, char *why)
{
    DCM_OBJECT *object = openLikeViewer(path);
    if (object == NULL) {
        snprintf(why, 256, "%s does not open", path);
        return 0;
    }
    /* Starts at 1 because from 0 leading zero bytes would leave the sum at 0. From here on a
       failure only fills why and the work continues to the close at the end; a later reason
       replaces an earlier one. */
    unsigned long sum = 1;

    U16 rows = 0, columns = 0;
    char name[65] = "";
    DCM_ELEMENT required[] = {
        {DCM_MAKETAG(0x0028, 0x0010), DCM_US, "", 1, sizeof rows, {.us = &rows}},
        {DCM_MAKETAG(0x0028, 0x0011), DCM_US, "", 1, sizeof columns, {.us = &columns}},
    };
    DCM_FLAGGED_ELEMENT optional[] = {
        {{DCM_MAKETAG(0x0010, 0x0010), DCM_PN, "", 1, sizeof name - 1, {.string = name}}, 1, NULL},
    };
    if (DCM_ParseObject(&object, required, 2, optional, 1, NULL) != DCM_NORMAL)
        snprintf(why, 256, "%s: rows and columns not read", path);
    sum = mix(sum, &rows, sizeof rows);
    sum = mix(sum, &columns, sizeof columns);
    sum = mix(sum, name, strlen(name));

    U32 size = 0;
    if (DCM_GetElementSize(&object, DCM_MAKETAG(0x7FE0, 0x0010), &size) == DCM_NORMAL && size > 0) {
        unsigned char *pixels = malloc(size);
        DCM_ELEMENT e = {DCM_MAKETAG(0x7FE0, 0x0010), DCM_OW, "", 1, size, {.ot = pixels}};
        U32 returned = 0;
        void *ctx = NULL;
        if (pixels != NULL && DCM_GetElementValue(&object, &e, &returned, &ctx) == DCM_NORMAL)
            sum = mix(sum, pixels, returned);
        else
            snprintf(why, 256, "%s: pixel data not read", path);
        free(pixels);
    }

    DCM_FILE_META *meta = NULL;
    if (DCM_GetFileMeta(&object, &meta) == DCM_NORMAL)
        sum = mix(sum, meta->transferSyntaxUID, strlen(meta->transferSyntaxUID));
    (void)DCM_FreeFileMeta(&meta);

    unsigned char chunk[4096];
    GROWING out = {NULL, 0, 0};
    if (DCM_ExportStream(&object, DCM_ORDERLITTLE, chunk, sizeof chunk, collect, &out) != DCM_NORMAL || out.failed)
        snprintf(why, 256, "%s: export failed", path);
    sum = mix(sum, out.bytes, out.length);
    /* Not every export imports again (a sequence of undefined length does
     * not); the import's outcome is part of what each thread must repeat. */
    DCM_OBJECT *copy = NULL;
    CONDITION imported = out.bytes != NULL ? DCM_ImportStream(out.bytes, out.length, DCM_ORDERLITTLE, &copy)
                                           : DCM_MALLOCFAILURE;
    sum = mix(sum, &imported, sizeof imported);
    if (copy != NULL)
        (void)DCM_CloseObject(&copy);
    /* Freed only once the copy is closed, since an imported object may point into these bytes. */
    free(out.bytes);

    char written[1024];
    /* The worker number keeps the threads out of each other's files. Only the success of the write
       is checked; what was written does not enter the sum. */
    snprintf(written, sizeof written, "%s/written-%d.dcm", scratch, worker);
    if (DCM_WriteFile(&object, DCM_ORDERLITTLEEXPLICIT, written) != DCM_NORMAL)
        snprintf(why, 256, "%s: write failed", path);
    (void)unlink(written);

    if (DCM_CloseObject(&object) != DCM_NORMAL)
        snprintf(why, 256, "%s: close failed", path);
    (void)COND_PopCondition(TRUE);
    return sum;
}

/* A failure of this thread is on this thread's stack alone, whole. */
static int ownStackHoldsOnly(const char *expected)
{
    /* Closing a null object pushes one known condition on purpose. The text must match it exactly,
       so a condition from another thread, or one left over from before, fails the round; useFile
       empties the stack at its end for this. */
    DCM_OBJECT *none = NULL;
    (void)DCM_CloseObject(&none);
    char text[1024];
    COND_CopyText(text, sizeof text);
    (void)COND_PopCondition(TRUE);
    return strcmp(text, expected) == 0;
}

static void *work(void *argument)
{
    WORKER *w = argument;
    for (int round = 0; round < w->rounds; round++) {
        char why[256] = "";
        int good = 1;
        for (int f = 0; f < fixtureCount; f++) {
            /* Starts the threads at different files: with three files, thread 1 goes 1, 2, 0. Once
               threads outnumber files, some start on the same one. */
            const FIXTURE *fixture = &fixtures[(f + w->index) % fixtureCount];
            unsigned long sum = useFile(fixture->path, w->index, why);
            if (sum != fixture->checksum && why[0] == '\0')
                snprintf(why, sizeof why, "%s: read differently", fixture->path);
            good = good && why[0] == '\0';
        }
        if (!ownStackHoldsOnly("NULL object passed to routine DCM_CloseObject\n")) {
            snprintf(why, sizeof why, "the stack holds another thread's conditions");
            good = 0;
        }
        if (UID_NewUID(UID_IMAGE, w->uids[round]) != UID_NORMAL) {
            snprintf(why, sizeof why, "UID_NewUID failed");
            good = 0;
        }
        (void)COND_PopCondition(TRUE);
        void *stamp = UTL_GetTimeStamp();
        if (stamp == NULL || UTL_DeltaTime(stamp) < 0.0) {
            snprintf(why, sizeof why, "timestamp failed");
            good = 0;
        }
        UTL_ReleaseTimeStamp(stamp);
        /* The pattern has to match from the first character on, so JDOE is refused although it
           contains DOE. */
        if (UTL_RegexMatch("DOE*", "DOE^JOHN") != UTL_MATCH || UTL_RegexMatch("DOE*", "JDOE") != UTL_NOMATCH) {
            snprintf(why, sizeof why, "pattern match failed");
            good = 0;
        }
        if (good)
            w->completed++;
        else if (w->firstFailure[0] == '\0')
            snprintf(w->firstFailure, sizeof w->firstFailure, "round %d: %s", round, why);
    }
    return NULL;
}

/* Runs on whichever thread pushes the condition, hence the atomic add. Relaxed order is enough
   because main reads the count after the joins. */
static void countNullObject(CONDITION code, char *text)
{
    if (code == DCM_NULLOBJECT)
        __atomic_fetch_add(&nullObjectPushes, 1, __ATOMIC_RELAXED);
}

/* The elements are the 65-byte arrays themselves, not pointers to them, so the arguments are
   already the strings. */
static int compareUIDs(const void *a, const void *b)
{
    return strcmp(a, b);
}

/* The counter file holds the last value handed out of each kind. */
static long imageCounter(const char *path)
{
    FILE *file = fopen(path, "r");
    char line[128];
    /* Stays -1 when the file does not open or has no IMAGE line, which no expected total can
       equal. */
    long value = -1;
    while (file != NULL && fgets(line, sizeof line, file) != NULL)
        if (sscanf(line, "IMAGE %ld", &value) == 1)
            break;
    if (file != NULL)
        fclose(file);
    return value;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s THREADS ROUNDS FILE...\n", argv[0]);
        return 2;
    }
    int threads = atoi(argv[1]), rounds = atoi(argv[2]);
    for (int i = 3; i < argc && fixtureCount < MAX_FILES; i++)
        if (access(argv[i], R_OK) == 0)
            fixtures[fixtureCount++].path = argv[i];
    if (threads < 1 || rounds < 1 || fixtureCount == 0) {
        fprintf(stderr, "stress_threads: no threads, rounds or readable files\n");
        return 2;
    }

    char directory[] = "/tmp/kaj-stress-XXXXXX";
    if (mkdtemp(directory) == NULL)
        return 2;
    scratch = directory;
    char uidFile[1100];
    snprintf(uidFile, sizeof uidFile, "%s/uids", directory);
    FILE *counter = fopen(uidFile, "w");
    if (counter == NULL)
        return 2;
    /* No IMAGE line is given, since the final check expects the counter to equal the number of
       UIDs drawn in this run. */
    fputs("ROOT 1.2.826.0.1.3680043.2.1143\nDEVICE 7\nSERIAL 9\n", counter);
    fclose(counter);
    /* Set before the first thread starts, because changing the environment while another thread
       reads it is not thread-safe. */
    setenv("UIDFILE", uidFile, 1);

    /* What one thread reads, before any other runs. */
    for (int f = 0; f < fixtureCount; f++) {
        char why[256] = "";
        fixtures[f].checksum = useFile(fixtures[f].path, 0, why);
        if (why[0] != '\0') {
            fprintf(stderr, "stress_threads: %s\n", why);
            return 1;
        }
    }
    (void)COND_EstablishCallback(countNullObject);

    WORKER *workers = calloc((size_t)threads, sizeof *workers);
    pthread_t *ids = calloc((size_t)threads, sizeof *ids);
    /* One block, so that it can be sorted whole afterwards: with 100 rounds, thread 2 writes slots
       200 to 299. */
    char (*uids)[65] = calloc((size_t)threads * (size_t)rounds, sizeof *uids);
    if (workers == NULL || ids == NULL || uids == NULL)
        return 2;
    for (int t = 0; t < threads; t++) {
        workers[t].index = t;
        workers[t].rounds = rounds;
        workers[t].uids = uids + (size_t)t * (size_t)rounds;
        if (pthread_create(&ids[t], NULL, work, &workers[t]) != 0)
            return 2;
    }
    int completed = 0;
    for (int t = 0; t < threads; t++) {
        pthread_join(ids[t], NULL);
        completed += workers[t].completed;
        if (workers[t].firstFailure[0] != '\0')
            fprintf(stderr, "thread %d, %s\n", t, workers[t].firstFailure);
    }
    (void)COND_EstablishCallback(NULL);

    int total = threads * rounds;
    qsort(uids, (size_t)total, sizeof *uids, compareUIDs);
    int distinct = total;
    /* Equal neighbours after the sort are duplicates, each taking one off: A A A B gives 4 - 2 =
       2. */
    for (int i = 1; i < total; i++)
        if (strcmp(uids[i - 1], uids[i]) == 0)
            distinct--;
    long last = imageCounter(uidFile);

    printf("stress_threads: %d threads x %d rounds over %d files: %d of %d rounds, "
           "%d distinct UIDs, counter %ld, %d null-object conditions called back\n",
           threads, rounds, fixtureCount, completed, total, distinct, last, nullObjectPushes);
    /* rmdir takes only an empty directory, so the counter file goes first. */
    unlink(uidFile);
    rmdir(directory);
    free(workers);
    free(ids);
    free(uids);
    return completed == total && distinct == total && last == total && nullObjectPushes == total ? 0 : 1;
}
