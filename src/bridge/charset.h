// Java strings from DICOM text: the Specific Character Set (0008,0005) of an
// object names the repertoires its texts use; items inherit their parent's.
#ifndef KAJ_BRIDGE_CHARSET_H
#define KAJ_BRIDGE_CHARSET_H

#include <jni.h>
#include <stddef.h>

#include "dicom_objects.h"

// The graphic sets a text may invoke: G0 holds the bytes 0x21-0x7E, G1 the
// bytes 0xA1-0xFE. One-byte sets of 96 characters sit only in G1.
enum class Repertoire : unsigned char {
    none,
    ascii,
    jisRoman,     // JIS X 0201 Roman, read as ASCII as other readers do
    jisKatakana,  // JIS X 0201 half-width katakana
    jisX0208,     // two-byte kanji
    jisX0212,     // two-byte supplementary kanji
    ksX1001,      // two-byte Korean
    gb2312,       // two-byte simplified Chinese
    latin1,
    latin2,
    latin3,
    latin4,
    cyrillic,
    arabic,
    greek,
    hebrew,
    latin5,
    thai,
    latin9,
};

// What (0008,0005) says about an object's texts.
struct CharacterSet {
    // A stand-alone encoding of the whole value (UTF-8, GB18030, GBK) or a
    // single-byte set without code extensions: the Java charset that decodes
    // every text; null when the texts are read graphic set by graphic set.
    const char *whole;
    // The sets in force at the start of each value and after each delimiter.
    Repertoire g0;
    Repertoire g1;
    // Whether escape sequences switch sets within a value (ISO 2022 terms).
    bool extensions;
};

// The repertoire of texts without (0008,0005): ASCII, with other bytes read as ISO-8859-1.
CharacterSet defaultCharacterSet();

// The character set declared by the object's (0008,0005); the inherited set
// where the object declares none (the default for a top-level object).
CharacterSet characterSetOf(DCM_OBJECT **object, const CharacterSet &inherited);
CharacterSet characterSetOf(DCM_OBJECT **object);

// The character set of a DICOMDIR's records: its (0004,1142) Specific Character
// Set of File-set Descriptor File, else its (0008,0005), else the default.
CharacterSet directoryCharacterSet(DCM_OBJECT **directory);

// The character set named by the text of a (0008,0005) value: defined terms
// separated by backslashes, the first of which may be empty.
CharacterSet parseCharacterSet(const char *value);

// A new Java string decoding length bytes of text in set. personName makes
// '^' and '=' delimiters that return to the initial sets, as in a PN value.
// Returns null with the VM's exception pending when the VM cannot make it.
jstring javaString(JNIEnv *env, const CharacterSet &set, const char *text, size_t length, bool personName);
// The same for a terminated text.
jstring javaString(JNIEnv *env, const CharacterSet &set, const char *text, bool personName = false);

#endif
