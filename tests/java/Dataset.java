// Encodes data sets with nested sequences as headerless implicit VR little
// endian, and knows where each item starts, for DICOMDIR and waveform fixtures.
import java.io.ByteArrayOutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Map;
import java.util.TreeMap;

final class Dataset {
    private final Map<Integer, byte[]> values = new TreeMap<>(Integer::compareUnsigned);

    private static int tag(int group, int element) {
        return group << 16 | element;
    }

    /** A text value, padded to even length with a blank. */
    Dataset text(int group, int element, String value) {
        byte[] bytes = value.getBytes(StandardCharsets.ISO_8859_1);
        if (bytes.length % 2 != 0) {
            bytes = java.util.Arrays.copyOf(bytes, bytes.length + 1);
            bytes[bytes.length - 1] = ' ';
        }
        values.put(tag(group, element), bytes);
        return this;
    }

    Dataset us(int group, int element, int... numbers) {
        ByteBuffer b = ByteBuffer.allocate(2 * numbers.length).order(ByteOrder.LITTLE_ENDIAN);
        for (int n : numbers)
            b.putShort((short) n);
        values.put(tag(group, element), b.array());
        return this;
    }

    Dataset ul(int group, int element, int... numbers) {
        ByteBuffer b = ByteBuffer.allocate(4 * numbers.length).order(ByteOrder.LITTLE_ENDIAN);
        for (int n : numbers)
            b.putInt(n);
        values.put(tag(group, element), b.array());
        return this;
    }

    /** A sequence of items of explicit length. */
    Dataset sequence(int group, int element, List<Dataset> items) {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (Dataset item : items) {
            byte[] content = item.encode();
            out.writeBytes(header(0xFFFEE000, content.length));
            out.writeBytes(content);
        }
        values.put(tag(group, element), out.toByteArray());
        return this;
    }

    Dataset sequence(int group, int element, Dataset... items) {
        return sequence(group, element, List.of(items));
    }

    Dataset remove(int group, int element) {
        values.remove(tag(group, element));
        return this;
    }

    private static byte[] header(int tag, int length) {
        return ByteBuffer.allocate(8).order(ByteOrder.LITTLE_ENDIAN)
                .putShort((short) (tag >>> 16)).putShort((short) tag).putInt(length).array();
    }

    byte[] encode() {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        for (Map.Entry<Integer, byte[]> e : values.entrySet()) {
            out.writeBytes(header(e.getKey(), e.getValue().length));
            out.writeBytes(e.getValue());
        }
        return out.toByteArray();
    }

    /** The position, in encode()'s bytes, of the first value byte of the element. */
    int valueOffset(int group, int element) {
        int position = 0;
        for (Map.Entry<Integer, byte[]> e : values.entrySet()) {
            position += 8;
            if (e.getKey() == tag(group, element))
                return position;
            position += e.getValue().length;
        }
        throw new IllegalArgumentException("no element " + Integer.toHexString(tag(group, element)));
    }
}
