package DICOM.Module;

/**
 * The pixel description of an image and the natives that deliver its frames,
 * raw or mapped for display. Image.setImgAttributes fills the fields; the
 * display natives read them from the receiver.
 *
 * <p>No native ends the process. Where one cannot deliver what was asked it
 * prints its message (or the condition stack) to standard error, raises the
 * exception its documentation names and returns; the object stays usable.
 * With KAJ_EXIT_ON_ERROR=1 in the environment the process ends with status 1
 * instead, after the same output.
 *
 * <p>Compressed pixel data: the frames of RLE Lossless images
 * (1.2.840.10008.1.2.5) are decoded in the library, so that every native that
 * reads pixels delivers what the uncompressed form of the image would hold
 * (samples in host byte order, colour by pixel unless Planar Configuration is
 * 1). For every other compressed or deflated transfer syntax those natives raise
 * IllegalStateException whose message names the transfer syntax's UID and name;
 * {@link #getCompressedFrame} hands over such a frame's compressed bytes instead.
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

    /**
     * The whole Pixel Data value from its start; a shorter value fills only the
     * array's start, and without Pixel Data the array is untouched.
     *
     * @throws IllegalArgumentException when the array does not hold exactly rows x
     *         columns x samplesPerPixel values ("Len = n, rows = r, cols = c,
     *         samples/pixel = s")
     */
    public native void getPixelsByte(long handle, byte[] pixels, int rows, int columns, int samplesPerPixel);

    /**
     * As getPixelsByte for 16-bit values, in host byte order.
     *
     * @throws IllegalArgumentException as getPixelsByte
     */
    public native void getPixelsShort(long handle, short[] pixels, int rows, int columns, int samplesPerPixel);

    /**
     * Frame number frame (from 1), the stored bytes.
     *
     * @throws IllegalArgumentException when the array does not hold exactly rows x
     *         columns x samplesPerPixel values ("Len = n, rows = r, cols = c,
     *         samplesPerPixel = s")
     * @throws IllegalStateException when the frame is not wholly inside the stored
     *         Pixel Data, or there is none (the condition stack printed; the
     *         message is its top condition)
     */
    public native void getPixelFrameByte(long handle, byte[] pixels, int rows, int columns,
            int samplesPerPixel, int frame);

    /**
     * Frame number frame (from 1), 16-bit stored values in host byte order.
     *
     * @throws IllegalArgumentException when the array does not hold exactly rows x
     *         columns x samplesPerPixel values ("Len = n, rows = r, cols = c,
     *         samples/pixel = s")
     * @throws IllegalStateException when the frame is not wholly inside the stored
     *         Pixel Data, or there is none (the condition stack printed; the
     *         message is its top condition)
     */
    public native void getPixelFrameShort(long handle, short[] pixels, int rows, int columns,
            int samplesPerPixel, int frame);

    /**
     * The compressed bytes of frame number frame (from 1), its fragments joined in
     * order, for a decoder on the Java side: baseline JPEG
     * (1.2.840.10008.1.2.4.50, and 8-bit 1.2.840.10008.1.2.4.51) decodes with
     * javax.imageio; JPEG-LS, JPEG 2000, lossless JPEG and the video syntaxes need
     * a decoder of the caller's. Works for RLE Lossless too, which the other
     * natives decode themselves.
     *
     * @throws IllegalStateException when the pixel data is not encapsulated (native
     *         or deflated), the frame is not among Number of Frames, or the frames
     *         cannot be found through the basic offset table or one fragment per
     *         frame (the stack printed; the message is its top condition)
     * @throws OutOfMemoryError when the bytes do not fit a Java array
     */
    public native byte[] getCompressedFrame(long handle, int frame);

    /** Turns rows x columns 8-bit grey levels into 32-bit grey pixels, within both arrays. Raises nothing. */
    public native void remapPixelsByte(long handle, byte[] source, int rows, int columns, int unused,
            int[] destination);

    /**
     * Frame number frame (from 1) as 32-bit colour pixels at the size the fields
     * give; an unknown photometric interpretation leaves the array untouched.
     *
     * @throws IllegalStateException when the object has no Rows or Columns ("Could
     *         not get rows/cols in getPixels", then the stack printed), or the frame
     *         is not wholly inside the stored Pixel Data, or there is none (the
     *         stack printed; the message is its top condition)
     * @throws OutOfMemoryError when the frame cannot be buffered ("Unable to malloc
     *         n bytes in getPixels")
     */
    public native void getPixelFrameAsColor(long handle, int[] pixels, int unused1, int unused2, int frame);

    /**
     * Frame number frame (from 1) of a monochrome image as 8-bit grey levels.
     *
     * @throws IllegalArgumentException for an RGB or palette colour image ("Not
     *         supposed to ask for indexed pixel data with RGB image", "... with
     *         palette color")
     * @throws IllegalStateException when the object has no Rows or Columns ("Could
     *         not get rows/cols in getPixels", then the stack printed), or the frame
     *         is not wholly inside the stored Pixel Data, or there is none (the
     *         stack printed; the message is its top condition)
     * @throws OutOfMemoryError when the frame cannot be buffered ("Unable to malloc
     *         n bytes in getPixels")
     */
    public native void getPixelFrameAsIndexed(long handle, byte[] pixels, int unused1, int unused2, int frame);

    /** Fills Entries, FirstPixel and BitsPerPixel of descriptor for "RED", "GREEN" or blue. Raises nothing. */
    public native void fillPaletteDescriptor(long handle, String colour, Object descriptor);

    /** Reads the lookup table of "RED", "GREEN" or blue into table, within the array. Raises nothing. */
    public native void fillPaletteMap(long handle, String colour, int entries, int unused, short[] table);
}
