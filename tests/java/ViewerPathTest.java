// The viewer's join of a DICOMDIR's Referenced File ID to the DICOMDIR's
// folder: hostile IDs are refused, in a table and through a patched DICOMDIR.
import DICOM.DDR.DIRInterface;
import DICOM.DDR.LeafRecord;
import DICOM.FileInterface;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import kajview.CannotShow;
import kajview.ReferencedFile;

public final class ViewerPathTest {
    static final Path DICOMDIR = Path.of("/usr/lib/python3/dist-packages/pydicom/data/test_files/dicomdirtests/DICOMDIR");

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        Path folder = t.dir.resolve("media");
        Files.createDirectories(folder.resolve("A/B"));
        Files.writeString(folder.resolve("A/B/IMG1"), "x");
        Path outside = Files.createDirectories(t.dir.resolve("outside"));
        Files.writeString(outside.resolve("SECRET"), "x");
        Files.createSymbolicLink(folder.resolve("OUT"), outside);
        Files.createSymbolicLink(folder.resolve("IN"), folder.resolve("A"));
        Files.createSymbolicLink(folder.resolve("A/UP"), Path.of("../../outside/SECRET"));

        // Components joined as stored: no case folding, the file need not exist yet.
        Object[][] accepted = {
            {"A\\B\\IMG1", folder.resolve("A/B/IMG1")},
            {"a\\b\\img1", folder.resolve("a/b/img1")},
            {"IN\\B\\IMG1", folder.resolve("IN/B/IMG1")},
            {"A\\B\\..X", folder.resolve("A/B/..X")},
        };
        for (Object[] c : accepted)
            t.equal(c[1], ReferencedFile.resolve(folder, (String) c[0]), "accepted " + c[0]);

        String[][] refused = {
            {"", "it is empty"},
            {"\\A\\B\\IMG1", "it is absolute"},
            {"/etc/passwd", "it is absolute"},
            {"A\\\\IMG1", "it has an empty component"},
            {"A\\B\\", "it has an empty component"},
            {"..\\outside\\SECRET", "it has a \"..\" component"},
            {"A\\..\\..\\outside", "it has a \"..\" component"},
            {"A\\B\\..", "it has a \"..\" component"},
            {".\\A", "it has a \".\" component"},
            {"A/B\\IMG1", "its component \"A/B\" holds a path separator"},
            {"A\\B\0\\IMG1", "its component \"B\\0\" holds a path separator"},
            {"OUT\\SECRET", "a symbolic link leads it out of"},
            {"OUT\\MISSING", "a symbolic link leads it out of"},
            {"A\\UP", "a symbolic link leads it out of"},
        };
        for (String[] c : refused) {
            try {
                Path p = ReferencedFile.resolve(folder, c[0]);
                t.check(false, "refused \"" + c[0] + "\": joined to " + p);
            } catch (CannotShow e) {
                t.check(e.getMessage().startsWith("Referenced File ID \"" + c[0].replace("\0", "\\0") + "\" refused: ")
                        && e.getMessage().contains(c[1]), "refused \"" + c[0] + "\": " + e.getMessage());
            }
        }
        patchedDirectory(t);
        t.finish();
    }

    /** A real DICOMDIR whose first ID is rewritten in place to climb out of its folder. */
    static void patchedDirectory(Harness t) throws Exception {
        if (!Files.exists(DICOMDIR)) {
            System.out.println("pydicom's DICOMDIR is not installed: the patched directory is skipped");
            return;
        }
        byte[] bytes = Files.readAllBytes(DICOMDIR);
        byte[] id = "77654033\\CR1\\6154".getBytes(StandardCharsets.ISO_8859_1);
        byte[] hostile = "..\\..\\..\\etc\\pass".getBytes(StandardCharsets.ISO_8859_1);
        int at = Bytes.indexOf(bytes, id);
        System.arraycopy(hostile, 0, bytes, at, hostile.length);
        Path copy = Files.createDirectories(t.dir.resolve("cd")).resolve("DICOMDIR");
        Files.write(copy, bytes);

        long h = FileInterface.openFile(copy.toString());
        String patient = "77654033";
        String study = firstStudy(h, patient);
        DICOM.DDR.SeriesRecord series = new DICOM.DDR.SeriesRecord();
        DIRInterface.setSeriesAttributes(h, patient, study, 0, series);
        LeafRecord leaf = new LeafRecord();
        DIRInterface.setLeafAttributes(h, patient, study, series.SeriesInstanceUID, 0, leaf);
        FileInterface.closeFile(h);
        t.equal("..\\..\\..\\etc\\pass", leaf.FileID, "the natives hand over the patched ID");
        try {
            ReferencedFile.resolve(copy.getParent(), leaf.FileID);
            t.check(false, "the patched ID is refused");
        } catch (CannotShow e) {
            t.equal("Referenced File ID \"..\\..\\..\\etc\\pass\" refused: it has a \"..\" component", e.getMessage(),
                    "the patched ID is refused");
        }
    }

    static String firstStudy(long h, String patient) {
        DICOM.DDR.StudyRecord study = new DICOM.DDR.StudyRecord();
        DIRInterface.setStudyAttributes(h, patient, 0, study);
        return study.StudyInstanceUID;
    }
}
