// Writes small DICOM files for the JVM tests: headerless implicit VR little
// endian, or Part 10 with an explicit little or big endian data set.
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.Map;
import java.util.TreeMap;

final class Fixture {
    static final String IMPLICIT_LITTLE = "1.2.840.10008.1.2";
    static final String EXPLICIT_LITTLE = "1.2.840.10008.1.2.1";
    static final String EXPLICIT_BIG = "1.2.840.10008.1.2.2";

    /** One element: its VR and its values, encoded when the file is written. */
    private static final class Element {
        final String vr;
        final byte[] text;
        final long[] numbers;
        final int width;

        Element(String vr, byte[] text, long[] numbers, int width) {
            this.vr = vr;
            this.text = text;
            this.numbers = numbers;
            this.width = width;
        }

        byte[] value(ByteOrder order) {
            if (text != null)
                return text;
            ByteBuffer b = ByteBuffer.allocate(numbers.length * width).order(order);
            for (long n : numbers) {
                if (width == 1)
                    b.put((byte) n);
                else if (width == 2)
                    b.putShort((short) n);
                else
                    b.putInt((int) n);
            }
            return b.array();
        }
    }

    private final Map<Integer, Element> elements = new TreeMap<>(Integer::compareUnsigned);

    private static int tag(int group, int element) {
        return group << 16 | element;
    }

    /** A text value, padded to even length with a blank (a NUL for UI). */
    Fixture text(int group, int element, String vr, String value) {
        byte[] bytes = value.getBytes(StandardCharsets.ISO_8859_1);
        if (bytes.length % 2 != 0) {
            byte[] padded = new byte[bytes.length + 1];
            System.arraycopy(bytes, 0, padded, 0, bytes.length);
            padded[bytes.length] = (byte) (vr.equals("UI") ? 0 : ' ');
            bytes = padded;
        }
        elements.put(tag(group, element), new Element(vr, bytes, null, 0));
        return this;
    }

    Fixture us(int group, int element, int... values) {
        return numbers(group, element, "US", 2, values);
    }

    Fixture ul(int group, int element, int... values) {
        return numbers(group, element, "UL", 4, values);
    }

    /** Pixel Data as 8-bit (OB) or 16-bit (OW) values. */
    Fixture pixels(int bitsAllocated, int... values) {
        return bitsAllocated == 8 ? numbers(0x7FE0, 0x0010, "OB", 1, values)
                                  : numbers(0x7FE0, 0x0010, "OW", 2, values);
    }

    Fixture remove(int group, int element) {
        elements.remove(tag(group, element));
        return this;
    }

    private Fixture numbers(int group, int element, String vr, int width, int... values) {
        long[] n = new long[values.length];
        for (int i = 0; i < values.length; i++)
            n[i] = values[i];
        elements.put(tag(group, element), new Element(vr, null, n, width));
        return this;
    }

    /** A monochrome image description of rows x columns, frames frames, and its pixel values. */
    static Fixture image(int rows, int columns, int bitsAllocated, int frames, int... pixels) {
        Fixture f = new Fixture()
                .text(0x0008, 0x0016, "UI", "1.2.840.10008.5.1.4.1.1.7")
                .text(0x0008, 0x0018, "UI", "1.2.3.4.5")
                .text(0x0010, 0x0010, "PN", "Doe^Jane")
                .text(0x0010, 0x0020, "LO", "ID-42")
                .text(0x0010, 0x0030, "DA", "19700101")
                .text(0x0010, 0x0040, "CS", "F")
                .us(0x0028, 0x0002, 1)
                .text(0x0028, 0x0004, "CS", "MONOCHROME2")
                .us(0x0028, 0x0010, rows)
                .us(0x0028, 0x0011, columns)
                .us(0x0028, 0x0100, bitsAllocated)
                .us(0x0028, 0x0101, bitsAllocated == 8 ? 8 : 12)
                .us(0x0028, 0x0102, bitsAllocated == 8 ? 7 : 11)
                .us(0x0028, 0x0103, 0);
        if (frames != 1)
            f.text(0x0028, 0x0008, "IS", Integer.toString(frames));
        if (pixels.length > 0)
            f.pixels(bitsAllocated, pixels);
        return f;
    }

    private static void putTag(ByteArrayOutputStream out, int tag, ByteOrder order) {
        out.writeBytes(ByteBuffer.allocate(4).order(order).putShort((short) (tag >>> 16)).putShort((short) tag).array());
    }

    private static void putImplicit(ByteArrayOutputStream out, int tag, byte[] value) {
        putTag(out, tag, ByteOrder.LITTLE_ENDIAN);
        out.writeBytes(ByteBuffer.allocate(4).order(ByteOrder.LITTLE_ENDIAN).putInt(value.length).array());
        out.writeBytes(value);
    }

    private static void putExplicit(ByteArrayOutputStream out, int tag, String vr, byte[] value, ByteOrder order) {
        putTag(out, tag, order);
        out.writeBytes(vr.getBytes(StandardCharsets.US_ASCII));
        if (vr.equals("OB") || vr.equals("OW") || vr.equals("SQ") || vr.equals("UN") || vr.equals("UT")) {
            out.writeBytes(new byte[2]);
            out.writeBytes(ByteBuffer.allocate(4).order(order).putInt(value.length).array());
        } else {
            out.writeBytes(ByteBuffer.allocate(2).order(order).putShort((short) value.length).array());
        }
        out.writeBytes(value);
    }

    /** Headerless implicit VR little endian elements from byte 0. */
    byte[] implicitLittle() {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (Map.Entry<Integer, Element> e : elements.entrySet())
            putImplicit(out, e.getKey(), e.getValue().value(ByteOrder.LITTLE_ENDIAN));
        return out.toByteArray();
    }

    /** Preamble, "DICM", the meta group and the data set in the named transfer syntax. */
    byte[] part10(String transferSyntax) {
        ByteArrayOutputStream meta = new ByteArrayOutputStream();
        ByteOrder little = ByteOrder.LITTLE_ENDIAN;
        putExplicit(meta, tag(0x0002, 0x0001), "OB", new byte[] {0, 1}, little);
        putExplicit(meta, tag(0x0002, 0x0002), "UI", even("1.2.840.10008.5.1.4.1.1.7"), little);
        putExplicit(meta, tag(0x0002, 0x0003), "UI", even("1.2.3.4.5"), little);
        putExplicit(meta, tag(0x0002, 0x0010), "UI", even(transferSyntax), little);
        putExplicit(meta, tag(0x0002, 0x0012), "UI", even("1.2.3.4.5.6"), little);

        ByteArrayOutputStream out = new ByteArrayOutputStream();
        out.writeBytes(new byte[128]);
        out.writeBytes("DICM".getBytes(StandardCharsets.US_ASCII));
        putExplicit(out, tag(0x0002, 0x0000), "UL",
                ByteBuffer.allocate(4).order(little).putInt(meta.size()).array(), little);
        out.writeBytes(meta.toByteArray());
        if (transferSyntax.equals(IMPLICIT_LITTLE)) {
            for (Map.Entry<Integer, Element> e : elements.entrySet())
                putImplicit(out, e.getKey(), e.getValue().value(little));
        } else {
            ByteOrder order = transferSyntax.equals(EXPLICIT_BIG) ? ByteOrder.BIG_ENDIAN : little;
            for (Map.Entry<Integer, Element> e : elements.entrySet())
                putExplicit(out, e.getKey(), e.getValue().vr, e.getValue().value(order), order);
        }
        return out.toByteArray();
    }

    private static byte[] even(String uid) {
        byte[] b = uid.getBytes(StandardCharsets.US_ASCII);
        if (b.length % 2 == 0)
            return b;
        byte[] padded = new byte[b.length + 1];
        System.arraycopy(b, 0, padded, 0, b.length);
        return padded;
    }

    static String write(Path dir, String name, byte[] bytes) throws IOException {
        Path p = dir.resolve(name);
        Files.write(p, bytes);
        return p.toString();
    }
}
