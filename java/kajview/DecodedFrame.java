// Frames the display natives cannot map, made on the Java side: JPEG decoded
// with javax.imageio, RGB stored plane by plane interleaved; the zoom follows
// the natives' geometries.
package kajview;

import DICOM.Module.ImagePixelModule;
import java.awt.image.BufferedImage;
import java.awt.image.DataBufferInt;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import javax.imageio.ImageIO;

final class DecodedFrame {
    private DecodedFrame() {
    }

    /** JPEG frame (from 1) decoded to 0xRRGGBB pixels; YCbCr streams come out as RGB. */
    static BufferedImage jpeg(ImagePixelModule pixels, long handle, int frame) throws CannotShow {
        byte[] bytes = CannotShow.guard("Reading compressed frame " + frame,
                () -> pixels.getCompressedFrame(handle, frame));
        BufferedImage decoded;
        try {
            decoded = ImageIO.read(new ByteArrayInputStream(bytes));
        } catch (IOException | RuntimeException e) {
            throw new CannotShow("Cannot decode JPEG frame " + frame + ": " + e.getMessage(), e);
        }
        if (decoded == null)
            throw new CannotShow("Cannot decode JPEG frame " + frame + ": no reader takes its bytes");
        return decoded;
    }

    /** RGB frame (from 1) stored as a red, a green and a blue plane, as 0xRRGGBB pixels. */
    static BufferedImage planes(ImagePixelModule pixels, long handle, int rows, int columns, int frame)
            throws CannotShow {
        int n = rows * columns;
        byte[] planes = new byte[3 * n];
        CannotShow.guard("Reading frame " + frame, () -> {
            pixels.getPixelFrameByte(handle, planes, rows, columns, 3, frame);
            return null;
        });
        BufferedImage out = new BufferedImage(columns, rows, BufferedImage.TYPE_INT_RGB);
        int[] rgb = ((DataBufferInt) out.getRaster().getDataBuffer()).getData();
        for (int i = 0; i < n; i++)
            rgb[i] = (planes[i] & 0xFF) << 16 | (planes[n + i] & 0xFF) << 8 | (planes[2 * n + i] & 0xFF);
        return out;
    }

    /**
     * The decoded frame at the zoom's size, as the natives would deliver it:
     * reduced keeps the top-left value of each 2 x 2 block, expanded repeats
     * each value over a 4 x 4 block.
     */
    static BufferedImage zoomed(BufferedImage decoded, Zoom zoom) {
        int columns = zoom.scale(decoded.getWidth());
        int rows = zoom.scale(decoded.getHeight());
        BufferedImage out = new BufferedImage(columns, rows, BufferedImage.TYPE_INT_RGB);
        for (int y = 0; y < rows; y++)
            for (int x = 0; x < columns; x++)
                out.setRGB(x, y, decoded.getRGB(source(x, zoom), source(y, zoom)) & 0xFFFFFF);
        return out;
    }

    private static int source(int at, Zoom zoom) {
        switch (zoom) {
        case REDUCED:
            return 2 * at;
        case EXPANDED:
            return at / 4;
        default:
            return at;
        }
    }
}
