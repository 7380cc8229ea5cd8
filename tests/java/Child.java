// Scenarios that run in a child JVM, because they may end the process or depend
// on the environment the JVM started with. The parent checks status and output.
import DICOM.FileInterface;
import DICOM.Module.ImagePixelModule;
import DICOM.InfoObj.Image;

public final class Child {
    public static void main(String[] args) throws Exception {
        Harness.reportRaised(() -> scenario(args));
    }

    private static void scenario(String[] args) {
        String scenario = args[0];
        switch (scenario) {
        case "open":
            // One line per path: whether it opened; closes what it opened.
            for (int i = 1; i < args.length; i++) {
                long handle = FileInterface.openFile(args[i]);
                System.out.println(handle != 0 ? "opened" : "0");
                System.out.flush();
                if (handle != 0)
                    FileInterface.closeFile(handle);
            }
            break;
        case "openclose":
            // Opens and closes the file twice with nothing from Java in between.
            for (int i = 0; i < 2; i++)
                FileInterface.closeFile(FileInterface.openFile(args[1]));
            break;
        case "getFloat": {
            long handle = FileInterface.openFile(args[1]);
            FileInterface.getFloat(handle, (short) Integer.parseInt(args[2], 16), (short) Integer.parseInt(args[3], 16));
            break;
        }
        case "badHandles": {
            // A zero handle, then a stale one: conditions, never a crash.
            FileInterface.getInt(0, (short) 0x0028, (short) 0x0010);
            FileInterface.closeFile(0);
            long handle = FileInterface.openFile(args[1]);
            FileInterface.closeFile(handle);
            FileInterface.getInt(handle, (short) 0x0028, (short) 0x0010);
            FileInterface.closeFile(handle);
            System.out.println("alive");
            break;
        }
        case "sizes":
            // Rows x columns as setImgAttributes reports them, one line per path.
            for (int i = 1; i < args.length; i++) {
                long handle = FileInterface.openFile(args[i]);
                ImagePixelModule m = new ImagePixelModule();
                Image.setImgAttributes(handle, m);
                System.out.println(m.Rows + "x" + m.Columns);
                FileInterface.closeFile(handle);
            }
            break;
        case "frame": {
            // frame <path> byte|short <array length> <rows> <columns> <frame>
            long handle = FileInterface.openFile(args[1]);
            int length = Integer.parseInt(args[3]);
            int rows = Integer.parseInt(args[4]);
            int columns = Integer.parseInt(args[5]);
            int frame = Integer.parseInt(args[6]);
            ImagePixelModule m = new ImagePixelModule();
            if (args[2].equals("byte"))
                m.getPixelFrameByte(handle, new byte[length], rows, columns, 1, frame);
            else
                m.getPixelFrameShort(handle, new short[length], rows, columns, 1, frame);
            System.out.println("returned");
            break;
        }
        case "whole": {
            // whole <path> byte|short <array length> <rows> <columns>
            long handle = FileInterface.openFile(args[1]);
            int length = Integer.parseInt(args[3]);
            int rows = Integer.parseInt(args[4]);
            int columns = Integer.parseInt(args[5]);
            ImagePixelModule m = new ImagePixelModule();
            if (args[2].equals("byte"))
                m.getPixelsByte(handle, new byte[length], rows, columns, 1);
            else
                m.getPixelsShort(handle, new short[length], rows, columns, 1);
            System.out.println("returned");
            break;
        }
        case "display": {
            // display <path> color|indexed <frame> [Field=value ...]: a display
            // native on the fields that setImgAttributes fills, those named
            // overridden; prints the output values in hex on one line.
            long handle = FileInterface.openFile(args[1]);
            ImagePixelModule m = new ImagePixelModule();
            Image.setImgAttributes(handle, m);
            for (int i = 4; i < args.length; i++)
                setField(m, args[i]);
            int length = m.Rows * m.Columns * Math.max(1, m.SamplesPerPixel);
            int frame = Integer.parseInt(args[3]);
            StringBuilder line = new StringBuilder();
            if (args[2].equals("color")) {
                int[] out = new int[length];
                m.getPixelFrameAsColor(handle, out, 0, 0, frame);
                for (int v : out)
                    line.append(Integer.toHexString(v)).append(' ');
            } else {
                byte[] out = new byte[length];
                m.getPixelFrameAsIndexed(handle, out, 0, 0, frame);
                for (byte v : out)
                    line.append(Integer.toHexString(v & 0xFF)).append(' ');
            }
            System.out.println(line.toString().trim());
            break;
        }
        case "paletteConditions": {
            // A missing descriptor clears the stack (no descriptor object is
            // needed to see that); a missing table leaves its condition; getInt
            // of the present Rows prints whatever is left.
            long handle = FileInterface.openFile(args[1]);
            ImagePixelModule m = new ImagePixelModule();
            FileInterface.getString(handle, (short) 0x0010, (short) 0x1010);
            m.fillPaletteDescriptor(handle, "RED", null);
            FileInterface.getInt(handle, (short) 0x0028, (short) 0x0010);
            System.err.println("--");
            m.fillPaletteMap(handle, "GREEN", 256, 0, new short[256]);
            FileInterface.getInt(handle, (short) 0x0028, (short) 0x0010);
            break;
        }
        default:
            System.err.println("unknown scenario " + scenario);
            System.exit(2);
        }
    }

    /** Sets the int, float or String field of m that "Name=value" names. */
    private static void setField(ImagePixelModule m, String assignment) {
        String[] parts = assignment.split("=", 2);
        try {
            java.lang.reflect.Field f = ImagePixelModule.class.getField(parts[0]);
            if (f.getType() == int.class)
                f.setInt(m, Integer.parseInt(parts[1]));
            else if (f.getType() == float.class)
                f.setFloat(m, Float.parseFloat(parts[1]));
            else
                f.set(m, parts[1]);
        } catch (ReflectiveOperationException e) {
            throw new IllegalArgumentException(assignment, e);
        }
    }
}
