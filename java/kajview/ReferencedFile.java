// Turns a DICOMDIR's Referenced File ID into a path inside the DICOMDIR's
// folder. The ID comes from the file and is not trusted.
package kajview;

import java.io.IOException;
import java.nio.file.Files;
import java.nio.file.LinkOption;
import java.nio.file.Path;

public final class ReferencedFile {
    private ReferencedFile() {
    }

    /**
     * The path of a Referenced File ID: its components, stored with a
     * backslash between them, become the folder's subdirectories and file,
     * each name exactly as stored (no case folding). An ID that is empty,
     * absolute, has an empty, "." or ".." component, or a component holding a
     * path separator or a NUL, is refused; so is a path whose existing part
     * resolves, through symbolic links, outside the folder.
     */
    public static Path resolve(Path folder, String fileId) throws CannotShow {
        String id = fileId == null ? "" : fileId;
        if (id.isEmpty())
            throw refused(id, "it is empty");
        if (id.startsWith("\\") || id.startsWith("/"))
            throw refused(id, "it is absolute");
        Path path = folder;
        for (String component : id.split("\\\\", -1)) {
            if (component.isEmpty())
                throw refused(id, "it has an empty component");
            if (component.equals(".") || component.equals(".."))
                throw refused(id, "it has a \"" + component + "\" component");
            if (component.indexOf('/') >= 0 || component.indexOf('\0') >= 0)
                throw refused(id, "its component \"" + component.replace("\0", "\\0")
                        + "\" holds a path separator");
            path = path.resolve(component);
        }
        staysInside(folder, path, id);
        return path;
    }

    /**
     * A symbolic link on the way may not lead out of the folder. The part of
     * the path that exists is resolved, so a link out of the folder is caught
     * also when what the ID names behind it is missing.
     */
    private static void staysInside(Path folder, Path path, String id) throws CannotShow {
        Path existing = path;
        while (existing != null && !Files.exists(existing, LinkOption.NOFOLLOW_LINKS))
            existing = existing.getParent();
        if (existing == null)
            return;
        try {
            Path root = folder.toRealPath();
            Path real = existing.toRealPath();
            if (!real.startsWith(root))
                throw refused(id, "a symbolic link leads it out of " + root + " to " + real);
        } catch (IOException e) {
            throw refused(id, "it cannot be resolved (" + e.getMessage() + ")");
        }
    }

    private static CannotShow refused(String id, String why) {
        return new CannotShow("Referenced File ID \"" + id.replace("\0", "\\0") + "\" refused: " + why);
    }
}
