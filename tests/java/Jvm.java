// Starts a class of the test jar in a child JVM on the same class and library
// path, for cases that end the process or need virtual machine options of their own.
import java.io.IOException;
import java.util.List;
import java.util.Map;

final class Jvm {
    private Jvm() {}

    static Harness.Result run(List<String> options, String mainClass, String... args)
            throws IOException, InterruptedException {
        return run(Harness.NO_ENV, options, mainClass, args);
    }

    /** As above, with variables set (or, for a null value, removed) in the child's environment. */
    static Harness.Result run(Map<String, String> env, List<String> options, String mainClass, String... args)
            throws IOException, InterruptedException {
        List<String> command = Harness.javaCommand(options, mainClass);
        command.addAll(List.of(args));
        return Harness.run(Harness.withEnvironment(new ProcessBuilder(command), env));
    }
}
