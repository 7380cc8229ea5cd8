// An image file the viewer can display: the checks that keep every frame the
// natives are asked for inside what the file holds, and the frame rendering.
package kajview;

import DICOM.InfoObj.Image;
import DICOM.Module.ImagePixelModule;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferInt;
import java.util.List;

final class ImageFrames implements Content {
    /** Larger frames are not probed byte by byte at opening; the natives then guard the reads. */
    private static final long PROBE_LIMIT = 64L << 20;
    /** The most pixels one delivered frame may have (an expanded frame is 16 times the stored one). */
    private static final long FRAME_LIMIT = 64L << 20;

    final OpenedFile file;
    final Image image = new Image();
    final ImagePixelModule pixels = image.pixels;
    final int storedRows;
    final int storedColumns;
    final String photometric;
    /** Monochrome 16-bit frames are windowed; 8-bit, palette and RGB frames are not. */
    final boolean windowed;
    /** JPEG frames are decoded here from their compressed bytes; all others come mapped from the natives. */
    final boolean jpeg;
    /** RGB stored plane by plane, which the natives map as if interleaved: interleaved here. */
    private boolean planar;
    final List<Window> presets;

    ImageFrames(OpenedFile file) throws CannotShow {
        this.file = file;
        CannotShow.guard("Reading the image attributes", () -> {
            image.read(file.handle());
            return null;
        });
        photometric = pixels.PhotometricInterpretation.trim();
        int[] stored = storedSize();
        storedRows = stored[0];
        storedColumns = stored[1];
        jpeg = TransferSyntax.jpeg(file.transferSyntax());
        checkShowable();
        windowed = photometric.startsWith("MONOCHROME") && pixels.BitsAllocated == 16;
        presets = Window.presets(file.text(0x0028, 0x1050), file.text(0x0028, 0x1051), file.text(0x0028, 0x1055));
        if (!jpeg)
            checkPixelData();
    }

    @Override
    public int frames() {
        return Math.max(1, pixels.FrameCount);
    }

    /** KAJ_REDUCED and KAJ_EXPANDED change the reported size; the stored size is asked then. */
    private int[] storedSize() {
        if (System.getenv("KAJ_REDUCED") == null && System.getenv("KAJ_EXPANDED") == null)
            return new int[] {pixels.Rows, pixels.Columns};
        return new int[] {file.unsigned16(0x0028, 0x0010), file.unsigned16(0x0028, 0x0011)};
    }

    private void checkShowable() throws CannotShow {
        String syntax = file.transferSyntax();
        if (!jpeg && !TransferSyntax.mappedByNatives(syntax))
            throw new CannotShow("Cannot show the pixel data: it is stored as " + TransferSyntax.describe(syntax)
                    + ", for which this build has no decoder");
        if (storedRows == 0 || storedColumns == 0 || photometric.isEmpty())
            throw new CannotShow("No image in this file: it has no Rows, Columns or Photometric Interpretation");
        long delivered = (long) storedRows * 4 * storedColumns * 4;
        if (delivered > FRAME_LIMIT)
            throw new CannotShow("The frame of " + storedRows + " x " + storedColumns + " is too large to display");
        if (jpeg) {
            checkJpeg(syntax);
            return;
        }
        int bits = pixels.BitsAllocated;
        if (bits != 8 && bits != 16)
            throw new CannotShow("Cannot show " + bits + "-bit frames: the display maps 8- and 16-bit values only");
        switch (photometric) {
        case "MONOCHROME1":
        case "MONOCHROME2":
            if (pixels.SamplesPerPixel != 1)
                throw new CannotShow(photometric + " with " + pixels.SamplesPerPixel + " samples per pixel");
            break;
        case "RGB":
            if (bits != 8 || pixels.SamplesPerPixel != 3)
                throw new CannotShow("Cannot show RGB of " + bits + " bits and " + pixels.SamplesPerPixel
                        + " samples: the display maps 8-bit red, green, blue triplets only");
            planar = file.unsigned16(0x0028, 0x0006) == 1;
            break;
        case "PALETTE COLOR":
            if (bits != 8 || pixels.SamplesPerPixel != 1)
                throw new CannotShow("Cannot show PALETTE COLOR of " + bits + " bits: the palette maps 8-bit indices only");
            break;
        default:
            throw new CannotShow("Cannot show the photometric interpretation " + photometric);
        }
    }

    /** javax.imageio decodes 8-bit JPEG, grey or three-component (YCbCr streams come out as RGB). */
    private void checkJpeg(String syntax) throws CannotShow {
        if (pixels.BitsAllocated != 8)
            throw new CannotShow("Cannot show " + TransferSyntax.describe(syntax) + " of " + pixels.BitsAllocated
                    + "-bit samples: the JPEG decoder at hand takes 8-bit samples only");
        boolean grey = photometric.startsWith("MONOCHROME") && pixels.SamplesPerPixel == 1;
        boolean colour = (photometric.equals("RGB") || photometric.startsWith("YBR_FULL")) && pixels.SamplesPerPixel == 3;
        if (!grey && !colour)
            throw new CannotShow("Cannot show JPEG of photometric interpretation " + photometric);
    }

    long frameBytes() {
        return (long) storedRows * storedColumns * pixels.SamplesPerPixel * (pixels.BitsAllocated / 8);
    }

    /** Pixel Data must be there and hold every frame that Number of Frames announces. */
    private void checkPixelData() throws CannotShow {
        if (!pixelDataHolds(1))
            throw new CannotShow("No pixel data in this file");
        long needed = frameBytes() * frames();
        if (needed <= PROBE_LIMIT && !pixelDataHolds((int) needed))
            throw new CannotShow("The pixel data is shorter than the " + frames() + " frame(s) of " + storedRows
                    + " x " + storedColumns + " that the attributes describe (" + needed + " bytes)");
    }

    /**
     * Whether the Pixel Data value has at least this many bytes: the raw read
     * leaves the array untouched past the value's end, so a byte that keeps
     * each of two different marks was not read.
     */
    private boolean pixelDataHolds(int bytes) throws CannotShow {
        byte[] probe = new byte[bytes];
        for (byte mark : new byte[] {(byte) 0x5A, (byte) 0xA5}) {
            probe[bytes - 1] = mark;
            CannotShow.guard("Reading the pixel data", () -> {
                pixels.getPixelsByte(file.handle(), probe, bytes, 1, 1);
                return null;
            });
            if (probe[bytes - 1] != mark)
                return true;
        }
        return false;
    }

    @Override
    public boolean windowed() {
        return windowed;
    }

    @Override
    public List<Window> presets() {
        return presets;
    }

    /** The file's first preset, else the frame's rescaled values from lowest to highest. */
    @Override
    public Window defaultWindow(int frame) throws CannotShow {
        if (!windowed)
            return null;
        if (!presets.isEmpty())
            return presets.get(0);
        short[] values = new short[storedRows * storedColumns];
        CannotShow.guard("Reading frame " + frame, () -> {
            pixels.getPixelFrameShort(file.handle(), values, storedRows, storedColumns, 1, frame);
            return null;
        });
        int min = Integer.MAX_VALUE;
        int max = Integer.MIN_VALUE;
        boolean signed = pixels.PixelRepresentation != 0;
        for (short s : values) {
            int m = rescaled(signed ? s : s & 0xFFFF);
            min = Math.min(min, m);
            max = Math.max(max, m);
        }
        return Window.spanning(min, max);
    }

    /** The rescale the display applies, in its single-precision steps. */
    private int rescaled(int stored) {
        float slope = pixels.RescaleSlope;
        if (slope == 0.0f)
            return stored;
        float value = (float) stored * slope + pixels.RescaleIntercept;
        return (int) value;
    }

    /**
     * Frame (from 1) as the display natives deliver it at the zoom's size,
     * with the window when the frame is windowed, or a JPEG or plane by plane
     * RGB frame made here at that size. MONOCHROME1 is shown with its lowest value white, as the
     * interpretation means.
     */
    @Override
    public BufferedImage picture(int frame, Window window, Zoom zoom) throws CannotShow {
        if (frame < 1 || frame > frames())
            throw new CannotShow("No frame " + frame + ": the image has " + frames());
        if (!zoom.fits(storedRows, storedColumns))
            zoom = Zoom.SAME;
        if (jpeg)
            return jpegPicture(frame, zoom);
        if (planar)
            return DecodedFrame.zoomed(DecodedFrame.planes(pixels, file.handle(), storedRows, storedColumns, frame), zoom);
        int rows = zoom.scale(storedRows);
        int columns = zoom.scale(storedColumns);
        pixels.Rows = rows;
        pixels.Columns = columns;
        if (windowed) {
            if (window == null)
                window = defaultWindow(frame);
            pixels.WindowCenter = window.centre;
            pixels.WindowWidth = window.width;
        }
        BufferedImage picture = new BufferedImage(columns, rows, BufferedImage.TYPE_INT_RGB);
        int[] levels = ((DataBufferInt) picture.getRaster().getDataBuffer()).getData();
        CannotShow.guard("Mapping frame " + frame, () -> {
            pixels.getPixelFrameAsColor(file.handle(), levels, 0, 0, frame);
            return null;
        });
        if (photometric.equals("MONOCHROME1"))
            invert(levels, windowed ? 254 : 255);
        return picture;
    }

    private BufferedImage jpegPicture(int frame, Zoom zoom) throws CannotShow {
        BufferedImage decoded = DecodedFrame.jpeg(pixels, file.handle(), frame);
        if (decoded.getWidth() != storedColumns || decoded.getHeight() != storedRows)
            throw new CannotShow("JPEG frame " + frame + " is " + decoded.getWidth() + " x " + decoded.getHeight()
                    + ", not the " + storedColumns + " x " + storedRows + " of the attributes");
        BufferedImage picture = DecodedFrame.zoomed(decoded, zoom);
        if (photometric.equals("MONOCHROME1"))
            invert(((DataBufferInt) picture.getRaster().getDataBuffer()).getData(), 255);
        return picture;
    }

    private static void invert(int[] levels, int brightest) {
        for (int i = 0; i < levels.length; i++) {
            int level = brightest - (levels[i] & 0xFF);
            levels[i] = level << 16 | level << 8 | level;
        }
    }
}
