/* kajdir: lists the patients, studies, series and images of a DICOMDIR, then
 * opens one image it references (the first, or the Nth) and dumps it. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "dicom.h"
#include "condition.h"
#include "lst.h"
#include "dicom_objects.h"
#include "dicom_ddr.h"

#include "fileid.h"

#define PATH_SIZE 4096

/* Frees every record of a list the DDR_ routines filled, and the list. */
static void freeRecords(LST_HEAD **list)
{
    void *record;
    while ((record = LST_Dequeue(list)) != NULL) free(record);
    LST_Destroy(list);
}

/* The head of a list, made its current node so that LST_Next walks on from it. */
static void *firstRecord(LST_HEAD **list)
{
    void *head = LST_Head(list);
    return head != NULL ? LST_Position(list, head) : NULL;
}

/* The Referenced File ID of the wanted image, found while the records are listed. */
struct Choice {
    int wanted;
    int seen;
    char fileID[129];
};

static void listLeaves(DCM_OBJECT **dir, const char *patient, const char *study, const char *series,
                       struct Choice *choice)
{
    LST_HEAD *leaves = LST_Create();
    DDR_SERIES_LEAF *leaf;
    DDR_GetSeriesLeafList(dir, patient, study, series, &leaves);
    for (leaf = firstRecord(&leaves); leaf != NULL; leaf = LST_Next(&leaves)) {
        if (strcmp(leaf->RecordType, "IMAGE") != 0) {
            printf("        %s %s\n", leaf->RecordType, leaf->FileID);
            continue;
        }
        choice->seen++;
        printf("      [%d] image %s  %s\n", choice->seen, leaf->specific.image.ImageNumber, leaf->FileID);
        if (choice->seen == choice->wanted) strcpy(choice->fileID, leaf->FileID);
    }
    freeRecords(&leaves);
}

static void listDirectory(DCM_OBJECT **dir, struct Choice *choice)
{
    LST_HEAD *patients = LST_Create();
    DDR_PATIENT *patient;
    DDR_GetPatientList(dir, &patients);
    for (patient = firstRecord(&patients); patient != NULL; patient = LST_Next(&patients)) {
        LST_HEAD *studies = LST_Create();
        DDR_STUDY *study;
        printf("Patient %s (%s)\n", patient->PatientName, patient->PatientID);
        DDR_GetStudyList(dir, patient->PatientID, &studies);
        for (study = firstRecord(&studies); study != NULL; study = LST_Next(&studies)) {
            LST_HEAD *series = LST_Create();
            DDR_SERIES *one;
            printf("  Study %s %s %s\n", study->StudyDate, study->StudyID, study->StudyDescription);
            DDR_GetSeriesList(dir, patient->PatientID, study->StudyInstanceUID, &series);
            for (one = firstRecord(&series); one != NULL; one = LST_Next(&series)) {
                printf("    Series %s %s\n", one->Modality, one->SeriesNumber);
                listLeaves(dir, patient->PatientID, study->StudyInstanceUID, one->SeriesInstanceUID, choice);
            }
            freeRecords(&series);
        }
        freeRecords(&studies);
    }
    freeRecords(&patients);
    /* records left out for a missing attribute leave their conditions behind */
    COND_PopCondition(TRUE);
}

/* The folder that holds the DICOMDIR, into which its file IDs lead. */
static void folderOf(const char *path, char *folder, size_t size)
{
    const char *slash = strrchr(path, '/');
    if (slash == NULL) {
        snprintf(folder, size, ".");
        return;
    }
    snprintf(folder, size, "%.*s", (int)(slash - path), path);
    if (folder[0] == '\0') snprintf(folder, size, "/");
}

/* Opens an image as the Java viewer does: a headerless implicit VR little
 * endian file first, then a Part 10 file. */
static CONDITION openImage(const char *path, DCM_OBJECT **image)
{
    if (DCM_OpenFile(path, DCM_ORDERLITTLE | DCM_TAKESTREAMVR, image) == DCM_NORMAL) return DCM_NORMAL;
    COND_PopCondition(TRUE);
    return DCM_OpenFile(path, DCM_PART10HEADER | DCM_TAKESTREAMVR, image);
}

int main(int argc, char **argv)
{
    DCM_OBJECT *dir = NULL, *image = NULL;
    DDR_FILESETID fileSet;
    struct Choice choice = {1, 0, ""};
    char folder[PATH_SIZE], path[PATH_SIZE];
    const char *why = NULL;

    if (argc < 2 || argc > 3 || (argc == 3 && (choice.wanted = atoi(argv[2])) < 1)) {
        fprintf(stderr, "usage: kajdir DICOMDIR [N]\n");
        return 2;
    }
    if (DCM_OpenFile(argv[1], DCM_PART10HEADER, &dir) != DCM_NORMAL) {
        fprintf(stderr, "kajdir: cannot read %s\n", argv[1]);
        COND_DumpConditions();
        return 1;
    }
    if (DDR_GetFileSetID(&dir, &fileSet) == DDR_NORMAL) printf("File-set %s\n", fileSet.FileSetID);
    listDirectory(&dir, &choice);
    DCM_CloseObject(&dir);

    if (choice.fileID[0] == '\0') {
        fprintf(stderr, "kajdir: %s lists %d images, not %d\n", argv[1], choice.seen, choice.wanted);
        return 1;
    }
    folderOf(argv[1], folder, sizeof folder);
    if (joinFileID(folder, choice.fileID, path, sizeof path, &why) != 0 || staysInFolder(folder, path, &why) != 0) {
        fprintf(stderr, "kajdir: refusing Referenced File ID %s: %s\n", choice.fileID, why);
        return 1;
    }
    printf("\nImage %d: %s\n", choice.wanted, path);
    if (openImage(path, &image) != DCM_NORMAL) {
        fprintf(stderr, "kajdir: cannot read %s\n", path);
        COND_DumpConditions();
        return 1;
    }
    DCM_DumpElements(&image, 1);
    DCM_CloseObject(&image);
    return 0;
}
