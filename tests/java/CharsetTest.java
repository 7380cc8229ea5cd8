// Texts reach Java decoded by the file's Specific Character Set: single-byte
// sets, UTF-8 and GB18030 whole, ISO 2022 texts run by run at their escape
// sequences; and every name of pydicom's character set files reads as pydicom
// reads it.
import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.LinkedHashMap;
import java.util.Map;

import DICOM.FileInterface;
import DICOM.InfoObj.Image;

public final class CharsetTest {
    static final Path CHARSETS = Path.of("/usr/lib/python3/dist-packages/pydicom/data/charset_files");

    /** A text of raw bytes, each char of s standing for the byte of its value. */
    static String bytes(int... b) {
        StringBuilder s = new StringBuilder();
        for (int x : b)
            s.append((char) x);
        return s.toString();
    }

    static String utf8Bytes(String s) {
        return new String(s.getBytes(StandardCharsets.UTF_8), StandardCharsets.ISO_8859_1);
    }

    /** The patient name of a file through getString and through the image attributes. */
    static String[] names(String path) {
        long h = FileInterface.openFile(path);
        if (h == 0)
            return null;
        String viaString = FileInterface.getString(h, (short) 0x0010, (short) 0x0010);
        Image image = new Image();
        Image.setPatientAttributes(h, image);
        FileInterface.closeFile(h);
        return new String[] {viaString, image.PatientName};
    }

    /** A name without the trailing blanks and empty component groups DICOM pads it with. */
    static String trimmed(String name) {
        return name == null ? null : name.replaceAll("[= ]+$", "");
    }

    static void synthetic(Harness t) throws IOException {
        String esc = "\u001b";
        // character set (or null for none), name bytes, expected name
        Object[][] cases = {
            {null, "Buc^J\u00e9r\u00f4me", "Buc^Jérôme"},
            {"ISO_IR 100", "Buc^J\u00e9r\u00f4me", "Buc^Jérôme"},
            {"ISO_IR 6", "Caf\u00e9", "Café"},
            {"NO SUCH SET", "Caf\u00e9", "Café"},
            {"ISO_IR 192", utf8Bytes("Wang^XiaoDong=王^小東"), "Wang^XiaoDong=王^小東"},
            {"GB18030", bytes(0xCD, 0xF5, '^', 0xD0, 0xA1, 0xB6, 0xAB), "王^小东"},
            {"\\ISO 2022 IR 87", esc + "$B" + bytes(0x3B, 0x33, 0x45, 0x44) + esc + "(B^Taro", "山田^Taro"},
            {"ISO 2022 IR 13\\ISO 2022 IR 87", bytes(0xD4, 0xCF, 0xC0, 0xDE), "ﾔﾏﾀﾞ"},
            {"\\ISO 2022 IR 149", esc + "$)C" + bytes(0xB1, 0xE8), "김"},
            // a name component returns to the initial sets: the second pair is no longer Korean
            {"\\ISO 2022 IR 149", esc + "$)C" + bytes(0xB1, 0xE8, '^', 0xB1, 0xE8), "김^±è"},
            // a two-byte set reads its bytes in pairs, '^' and '=' included
            {"\\ISO 2022 IR 87", esc + "$B" + bytes(0x3B, 0x33, 0x3D, 0x3D) + esc + "(B", "山\u5341"},
        };
        for (int i = 0; i < cases.length; i++) {
            Fixture f = Fixture.image(2, 2, 8, 1, 0, 0, 0, 0);
            if (cases[i][0] != null)
                f.text(0x0008, 0x0005, "CS", (String) cases[i][0]);
            f.text(0x0010, 0x0010, "PN", (String) cases[i][1]);
            String path = Fixture.write(t.dir, "charset" + i + ".dcm", f.part10(Fixture.EXPLICIT_LITTLE));
            String[] ours = names(path);
            t.check(ours != null, "case " + i + " opens");
            if (ours == null)
                continue;
            t.equal(cases[i][2], trimmed(ours[0]), "case " + i + " (" + cases[i][0] + ") getString");
            t.equal(cases[i][2], trimmed(ours[1]), "case " + i + " (" + cases[i][0] + ") PatientName");
        }
    }

    /** Each file's patient name as pydicom decodes it. */
    static Map<String, String> pydicomNames() throws IOException, InterruptedException {
        String script = "import pydicom,glob,os,sys\n"
                + "for f in sorted(glob.glob(os.path.join(sys.argv[1],'*.dcm'))):\n"
                + "    d=pydicom.dcmread(f)\n"
                + "    if 'PatientName' in d: sys.stdout.buffer.write((os.path.basename(f)+'\\t'+str(d.PatientName)+'\\n').encode('utf-8'))\n";
        Process p = new ProcessBuilder("/usr/bin/python3", "-c", script, CHARSETS.toString()).start();
        String out = new String(p.getInputStream().readAllBytes(), StandardCharsets.UTF_8);
        Map<String, String> names = new LinkedHashMap<>();
        if (p.waitFor() != 0)
            return names;
        for (String line : out.split("\n")) {
            int tab = line.indexOf('\t');
            if (tab > 0)
                names.put(line.substring(0, tab), line.substring(tab + 1));
        }
        return names;
    }

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        synthetic(t);
        if (Files.isDirectory(CHARSETS)) {
            Map<String, String> expected = pydicomNames();
            t.check(expected.size() >= 15, "pydicom names " + expected.size() + " files");
            for (Map.Entry<String, String> e : expected.entrySet()) {
                String[] ours = names(CHARSETS.resolve(e.getKey()).toString());
                t.check(ours != null, e.getKey() + " opens");
                if (ours == null)
                    continue;
                System.out.println(e.getKey() + "\t" + e.getValue() + "\t" + ours[1]);
                t.equal(trimmed(e.getValue()), trimmed(ours[0]), e.getKey() + " getString");
                t.equal(trimmed(e.getValue()), trimmed(ours[1]), e.getKey() + " PatientName");
            }
        } else {
            System.out.println("note: no pydicom character set files in " + CHARSETS);
        }
        t.finish();
    }
}
