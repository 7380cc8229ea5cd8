// What the viewer shows in place of a file it cannot display: a message that
// names the file's trait that stands in the way, never a process exit.
package kajview;

/** A reason, fit for the window or the terminal, why something cannot be shown. */
public final class CannotShow extends Exception {
    private static final long serialVersionUID = 1L;

    public CannotShow(String message) {
        super(message);
    }

    public CannotShow(String message, Throwable cause) {
        super(message, cause);
    }

    /**
     * Runs one step over the natives. The natives report what they cannot
     * deliver as Java exceptions (a bad handle, a frame outside the data, no
     * memory); each becomes a message about the step that failed.
     */
    static <T> T guard(String step, Step<T> call) throws CannotShow {
        try {
            return call.run();
        } catch (CannotShow e) {
            throw e;
        } catch (RuntimeException | OutOfMemoryError | LinkageError e) {
            String detail = e.getMessage() == null ? e.getClass().getSimpleName() : e.getMessage();
            throw new CannotShow(step + " failed: " + detail, e);
        }
    }

    interface Step<T> {
        T run() throws CannotShow;
    }
}
