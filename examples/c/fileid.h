/* Referenced File IDs of a DICOMDIR turned into paths inside the DICOMDIR's
 * folder, refusing any ID that would lead out of it. */
#ifndef KAJ_EXAMPLE_FILEID_H
#define KAJ_EXAMPLE_FILEID_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Writes folder, then each component of fileID (components are separated by
 * backslashes and keep their case), joined by '/', into path (size bytes).
 * Returns 0 on success; otherwise -1 with *why set to the reason: an absolute
 * ID, an empty component, a ".." component, a separator inside a component, or
 * a path longer than size allows. */
int joinFileID(const char *folder, const char *fileID, char *path, size_t size, const char **why);

/* Whether a joined path, resolved through its symbolic links, still lies inside
 * folder. Returns 0 when it does, or when the path does not exist (opening it
 * then fails); otherwise -1 with *why set to the reason. */
int staysInFolder(const char *folder, const char *path, const char **why);

#ifdef __cplusplus
}
#endif

#endif
