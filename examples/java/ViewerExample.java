// A small viewer front end: opens a DICOM file through the native bridge,
// prints who and what it shows, and the range of the first frame's raw values
// (8-, 16- or 32-bit).
import DICOM.FileInterface;
import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;

public final class ViewerExample {
    public static void main(String[] args) {
        String path = args.length > 0 ? args[0] : System.getProperty("javakaj.sample", "tests/data/sample.dcm");
        long handle = FileInterface.openFile(path);
        if (handle == 0) {
            System.err.println("Cannot open " + path);
            System.exit(1);
        }

        Image image = new Image();
        image.read(handle);
        ImagePixelModule m = image.pixels;
        System.out.println("File:      " + path);
        System.out.println("Patient:   " + image.PatientName + " (ID " + image.PatientID + ", born " + image.BirthDate
                + ", sex " + image.Sex + ")");
        System.out.println("Image:     " + m.Rows + " x " + m.Columns + ", " + m.FrameCount + " frame(s), "
                + m.PhotometricInterpretation + ", " + m.SamplesPerPixel + " sample(s) per pixel");
        System.out.println("Bits:      allocated " + m.BitsAllocated + ", stored " + m.BitsStored + ", high bit "
                + m.HighBit + ", " + (m.PixelRepresentation == 1 ? "signed" : "unsigned"));
        System.out.println("Display:   window " + m.WindowCenter + " / " + m.WindowWidth + ", rescale "
                + m.RescaleSlope + " x + " + m.RescaleIntercept);

        // Raw frames come at the stored size: KAJ_REDUCED and KAJ_EXPANDED change
        // only the reported Rows and Columns, so ask the file itself.
        int rows = FileInterface.getInt(handle, (short) 0x0028, (short) 0x0010) & 0xFFFF;
        int columns = FileInterface.getInt(handle, (short) 0x0028, (short) 0x0011) & 0xFFFF;
        int values = rows * columns * m.SamplesPerPixel;
        boolean signed = m.PixelRepresentation == 1;
        long min = Long.MAX_VALUE;
        long max = Long.MIN_VALUE;
        if (m.BitsAllocated == 32) {
            // 32-bit values (a dose grid, say): read the frame's bytes, four to a value
            byte[] frame = new byte[values * 4];
            m.getPixelFrameByte(handle, frame, rows, columns, m.SamplesPerPixel * 4, 1);
            ByteBuffer in = ByteBuffer.wrap(frame).order(byteOrder(handle));
            for (int i = 0; i < values; i++) {
                int v = in.getInt();
                long value = signed ? v : v & 0xFFFFFFFFL;
                min = Math.min(min, value);
                max = Math.max(max, value);
            }
        } else if (m.BitsAllocated == 8) {
            byte[] frame = new byte[values];
            m.getPixelFrameByte(handle, frame, rows, columns, m.SamplesPerPixel, 1);
            for (byte b : frame) {
                long v = signed ? b : b & 0xFF;
                min = Math.min(min, v);
                max = Math.max(max, v);
            }
        } else {
            short[] frame = new short[values];
            m.getPixelFrameShort(handle, frame, rows, columns, m.SamplesPerPixel, 1);
            for (short s : frame) {
                long v = signed ? s : s & 0xFFFF;
                min = Math.min(min, v);
                max = Math.max(max, v);
            }
        }
        System.out.println("Frame 1:   min " + min + ", max " + max + " (" + m.BitsAllocated + "-bit values)");
        FileInterface.closeFile(handle);
    }

    /** A byte read of Pixel Data keeps the file's order: big endian only in explicit VR big endian files. */
    static ByteOrder byteOrder(long handle) {
        String syntax = FileInterface.getString(handle, (short) 0x0002, (short) 0x0010);
        return "1.2.840.10008.1.2.2".equals(syntax) ? ByteOrder.BIG_ENDIAN : ByteOrder.LITTLE_ENDIAN;
    }
}
