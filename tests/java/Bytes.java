// Byte patterns in fixture files, for the tests that patch a real file in
// place to make a hostile or broken one.
final class Bytes {
    private Bytes() {
    }

    /** Where needle first occurs in haystack; a fixture without it is a broken test setup. */
    static int indexOf(byte[] haystack, byte[] needle) {
        outer:
        for (int i = 0; i + needle.length <= haystack.length; i++) {
            for (int j = 0; j < needle.length; j++)
                if (haystack[i + j] != needle[j])
                    continue outer;
            return i;
        }
        throw new IllegalStateException("the fixture lacks the bytes to patch");
    }
}
