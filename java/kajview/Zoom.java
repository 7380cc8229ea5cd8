// The sizes at which the display natives deliver a frame: half size (every
// second value of every second row), stored size, and four times the size.
package kajview;

enum Zoom {
    REDUCED("1:2"), SAME("1:1"), EXPANDED("4:1");

    final String label;

    Zoom(String label) {
        this.label = label;
    }

    /** The reported size for a stored size; the natives pick the geometry by comparing the two. */
    int scale(int stored) {
        switch (this) {
        case REDUCED:
            return stored / 2;
        case EXPANDED:
            return stored * 4;
        default:
            return stored;
        }
    }

    /** A reduced frame needs at least two rows and columns to keep one. */
    boolean fits(int rows, int columns) {
        return this != REDUCED || (rows >= 2 && columns >= 2);
    }

    /** The size a frame opens at: small frames expanded, very large ones reduced. */
    static Zoom suiting(int rows, int columns) {
        if (rows < 128 && columns < 128)
            return EXPANDED;
        if (rows > 1024 || columns > 1024)
            return REDUCED;
        return SAME;
    }

    static Zoom parse(String text) {
        for (Zoom z : values())
            if (z.label.equals(text) || z.name().equalsIgnoreCase(text))
                return z;
        throw new IllegalArgumentException("--zoom takes 1:2, 1:1 or 4:1: " + text);
    }

    @Override
    public String toString() {
        return label;
    }
}
