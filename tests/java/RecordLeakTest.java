// Twenty thousand rounds of the directory and waveform natives on open objects
// keep the resident memory flat: every record list and array goes back.
import java.util.List;

import DICOM.DDR.DIRInterface;
import DICOM.DDR.LeafRecord;
import DICOM.DDR.PatientRecord;
import DICOM.FileInterface;
import DICOM.InfoObj.Waveform;
import DICOM.Module.WaveformChannel;
import DICOM.Module.WaveformModule;

public final class RecordLeakTest {
    static void rounds(long directory, long ecg, int count) {
        PatientRecord patient = new PatientRecord();
        LeafRecord leaf = new LeafRecord();
        WaveformModule module = new WaveformModule();
        WaveformChannel channel = new WaveformChannel();
        short[] samples = new short[12];
        byte[] bytes = new byte[12];
        for (int i = 0; i < count; i++) {
            DIRInterface.getPatientCount(directory);
            // Index 3 selects nothing, so every record is freed unused.
            DIRInterface.setPatientAttributes(directory, i % 4, patient);
            DIRInterface.getLeafCount(directory, "P1", "1.2.1", "1.2.1.1");
            DIRInterface.setLeafAttributes(directory, "P1", "1.2.1", "1.2.1.1", i % 3, leaf);
            Waveform.setWaveformModuleAttributes(ecg, module);
            module.setChannelAttributes(ecg, (i % 2) * 2, channel);
            module.getSamplesShort(ecg, samples, 3, 4);
            module.getSamplesByte(ecg, bytes, 3, 4);
        }
    }

    public static void main(String[] args) throws Exception {
        Harness t = new Harness();
        if (args.length == 0) {
            // The rounds run interpreted in a heap committed up front, so that the
            // resident memory moves only with what the natives keep.
            Harness.Result r = Jvm.run(List.of("-Xint", "-Xms64m", "-Xmx64m", "-XX:+AlwaysPreTouch"),
                    "RecordLeakTest", Fixture.write(t.dir, "DICOMDIR", DirectoryTest.sample()),
                    Fixture.write(t.dir, "ecg.dcm", WaveformTest.ecg().encode()));
            System.out.print(r.out);
            t.equal(0, r.status, "the rounds ran: " + r.err);
            t.finish();
        }
        long directory = FileInterface.openFile(args[0]);
        long ecg = FileInterface.openFile(args[1]);
        rounds(directory, ecg, 2000);
        System.gc();
        long after2000 = LeakTest.residentKiB();
        rounds(directory, ecg, 18000);
        System.gc();
        long after20000 = LeakTest.residentKiB();
        FileInterface.closeFile(directory);
        FileInterface.closeFile(ecg);
        System.out.println("resident memory after 2000 rounds: " + after2000 + " KiB, after 20000: " + after20000
                + " KiB");
        t.check(after20000 - after2000 < 4096, "resident memory grew by " + (after20000 - after2000) + " KiB");
        t.finish();
    }
}
