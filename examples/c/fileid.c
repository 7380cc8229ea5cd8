/* Referenced File IDs of a DICOMDIR turned into paths inside the DICOMDIR's
 * folder: every component is checked before it is joined. */
#define _XOPEN_SOURCE 700 /* realpath */

#include "fileid.h"

#include <stdlib.h>
#include <string.h>

/* The separator between a DICOMDIR's components, and the platform's. */
#define ID_SEPARATOR '\\'
#define PATH_SEPARATOR '/'

/* Lets a caller record the reason and return -1 in one statement. The reasons are string literals,
   so *why stays valid after the return. */
static int refuse(const char **why, const char *reason)
{
    *why = reason;
    return -1;
}

/* The path is built while the ID is checked, so after a refusal it may hold an unterminated part
   and must not be used. */
int joinFileID(const char *folder, const char *fileID, char *path, size_t size, const char **why)
{
    size_t used = strlen(folder);
    const char *component = fileID;
    /* The null test keeps fileID[1] from being read past an empty ID, which the empty component
       check then refuses. */
    if (fileID[0] == PATH_SEPARATOR || fileID[0] == ID_SEPARATOR || (fileID[0] != '\0' && fileID[1] == ':'))
        return refuse(why, "the ID is absolute");
    if (used + 1 > size) return refuse(why, "the path is too long");
    memcpy(path, folder, used);
    for (;;) {
        const char *end = strchr(component, ID_SEPARATOR);
        size_t length = end != NULL ? (size_t)(end - component) : strlen(component);
        /* Also catches doubled and trailing backslashes. */
        if (length == 0) return refuse(why, "the ID has an empty component");
        if (length == 2 && component[0] == '.' && component[1] == '.')
            return refuse(why, "a \"..\" component would leave the DICOMDIR's folder");
        if (memchr(component, PATH_SEPARATOR, length) != NULL)
            return refuse(why, "a component holds a path separator");
        /* Counts separator, component and terminator: folder "/cd" and component "IMAGES" need 3 +
           1 + 6 + 1 = 11 bytes. */
        if (used + 1 + length + 1 > size) return refuse(why, "the path is too long");
        path[used++] = PATH_SEPARATOR;
        memcpy(path + used, component, length);
        used += length;
        if (end == NULL) break;
        component = end + 1;
    }
    path[used] = '\0';
    return 0;
}

int staysInFolder(const char *folder, const char *path, const char **why)
{
    char *root = realpath(folder, NULL);
    char *real = realpath(path, NULL);
    int result = 0;
    if (root != NULL && real != NULL) {
        size_t n = strlen(root);
        /* The match must end at a component boundary, so "/cd2/x" is not inside "/cd". A length of
           1 is the root "/", which already ends in its separator. */
        int inside = strncmp(real, root, n) == 0 && (n == 1 || real[n] == '/' || real[n] == '\0');
        if (!inside) result = refuse(why, "a symbolic link leads it out of the DICOMDIR's folder");
    }
    free(root);
    free(real);
    return result;
}
