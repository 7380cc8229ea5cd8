// Scenarios that run in a child JVM, because they end the process or depend
// on the environment the JVM started with. The parent checks status and output.
import DICOM.FileInterface;
import DICOM.Module.ImagePixelModule;
import DICOM.InfoObj.Image;

public final class Child {
    public static void main(String[] args) {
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
        default:
            System.err.println("unknown scenario " + scenario);
            System.exit(2);
        }
    }
}
