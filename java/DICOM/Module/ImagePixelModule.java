package DICOM.Module;

/**
 * The pixel description of an image and the natives that deliver its frames,
 * raw or mapped for display. Image.setImgAttributes fills the fields; the
 * display natives read them from the receiver.
 */
public class ImagePixelModule {
    static {
        System.loadLibrary("vadadiz");
    }

    public long DCMObject;
    public String PhotometricInterpretation = "";
    public int SamplesPerPixel;
    public int Rows;
    public int Columns;
    public int BitsAllocated;
    public int BitsStored;
    public int HighBit;
    public int PixelRepresentation;
    public float WindowCenter;
    public float WindowWidth;
    public float RescaleSlope = 1.0f;
    public float RescaleIntercept;
    public int FrameCount = 1;

    /** The whole Pixel Data value; the array must hold rows x columns x samples values. */
    public native void getPixelsByte(long handle, byte[] pixels, int rows, int columns, int samplesPerPixel);

    public native void getPixelsShort(long handle, short[] pixels, int rows, int columns, int samplesPerPixel);

    /** Frame number frame (from 1), stored values in host byte order. */
    public native void getPixelFrameByte(long handle, byte[] pixels, int rows, int columns,
            int samplesPerPixel, int frame);

    public native void getPixelFrameShort(long handle, short[] pixels, int rows, int columns,
            int samplesPerPixel, int frame);

    /** Turns rows x columns 8-bit grey levels into 32-bit grey pixels. */
    public native void remapPixelsByte(long handle, byte[] source, int rows, int columns, int unused,
            int[] destination);

    /** Frame number frame (from 1) as 32-bit colour pixels at the size the fields give. */
    public native void getPixelFrameAsColor(long handle, int[] pixels, int unused1, int unused2, int frame);

    /** Frame number frame (from 1) of a monochrome image as 8-bit grey levels. */
    public native void getPixelFrameAsIndexed(long handle, byte[] pixels, int unused1, int unused2, int frame);

    /** Fills Entries, FirstPixel and BitsPerPixel of descriptor for "RED", "GREEN" or blue. */
    public native void fillPaletteDescriptor(long handle, String colour, Object descriptor);

    public native void fillPaletteMap(long handle, String colour, int entries, int unused, short[] table);
}
