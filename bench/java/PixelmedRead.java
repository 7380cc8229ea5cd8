// PixelMed's AttributeList.read of every file up to its Pixel Data, pass after
// pass until the JIT has settled; prints the best pass's seconds per file.
import com.pixelmed.dicom.AttributeList;
import com.pixelmed.dicom.TagFromName;
import java.io.File;
import java.util.Arrays;

public final class PixelmedRead {
    public static void main(String[] args) throws Exception {
        File[] files = new File(args[0]).listFiles((dir, name) -> name.endsWith(".dcm"));
        Arrays.sort(files);
        int passes = args.length > 1 ? Integer.parseInt(args[1]) : 8;
        double best = Double.MAX_VALUE;
        for (int pass = 0; pass < passes; pass++) {
            long start = System.nanoTime();
            for (File f : files) {
                AttributeList list = new AttributeList();
                list.read(f, TagFromName.PixelData);
                if (list.get(TagFromName.Rows) == null)
                    throw new IllegalStateException("no Rows in " + f);
            }
            best = Math.min(best, (System.nanoTime() - start) * 1e-9 / files.length);
        }
        System.out.println(best);
    }
}
