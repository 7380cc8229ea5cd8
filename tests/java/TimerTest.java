// Elapsed-time stamps through DICOM.Misc.Timer.
import DICOM.Misc.Timer;

public final class TimerTest {
    public static void main(String[] args) throws Exception {
        Harness t = new Harness();

        long stamp = Timer.timeStruct();
        t.check(stamp != 0, "a stamp is made");
        Thread.sleep(300);
        double first = Timer.computeDelta(stamp);
        t.check(first >= 0.29 && first < 5.0, "about 0.3 s elapsed, got " + first);
        Thread.sleep(200);
        double second = Timer.computeDelta(stamp);
        t.check(second - first >= 0.19, "the same stamp measures again from its start: " + first + ", " + second);
        Timer.releaseTimeStruct(stamp);

        long other = Timer.timeStruct();
        t.check(other != 0 && Timer.computeDelta(other) < 1.0, "a fresh stamp starts near 0");
        Timer.releaseTimeStruct(other);

        t.equal(0.0, Timer.computeDelta(0), "no stamp measures 0.0");
        Timer.releaseTimeStruct(0);
        t.finish();
    }
}
