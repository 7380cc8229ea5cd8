/* DICOM objects: tags, value representations, element records, option words,
 * the DCM_ status codes and every DCM_ routine (dictionary, objects, values,
 * scan/modify/compare, dumps, reading, writing, file meta). */
#ifndef KAJ_DICOM_OBJECTS_H
#define KAJ_DICOM_OBJECTS_H

#include <stddef.h>

#include "dicom.h"
#include "lst.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Threads: different objects may be used on different threads at once. One
 * object, with its item objects and the cursors of its lists, is used by one
 * thread at a time, or under the caller's own lock; even a read moves a cursor.
 * The dictionary is read-only and free to share. */

/* ---- status codes ---------------------------------------------------- */

#define DCM_NORMAL ((CONDITION)0x00010091)
#define DCM_FILEOPENFAILED ((CONDITION)0x00020092)
#define DCM_FILEACCESSERROR ((CONDITION)0x00030092)
#define DCM_OBJECTCREATEFAILED ((CONDITION)0x00040092)
#define DCM_NULLOBJECT ((CONDITION)0x00050092)
#define DCM_ILLEGALOBJECT ((CONDITION)0x00060092)
#define DCM_ELEMENTNOTFOUND ((CONDITION)0x00070092)
#define DCM_ILLEGALSTREAMLENGTH ((CONDITION)0x00080092)
#define DCM_ELEMENTCREATEFAILED ((CONDITION)0x00090092)
#define DCM_UNRECOGNIZEDGROUP ((CONDITION)0x000a0095)
#define DCM_UNRECOGNIZEDELEMENT ((CONDITION)0x000b0095)
#define DCM_ELEMENTOUTOFORDER ((CONDITION)0x000c0092)
#define DCM_LISTFAILURE ((CONDITION)0x000d0092)
#define DCM_ILLEGALOPTION ((CONDITION)0x000e0092)
#define DCM_ILLEGALADD ((CONDITION)0x00130092)
#define DCM_GETINCOMPLETE ((CONDITION)0x00140095)
#define DCM_ILLEGALCONTEXT ((CONDITION)0x00150092)
#define DCM_ILLEGALREPRESENTATION ((CONDITION)0x00160092)
#define DCM_UNEVENELEMENTLENGTH ((CONDITION)0x00170092)
#define DCM_ELEMENTLENGTHERROR ((CONDITION)0x00190092)
#define DCM_GROUPNOTFOUND ((CONDITION)0x001b0092)
#define DCM_FILECREATEFAILED ((CONDITION)0x001c0092)
#define DCM_FILEIOERROR ((CONDITION)0x001d0092)
#define DCM_INSERTFAILED ((CONDITION)0x001e0092)
#define DCM_CANNOTGETSEQUENCEVALUE ((CONDITION)0x001f0092)
#define DCM_FILEDELETEFAILED ((CONDITION)0x00200092)
#define DCM_MALLOCFAILURE ((CONDITION)0x00210092)
#define DCM_NULLADDRESS ((CONDITION)0x00220092)
#define DCM_UNEXPECTEDREPRESENTATION ((CONDITION)0x00230092)
#define DCM_BADELEMENTINGROUP ((CONDITION)0x00240092)
#define DCM_CALLBACKABORTED ((CONDITION)0x00250095)
#define DCM_READSTREAMFAILED ((CONDITION)0x00260092)
#define DCM_STREAMCOMPLETE ((CONDITION)0x00270091)
#define DCM_UNRECOGNIZEDVRCODE ((CONDITION)0x00280092)
#define DCM_VRMISMATCH ((CONDITION)0x00290092)
#define DCM_EXPORTBUFFERTOOSMALL ((CONDITION)0x002a0092)
#define DCM_BADOFFSET ((CONDITION)0x002b0092)
#define DCM_BADLENGTH ((CONDITION)0x002c0092)
#define DCM_FRAMENOTFOUND ((CONDITION)0x002d0092)
#define DCM_UNSUPPORTEDCOMPRESSION ((CONDITION)0x002e0092)
#define DCM_BADFRAME ((CONDITION)0x002f0092)

/* ---- tags and value representations ----------------------------------- */

/* group in the high 16 bits, element in the low 16 bits */
typedef U32 DCM_TAG;
#define DCM_MAKETAG(group, element) ((DCM_TAG)((((U32)(group)) << 16) | (((U32)(element)) & 0xFFFFu)))
#define DCM_TAG_GROUP(tag) ((U16)(((DCM_TAG)(tag)) >> 16))
#define DCM_TAG_ELEMENT(tag) ((U16)(((DCM_TAG)(tag)) & 0xFFFFu))

typedef enum {
    DCM_AE = 0,
    DCM_AS = 1,
    DCM_AT = 2,
    DCM_CS = 3,
    DCM_DA = 4,
    DCM_DD = 5,
    DCM_DS = 6,
    DCM_FD = 7,
    DCM_FL = 8,
    DCM_IS = 9,
    DCM_LO = 10,
    DCM_LT = 11,
    DCM_OT = 12,
    DCM_SH = 13,
    DCM_SL = 14,
    DCM_SQ = 15,
    DCM_SS = 16,
    DCM_ST = 17,
    DCM_TM = 18,
    DCM_UI = 19,
    DCM_UL = 20,
    DCM_US = 21,
    DCM_UNKNOWN = 22,
    DCM_RET = 23,
    DCM_CTX = 24,
    DCM_PN = 25,
    DCM_OB = 26,
    DCM_OW = 27,
    DCM_DT = 28,
    DCM_DLM = 29,
    DCM_UN = 30,
    DCM_UT = 31,
    DCM_UC = 32,
    DCM_UR = 33,
    DCM_OF = 34,
    DCM_OD = 35,
    DCM_OL = 36,
    DCM_OV = 37,
    DCM_SV = 38,
    DCM_UV = 39
} DCM_VALUEREPRESENTATION;

typedef enum {
    DCM_OBJECTUNKNOWN = 0,
    DCM_OBJECTCOMMAND = 1,
    DCM_OBJECTIMAGE = 2,
    DCM_OBJECTELEMENTLIST = 3
} DCM_OBJECTTYPE;

/* ---- records ---------------------------------------------------------- */

/* The opaque object handle: callers hold a DCM_OBJECT pointer and pass its address. */
typedef struct dcm_object_record DCM_OBJECT;

/* An element as callers see it; length 0xFFFFFFFF is the undefined length. */
typedef struct {
    DCM_TAG tag;
    DCM_VALUEREPRESENTATION representation;
    char description[48];
    U32 multiplicity;
    U32 length;
    union {
        char *string;
        char **stringArray;
        S16 *ss;
        S32 *sl;
        U16 *us;
        U32 *ul;
        void *ot;
        U16 *ow;
        unsigned char *ob;
        LST_HEAD *sq;
        DCM_TAG *at;
    } d;
} DCM_ELEMENT;

typedef struct {
    void *reserved[2];
    DCM_ELEMENT e;
} DCM_ELEMENT_NODE;

typedef struct {
    void *reserved[2];
    DCM_TAG tag;
} DCM_TAG_NODE;

/* One item of a sequence; the item object belongs to the sequence element. */
typedef struct {
    void *reserved[2];
    DCM_OBJECT *object;
} DCM_SEQUENCE_ITEM;

/* An optional element of a parse or modify list: flag is ORed into *flagAddress
 * when the element is found (parse) or selects it (modify). */
typedef struct {
    DCM_ELEMENT e;
    S32 flag;
    S32 *flagAddress;
} DCM_FLAGGED_ELEMENT;

/* ---- option words ----------------------------------------------------- */

#define DCM_ORDERMASK 0x7Fu
#define DCM_ORDERHOST 1u
#define DCM_ORDERLITTLE 2u
#define DCM_ORDERBIG 3u
#define DCM_ORDERLITTLEEXPLICIT 4u
#define DCM_ORDERBIGEXPLICIT 5u

#define DCM_PART10HEADER 0x80u
#define DCM_NORMALIZETEXT 0x100u
#define DCM_UNLINKONCLOSE 0x200u
#define DCM_DROPGROUPLENGTHS 0x400u
#define DCM_SKIPLENGTHTOEND 0x1000u
#define DCM_TRYREMAPPEDNAME 0x2000u
#define DCM_TAKESTREAMVR 0x4000u

/* ---- callbacks -------------------------------------------------------- */

/* Deliver the next length bytes of the stream; store the count delivered. */
typedef CONDITION (*DCM_READ_CALLBACK)(void *ctx, void *buffer, U32 length, U32 *returned);
/* flag 1: skip offset bytes; flag 0: position at offset from the stream's first byte. */
typedef CONDITION (*DCM_SEEK_CALLBACK)(void *ctx, S32 offset, int flag);
/* Receives the encoded bytes; last is 1 on the final call. */
typedef CONDITION (*DCM_EXPORT_CALLBACK)(void *buffer, U32 length, int last, void *ctx);
/* Receives the offset table and fragments of encapsulated pixel data. */
typedef CONDITION (*DCM_FRAGMENT_CALLBACK)(void *buffer, U32 length, int frameIndex,
        int startsFrame, int lastCall, void *ctx);

/* ---- message table ---------------------------------------------------- */

KAJ_EXPORT char *DCM_Message(CONDITION condition);

/* ---- dictionary ------------------------------------------------------- */

/* Sets the element's representation and description from its tag. */
KAJ_EXPORT CONDITION DCM_LookupElement(DCM_ELEMENT *element);
/* Calls back for every known group (0xFFFF) or the one requested. */
KAJ_EXPORT CONDITION DCM_GroupDictionary(unsigned short group, void *ctx,
        void (*callback)(unsigned short group, char *description, void *ctx));
/* Calls back for every dictionary row matching the tag; 0xFFFF in either half selects all. */
KAJ_EXPORT CONDITION DCM_ElementDictionary(DCM_TAG tag, void *ctx,
        void (*callback)(DCM_TAG tag, char *description, DCM_VALUEREPRESENTATION representation, void *ctx));

/* ---- objects ---------------------------------------------------------- */

KAJ_EXPORT CONDITION DCM_CreateObject(DCM_OBJECT **object, unsigned long opt);
/* Frees the object and all it owns, closes (and, if asked, deletes) its file, clears *object. */
KAJ_EXPORT CONDITION DCM_CloseObject(DCM_OBJECT **object);
/* Adds a copy of the element in tag order; a sequence's item list passes to the object. */
KAJ_EXPORT CONDITION DCM_AddElement(DCM_OBJECT **object, DCM_ELEMENT *element);
KAJ_EXPORT CONDITION DCM_RemoveElement(DCM_OBJECT **object, DCM_TAG tag);
KAJ_EXPORT CONDITION DCM_RemoveGroup(DCM_OBJECT **object, unsigned short group);
KAJ_EXPORT CONDITION DCM_GetObjectSize(DCM_OBJECT **object, unsigned long *size);
/* Turns the object model's, decoder's and encoder's debug lines on or off, on every thread. */
KAJ_EXPORT void DCM_Debug(KAJBOOLEAN flag);

/* ---- value access ----------------------------------------------------- */

/* Copies up to element->length bytes from the read position *ctx (starts at NULL);
 * DCM_GETINCOMPLETE while bytes remain, DCM_NORMAL at the value's end. */
KAJ_EXPORT CONDITION DCM_GetElementValue(DCM_OBJECT **object, DCM_ELEMENT *element, U32 *rtnLength, void **ctx);
/* Copies exactly element->length bytes starting offset bytes into the value. */
KAJ_EXPORT CONDITION DCM_GetElementValueOffset(DCM_OBJECT **object, DCM_ELEMENT *element, U32 offset);
KAJ_EXPORT CONDITION DCM_GetElementSize(DCM_OBJECT **object, DCM_TAG tag, U32 *size);
/* Copies the stored element record with d set to null. */
KAJ_EXPORT CONDITION DCM_GetElement(DCM_OBJECT **object, DCM_TAG tag, DCM_ELEMENT *element);
/* Reads required and optional elements into caller buffers; texts are terminated and trimmed. */
KAJ_EXPORT CONDITION DCM_ParseObject(DCM_OBJECT **object, DCM_ELEMENT *vector, int count,
        DCM_FLAGGED_ELEMENT *flaggedVector, int flaggedCount, int *parseCount);
/* Stores the sequence's item list (it stays the object's). */
KAJ_EXPORT CONDITION DCM_GetSequenceList(DCM_OBJECT **object, DCM_TAG tag, LST_HEAD **list);
/* Finds the item whose Item tag lay at offset in the stream; 0 when none does. */
KAJ_EXPORT CONDITION DCM_GetSequenceByOffset(DCM_OBJECT **object, DCM_TAG tag, U32 offset, DCM_OBJECT **item);

/* ---- scan, modify, compare, value lists -------------------------------- */

KAJ_EXPORT KAJBOOLEAN DCM_IsString(DCM_VALUEREPRESENTATION representation);
KAJ_EXPORT CONDITION DCM_ListToString(LST_HEAD *list, long offset, char **string);
KAJ_EXPORT CONDITION DCM_AddElementList(DCM_OBJECT **object, DCM_ELEMENT *element, LST_HEAD *list, long offset);
KAJ_EXPORT CONDITION DCM_GetElementValueList(DCM_OBJECT **object, DCM_TAG tag, U32 structureSize,
        long stringOffset, LST_HEAD **list);
KAJ_EXPORT CONDITION DCM_ScanParseObject(DCM_OBJECT **object, void *buffer, U32 bufferSize,
        DCM_FLAGGED_ELEMENT *vector, int vectorLength,
        CONDITION (*callback)(DCM_ELEMENT *element, void *ctx), void *ctx);
KAJ_EXPORT CONDITION DCM_ModifyElements(DCM_OBJECT **object, DCM_ELEMENT *vector, int count,
        DCM_FLAGGED_ELEMENT *flaggedVector, int flaggedCount, int *updateCount);
KAJ_EXPORT CONDITION DCM_CompareAttributes(DCM_OBJECT **object1, DCM_OBJECT **object2,
        void (*callback)(DCM_ELEMENT *first, DCM_ELEMENT *second, void *ctx), void *ctx);

/* ---- dumps ------------------------------------------------------------ */

/* Prints the object to stdout; vm bounds how many numeric values are printed. */
KAJ_EXPORT CONDITION DCM_DumpElements(DCM_OBJECT **object, long vm);
KAJ_EXPORT CONDITION DCM_PrintSequenceList(DCM_OBJECT **object, DCM_TAG tag);

/* ---- reading ---------------------------------------------------------- */

KAJ_EXPORT CONDITION DCM_OpenFile(const char *name, unsigned long opt, DCM_OBJECT **callerObject);
/* size: bytes the decoder may consume, or -1 when unknown. */
KAJ_EXPORT CONDITION DCM_ReadStream(DCM_OBJECT **callerObject, unsigned long opt, long size, void *ctx,
        DCM_READ_CALLBACK read, DCM_SEEK_CALLBACK seek);
KAJ_EXPORT CONDITION DCM_ImportStream(unsigned char *buffer, unsigned long length, unsigned long opt,
        DCM_OBJECT **callerObject);
/* Delivers the offset table and fragments of encapsulated pixel data from the open file. */
KAJ_EXPORT CONDITION DCM_GetCompressedValue(DCM_OBJECT **callerObject, DCM_TAG tag, void *buffer,
        U32 bufferSize, DCM_FRAGMENT_CALLBACK callback, void *ctx);

/* ---- frames ----------------------------------------------------------- */

/* Copies frame (from 1) of the Pixel Data into buffer as the uncompressed image
 * holds it: Rows x Columns pixels of Samples per Pixel (1 when absent) samples of
 * Bits Allocated (8, 16 or 32) bits, each sample in host byte order, colour by
 * pixel or, with Planar Configuration 1, by plane. Native pixel data (the
 * implicit and explicit little and big endian syntaxes, or no syntax) is copied;
 * RLE Lossless (1.2.840.10008.1.2.5) is decoded. Frames are found through the
 * basic offset table or, when it is empty, one fragment a frame (a single frame
 * takes all fragments). *frameLength (unless frameLength is NULL) receives the
 * frame's byte count; a NULL buffer asks for the count only. Exactly that many
 * bytes are written; buffer must hold length bytes, at least the count.
 * Conditions: those of the object check and of a missing Rows, Columns, Bits
 * Allocated or Pixel Data; DCM_FRAMENOTFOUND for a frame outside 1 to Number of
 * Frames (1 when absent); DCM_UNSUPPORTEDCOMPRESSION with the transfer syntax's
 * UID and name for any other compressed or deflated syntax (use
 * DCM_GetCompressedFrame); DCM_EXPORTBUFFERTOOSMALL for a short buffer;
 * DCM_BADLENGTH for native data shorter than the frame; DCM_BADFRAME with the
 * reason for other bits allocated, a frame of no pixels or over 4 GiB, and
 * malformed fragments or RLE data (segment count, segment offsets, runs past
 * the frame, short segments); DCM_FILEACCESSERROR when the object's file or
 * stream no longer delivers the bytes; DCM_MALLOCFAILURE. After a failure the
 * buffer's content is unspecified. Never reads or writes outside the value or
 * the buffer. */
KAJ_EXPORT CONDITION DCM_GetDecodedFrame(DCM_OBJECT **object, int frame, void *buffer, U32 length,
        U32 *frameLength);
/* Copies the compressed bytes of frame (from 1) of encapsulated Pixel Data, its
 * fragments joined in order, into buffer; the frames are found as
 * DCM_GetDecodedFrame finds them. *frameLength (unless NULL) receives their byte
 * count; a NULL buffer asks for the count only. Conditions: as
 * DCM_GetDecodedFrame, with DCM_BADFRAME for native or deflated pixel data. */
KAJ_EXPORT CONDITION DCM_GetCompressedFrame(DCM_OBJECT **object, int frame, void *buffer, U32 length,
        U32 *frameLength);

/* ---- writing ---------------------------------------------------------- */

KAJ_EXPORT CONDITION DCM_ExportStream(DCM_OBJECT **callerObject, unsigned long opt, void *buffer,
        unsigned long bufferlength, DCM_EXPORT_CALLBACK callback, void *ctx);
KAJ_EXPORT CONDITION DCM_WriteFile(DCM_OBJECT **callerObject, unsigned long opt, const char *file);
KAJ_EXPORT CONDITION DCM_ComputeExportLength(DCM_OBJECT **callerObject, unsigned long opt, unsigned long *length);

/* ---- file meta -------------------------------------------------------- */

#define DCM_METAVERSIONNAME 0x1
#define DCM_METASOURCEAE 0x2
#define DCM_METAPRIVATECREATOR 0x4

typedef struct {
    S32 flag;
    unsigned char preamble[128];
    unsigned char fileMetaInformationVersion[2];
    char mediaStorageSOPClassUID[65];
    char mediaStorageSOPInstanceUID[65];
    char transferSyntaxUID[65];
    char implementationClassUID[65];
    char implementationVersionName[17];
    char sourceApplicationEntityTitle[17];
    char privateInformationCreatorUID[65];
    unsigned char *privateInformation;
    U32 privateInformationLength;
} DCM_FILE_META;

/* The elements of the file meta work record. DCM_GetFileMeta and DCM_SetFileMeta
 * take turns on it; a caller that parses with these tables itself serialises
 * its own uses of them. */
KAJ_EXPORT extern DCM_ELEMENT metaRequired[5];
KAJ_EXPORT extern DCM_FLAGGED_ELEMENT metaOptional[3];

KAJ_EXPORT CONDITION DCM_GetFileMeta(DCM_OBJECT **object, DCM_FILE_META **fileMeta);
KAJ_EXPORT CONDITION DCM_SetFileMeta(DCM_OBJECT **object, DCM_FILE_META *fileMeta);
KAJ_EXPORT CONDITION DCM_DefaultFileMeta(DCM_OBJECT **object, DCM_FILE_META **fileMeta);
KAJ_EXPORT CONDITION DCM_FreeFileMeta(DCM_FILE_META **fileMeta);

#ifdef __cplusplus
}
#endif

#endif
