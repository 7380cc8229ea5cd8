// Which transfer syntaxes leave pixel data in a form the display natives can
// map: uncompressed frames one after another.
package kajview;

import java.util.Map;

final class TransferSyntax {
    private TransferSyntax() {
    }

    /** Files without a meta group are read as implicit VR little endian. */
    private static final Map<String, String> NATIVE = Map.of(
            "", "implicit VR little endian (no meta group)",
            "1.2.840.10008.1.2", "implicit VR little endian",
            "1.2.840.10008.1.2.1", "explicit VR little endian",
            "1.2.840.10008.1.2.2", "explicit VR big endian");

    private static final Map<String, String> COMPRESSED = Map.ofEntries(
            Map.entry("1.2.840.10008.1.2.1.99", "deflated explicit VR little endian"),
            Map.entry("1.2.840.10008.1.2.5", "RLE lossless"),
            Map.entry("1.2.840.10008.1.2.4.50", "JPEG baseline"),
            Map.entry("1.2.840.10008.1.2.4.51", "JPEG extended"),
            Map.entry("1.2.840.10008.1.2.4.57", "JPEG lossless"),
            Map.entry("1.2.840.10008.1.2.4.70", "JPEG lossless, first-order prediction"),
            Map.entry("1.2.840.10008.1.2.4.80", "JPEG-LS lossless"),
            Map.entry("1.2.840.10008.1.2.4.81", "JPEG-LS near-lossless"),
            Map.entry("1.2.840.10008.1.2.4.90", "JPEG 2000 lossless"),
            Map.entry("1.2.840.10008.1.2.4.91", "JPEG 2000"));

    /** A readable name of the syntax, the UID itself when it is not a known one. */
    static String describe(String uid) {
        String name = NATIVE.getOrDefault(uid, COMPRESSED.get(uid));
        return name == null ? uid : name + (uid.isEmpty() ? "" : " (" + uid + ")");
    }

    /** Whether the frames are stored as they are displayed, so the natives can map them. */
    static boolean uncompressed(String uid) {
        return NATIVE.containsKey(uid);
    }
}
