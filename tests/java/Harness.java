// The JVM tests' small runner: named checks, a closing count, child JVMs for
// the cases that end the process or need an environment of their own.
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.Map;
import java.util.function.Predicate;
import java.util.stream.Stream;

final class Harness {
    /** CTest counts a run that ends with this status as skipped. */
    static final int SKIPPED = 77;

    private int passed;
    private int failed;
    final Path dir;

    Harness() throws IOException {
        dir = Files.createTempDirectory("javakaj-test");
    }

    void check(boolean ok, String what) {
        if (ok) {
            passed++;
        } else {
            failed++;
            System.out.println("FAILED: " + what);
        }
    }

    void equal(Object expected, Object actual, String what) {
        boolean ok = expected == null ? actual == null : expected.equals(actual);
        check(ok, what + ": expected <" + expected + "> but was <" + actual + ">");
    }

    void equalShorts(short[] expected, short[] actual, String what) {
        check(Arrays.equals(expected, actual), what + ": expected " + Arrays.toString(expected) + " but was "
                + Arrays.toString(actual));
    }

    void equalBytes(byte[] expected, byte[] actual, String what) {
        check(Arrays.equals(expected, actual), what + ": expected " + Arrays.toString(expected) + " but was "
                + Arrays.toString(actual));
    }

    /** Expects the Java exception that a missing field leaves pending. */
    void throwsNoSuchField(Runnable call, String what) {
        try {
            call.run();
            check(false, what + ": no NoSuchFieldError");
        } catch (NoSuchFieldError e) {
            check(true, what);
        }
    }

    /** Starts a child JVM in the environment given (variables to set, or null to remove). */
    interface Launch {
        Result start(Map<String, String> env) throws IOException, InterruptedException;
    }

    /** The exceptions natives raise: for the file's content, a caller's mistake, a failed allocation. */
    static final String STATE = "java.lang.IllegalStateException";
    static final String ARGUMENT = "java.lang.IllegalArgumentException";
    static final String MEMORY = "java.lang.OutOfMemoryError";

    /** The environment that restores the process exits of old. */
    static final Map<String, String> EXIT_ON_ERROR = Map.of("KAJ_EXIT_ON_ERROR", "1");

    /**
     * A native that once ended the process, run in a child in both modes. By
     * default the child catches exception with message (the last line of its
     * output, see {@link #reportRaised}) and ends normally; under
     * KAJ_EXIT_ON_ERROR=1 it ends with status 1 before raising anything. Standard
     * error must satisfy printed in both modes: the natives print the same text.
     * A null message stands for the text of the last condition printed.
     */
    void raises(String what, Launch launch, String exception, String message, Predicate<String> printed)
            throws IOException, InterruptedException {
        Result r = launch.start(NO_ENV);
        if (message == null)
            message = r.err.isEmpty() ? "" : topCondition(r.err);
        check(r.status == 0 && r.out.endsWith("raised " + exception + ": " + message + "\n"),
                what + " raises " + exception + " \"" + message + "\": " + r);
        check(printed.test(r.err), what + " prints: " + r);
        r = launch.start(EXIT_ON_ERROR);
        check(r.status == 1 && !r.out.contains("raised "), what + " exits 1 under KAJ_EXIT_ON_ERROR=1: " + r);
        check(printed.test(r.err), what + " prints under KAJ_EXIT_ON_ERROR=1: " + r);
    }

    /** As above, standard error being exactly printed. */
    void raises(String what, Launch launch, String exception, String message, String printed)
            throws IOException, InterruptedException {
        raises(what, launch, exception, message, printed::equals);
    }

    /** The text of the last condition of a stack dump: the message of an exception raised after it. */
    static String topCondition(String dump) {
        String[] lines = dump.split("\n");
        return lines[lines.length - 1].substring(9);
    }

    /** A child scenario whose native may raise: the exception is reported on standard output. */
    interface Scenario {
        void run() throws Exception;
    }

    /** Runs a child's scenario; an exception it raises is printed as "raised CLASS: MESSAGE". */
    static void reportRaised(Scenario scenario) throws Exception {
        try {
            scenario.run();
        } catch (IllegalStateException | IllegalArgumentException | OutOfMemoryError e) {
            System.out.println("raised " + e.getClass().getName() + ": " + e.getMessage());
        }
        System.out.flush();
    }

    /** Prints the closing count, removes the fixtures and ends the run. */
    void finish() throws IOException {
        try (Stream<Path> files = Files.walk(dir)) {
            files.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        }
        System.out.println(passed + " passed, " + failed + " failed");
        System.exit(failed == 0 ? 0 : 1);
    }

    /** No variables set or removed for a child JVM. */
    static final Map<String, String> NO_ENV = Map.of();

    /** A condition as the stack dump prints it. */
    static String condition(int code, String text) {
        return String.format("%8x %s\n", code, text);
    }

    static final class Result {
        final int status;
        final String out;
        final String err;

        Result(int status, String out, String err) {
            this.status = status;
            this.out = out;
            this.err = err;
        }

        @Override
        public String toString() {
            return "status " + status + ", stdout <" + out + ">, stderr <" + err + ">";
        }
    }

    /**
     * Runs Child with the scenario in a new JVM on the same class and library
     * path; env names variables to set (value) or remove (null).
     */
    static Result child(Map<String, String> env, String scenario, String... args)
            throws IOException, InterruptedException {
        List<String> command = javaCommand(List.of(), "Child");
        command.add(scenario);
        command.addAll(Arrays.asList(args));
        return run(withEnvironment(new ProcessBuilder(command), env));
    }

    /**
     * The builder with the library's variables removed from its environment,
     * then env applied: variables to set (value) or remove (null).
     */
    static ProcessBuilder withEnvironment(ProcessBuilder builder, Map<String, String> env) {
        Map<String, String> environment = builder.environment();
        for (String name : new String[] {"DCM_VERBOSE", "KAJ_REDUCED", "KAJ_EXPANDED", "KAJ_EXIT_ON_ERROR"})
            environment.remove(name);
        for (Map.Entry<String, String> e : env.entrySet()) {
            if (e.getValue() == null)
                environment.remove(e.getKey());
            else
                environment.put(e.getKey(), e.getValue());
        }
        return builder;
    }

    /** The command that starts mainClass in a JVM on this one's class and library path. */
    static List<String> javaCommand(List<String> options, String mainClass) {
        List<String> command = new ArrayList<>();
        command.add(Path.of(System.getProperty("java.home"), "bin", "java").toString());
        command.addAll(checkOptions());
        command.addAll(options);
        command.add("-Djava.library.path=" + System.getProperty("java.library.path"));
        command.add("-cp");
        command.add(System.getProperty("java.class.path"));
        command.add(mainClass);
        return command;
    }

    /** Starts the process with no input and waits for its status and both outputs. */
    static Result run(ProcessBuilder builder) throws IOException, InterruptedException {
        Process process = builder.start();
        process.getOutputStream().close();
        ByteArrayOutputStream err = new ByteArrayOutputStream();
        Thread errReader = new Thread(() -> copy(process.getErrorStream(), err));
        errReader.start();
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        copy(process.getInputStream(), out);
        errReader.join();
        int status = process.waitFor();
        return new Result(status, out.toString(StandardCharsets.ISO_8859_1), err.toString(StandardCharsets.ISO_8859_1));
    }

    private static void copy(InputStream in, ByteArrayOutputStream out) {
        try {
            in.transferTo(out);
        } catch (IOException e) {
            throw new RuntimeException(e);
        }
    }

    // The JNI checks of the parent JVM, handed on to child JVMs. Sanitizer runs
    // turn them off: the JVM's periodic signal check then reports the sanitizer
    // runtime's handlers as "modified" on standard output.
    static List<String> checkOptions() {
        if ("false".equals(System.getProperty("kaj.checkjni")))
            return List.of("-Dkaj.checkjni=false");
        return List.of("-Xcheck:jni");
    }
}
