// Which transfer syntaxes the viewer can show: uncompressed and RLE frames
// through the display natives, baseline and extended JPEG decoded in Java.
package kajview;

import java.util.Map;
import java.util.Set;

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

    /** RLE frames are decoded in the library: the natives deliver them as the uncompressed form holds them. */
    private static final String RLE = "1.2.840.10008.1.2.5";
    /** JPEG of 8-bit samples: the viewer decodes the compressed frames with javax.imageio. */
    private static final Set<String> JPEG = Set.of("1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51");

    /** Whether the natives deliver the frames themselves, stored uncompressed or decoded in the library. */
    static boolean mappedByNatives(String uid) {
        return NATIVE.containsKey(uid) || RLE.equals(uid);
    }

    /** Whether the viewer decodes the frames from their compressed bytes. */
    static boolean jpeg(String uid) {
        return JPEG.contains(uid);
    }
}
