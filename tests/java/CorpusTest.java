// The natives over real files that pydicom installs: each image read from its
// little endian, big endian and implicit encodings gives the same description
// and frame, and agrees with pydicom's reading.
import java.io.File;
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;

import DICOM.FileInterface;
import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;

public final class CorpusTest {
    static final Path CORPUS = Path.of("/usr/lib/python3/dist-packages/pydicom/data/test_files");

    static final class Reading {
        String description;
        short[] frame;
    }

    static Reading read(String path) {
        long h = FileInterface.openFile(path);
        if (h == 0)
            return null;
        Image image = new Image();
        image.read(h);
        ImagePixelModule m = image.pixels;
        Reading r = new Reading();
        r.description = image.PatientName + " " + m.PhotometricInterpretation + " " + m.Rows + " " + m.Columns + " "
                + m.BitsAllocated + " " + m.BitsStored + " " + m.HighBit + " " + m.PixelRepresentation + " "
                + m.SamplesPerPixel + " " + m.FrameCount;
        r.frame = new short[m.Rows * m.Columns * m.SamplesPerPixel];
        m.getPixelFrameShort(h, r.frame, m.Rows, m.Columns, m.SamplesPerPixel, 1);
        FileInterface.closeFile(h);
        return r;
    }

    /** Rows, columns, bits allocated and the sum of the 16-bit values as pydicom reads them. */
    static String pydicom(String path) throws IOException, InterruptedException {
        String script = "import pydicom,struct,sys\n"
                + "d=pydicom.dcmread(sys.argv[1])\n"
                + "v=struct.unpack('<%dH'%(len(d.PixelData)//2),d.PixelData) if d.is_little_endian"
                + " else struct.unpack('>%dH'%(len(d.PixelData)//2),d.PixelData)\n"
                + "print(d.Rows,d.Columns,d.BitsAllocated,sum(v))\n";
        Process p = new ProcessBuilder("/usr/bin/python3", "-c", script, path).redirectErrorStream(true).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8).trim();
        return p.waitFor() == 0 ? out : "pydicom failed: " + out;
    }

    static String ours(Reading r) {
        String[] d = r.description.split(" ");
        long sum = 0;
        for (short s : r.frame)
            sum += s & 0xFFFF;
        int n = d.length;
        return d[n - 8] + " " + d[n - 7] + " " + d[n - 6] + " " + sum;
    }

    public static void main(String[] args) throws Exception {
        if (!Files.isDirectory(CORPUS)) {
            System.out.println("skipped: no pydicom test files in " + CORPUS);
            System.exit(Harness.SKIPPED);
        }
        Harness t = new Harness();
        List<String[]> groups = new ArrayList<>();
        groups.add(new String[] {"MR_small.dcm", "MR_small_bigendian.dcm", "MR_small_expb.dcm", "MR_small_implicit.dcm"});
        List<String> ct = new ArrayList<>(List.of("CT_small.dcm"));
        // dcmtk re-encodes the CT where it is installed.
        if (new File("/usr/bin/dcmconv").canExecute()) {
            for (String[] c : new String[][] {{"+tb", "CT_big.dcm"}, {"+ti", "CT_implicit.dcm"}}) {
                Path out = t.dir.resolve(c[1]);
                Process p = new ProcessBuilder("/usr/bin/dcmconv", c[0], CORPUS.resolve("CT_small.dcm").toString(),
                        out.toString()).inheritIO().start();
                t.equal(0, p.waitFor(), "dcmconv " + c[0]);
                ct.add(out.toString());
            }
        } else {
            System.out.println("note: no dcmconv, the CT is read in one encoding only");
        }
        groups.add(ct.toArray(new String[0]));

        for (String[] group : groups) {
            Reading reference = null;
            for (String name : group) {
                String path = CORPUS.resolve(name).toString();
                Reading r = read(path);
                t.check(r != null, name + " opens");
                if (r == null)
                    continue;
                if (reference == null) {
                    reference = r;
                    t.equal(pydicom(path), ours(r), name + " agrees with pydicom");
                    continue;
                }
                t.equal(reference.description, r.description, name + " description");
                t.check(Arrays.equals(reference.frame, r.frame), name + " frame");
            }
        }
        t.finish();
    }
}
