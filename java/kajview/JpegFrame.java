// A JPEG frame decoded on the Java side: the compressed bytes come from the
// natives, javax.imageio decodes them, and the zoom follows the natives' geometries.
package kajview;

import DICOM.Module.ImagePixelModule;
import java.awt.image.BufferedImage;
import java.io.ByteArrayInputStream;
import java.io.IOException;
import javax.imageio.ImageIO;

final class JpegFrame {
    private JpegFrame() {
    }

    /** Frame (from 1) decoded to 0xRRGGBB pixels; YCbCr streams come out as RGB. */
    static BufferedImage decode(ImagePixelModule pixels, long handle, int frame) throws CannotShow {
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
