// Starts a class of the test jar in a child JVM on the same class and library
// path, for cases that end the process or need virtual machine options of their own.
import java.io.IOException;
import java.util.List;

final class Jvm {
    private Jvm() {}

    static Harness.Result run(List<String> options, String mainClass, String... args)
            throws IOException, InterruptedException {
        List<String> command = Harness.javaCommand(options, mainClass);
        command.addAll(List.of(args));
        return Harness.run(new ProcessBuilder(command));
    }
}
