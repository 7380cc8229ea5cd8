// The natives of the viewer's classes, one group a class: what the bridge
// defines and the Java virtual machine binds by name.
#ifndef KAJ_BRIDGE_NATIVES_H
#define KAJ_BRIDGE_NATIVES_H

#include <jni.h>

extern "C" {

// DICOM.FileInterface
JNIEXPORT jlong JNICALL Java_DICOM_FileInterface_openFile(JNIEnv *, jobject, jstring);
JNIEXPORT void JNICALL Java_DICOM_FileInterface_closeFile(JNIEnv *, jobject, jlong);
JNIEXPORT jint JNICALL Java_DICOM_FileInterface_getInt(JNIEnv *, jobject, jlong, jshort, jshort);
JNIEXPORT jfloat JNICALL Java_DICOM_FileInterface_getFloat(JNIEnv *, jobject, jlong, jshort, jshort);
JNIEXPORT jstring JNICALL Java_DICOM_FileInterface_getString(JNIEnv *, jobject, jlong, jshort, jshort);

// DICOM.InfoObj.Image
JNIEXPORT void JNICALL Java_DICOM_InfoObj_Image_setPatientAttributes(JNIEnv *, jobject, jlong, jobject);
JNIEXPORT void JNICALL Java_DICOM_InfoObj_Image_setImgAttributes(JNIEnv *, jobject, jlong, jobject);

// DICOM.Module.ImagePixelModule
JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelFrameAsColor(JNIEnv *, jobject, jlong, jintArray,
                                                                               jint, jint, jint);
JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelFrameAsIndexed(JNIEnv *, jobject, jlong, jbyteArray,
                                                                                 jint, jint, jint);
JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_fillPaletteDescriptor(JNIEnv *, jobject, jlong, jstring,
                                                                                jobject);
JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_fillPaletteMap(JNIEnv *, jobject, jlong, jstring, jint, jint,
                                                                         jshortArray);
// The three jints are rows, columns and samples per pixel, and the array must hold exactly the
// number of values they describe; any other length raises an argument fault before anything is
// copied. Bytes come from the very start of the Pixel Data value, so a multi-frame object yields
// its first frame. A natively stored value that is too short raises nothing here: the failure
// stays on the condition stack.
JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelsByte(JNIEnv *, jobject, jlong, jbyteArray, jint,
                                                                        jint, jint);
// Runs the same template as the byte form, but the request is sized in bytes: 512 x 512 x 1 needs
// an array of 262144 shorts and asks for 524288 bytes. Words arrive unmapped, and since a Java
// short is signed, an unsigned stored 40000 reads as -25536.
JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelsShort(JNIEnv *, jobject, jlong, jshortArray, jint,
                                                                         jint, jint);
// The last jint is the frame, counted from 1, and the read starts frame - 1 whole frames into the
// value: frame 3 of 512 x 512 x 1 starts at byte 524288. Unlike the whole-value natives, a
// natively stored frame that cannot be read is raised as a content fault. The array elements are
// released on that path too.
JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelFrameByte(JNIEnv *, jobject, jlong, jbyteArray, jint,
                                                                            jint, jint, jint);
// The offset is in bytes, not values, so frame 3 of 512 x 512 x 1 starts at 1048576, twice the
// byte form's offset. For a compressed value the same offset counts into the decoded bytes.
JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_getPixelFrameShort(JNIEnv *, jobject, jlong, jshortArray,
                                                                             jint, jint, jint, jint);
JNIEXPORT jbyteArray JNICALL Java_DICOM_Module_ImagePixelModule_getCompressedFrame(JNIEnv *, jobject, jlong, jint);
// Works on the two arrays alone, without reading the object. Each byte is taken as unsigned and
// repeated in the low three bytes of the pixel, so -128 becomes 0x808080, with the top byte left
// 0. The count is rows x columns cut to the shorter array; later destination pixels keep their
// values, and a null array makes the call do nothing.
JNIEXPORT void JNICALL Java_DICOM_Module_ImagePixelModule_remapPixelsByte(JNIEnv *, jobject, jlong, jbyteArray, jint,
                                                                          jint, jint, jintArray);

// DICOM.InfoObj.Waveform
JNIEXPORT void JNICALL Java_DICOM_InfoObj_Waveform_setPatientAttributes(JNIEnv *, jobject, jlong, jobject);
JNIEXPORT void JNICALL Java_DICOM_InfoObj_Waveform_setWaveformModuleAttributes(JNIEnv *, jobject, jlong, jobject);

// DICOM.Module.WaveformModule
JNIEXPORT void JNICALL Java_DICOM_Module_WaveformModule_setChannelAttributes(JNIEnv *, jobject, jlong, jint, jobject);
JNIEXPORT void JNICALL Java_DICOM_Module_WaveformModule_setChannelSource(JNIEnv *, jobject);
JNIEXPORT void JNICALL Java_DICOM_Module_WaveformModule_getSamplesByte(JNIEnv *, jobject, jlong, jbyteArray, jint,
                                                                       jint);
JNIEXPORT void JNICALL Java_DICOM_Module_WaveformModule_getSamplesShort(JNIEnv *, jobject, jlong, jshortArray, jint,
                                                                        jint);

// DICOM.DDR.DIRInterface
JNIEXPORT jint JNICALL Java_DICOM_DDR_DIRInterface_getPatientCount(JNIEnv *, jobject, jlong);
JNIEXPORT void JNICALL Java_DICOM_DDR_DIRInterface_setPatientAttributes(JNIEnv *, jobject, jlong, jint, jobject);
JNIEXPORT jint JNICALL Java_DICOM_DDR_DIRInterface_getStudyCount(JNIEnv *, jobject, jlong, jstring);
JNIEXPORT void JNICALL Java_DICOM_DDR_DIRInterface_setStudyAttributes(JNIEnv *, jobject, jlong, jstring, jint, jobject);
JNIEXPORT jint JNICALL Java_DICOM_DDR_DIRInterface_getSeriesCount(JNIEnv *, jobject, jlong, jstring, jstring);
JNIEXPORT void JNICALL Java_DICOM_DDR_DIRInterface_setSeriesAttributes(JNIEnv *, jobject, jlong, jstring, jstring, jint,
                                                                       jobject);
JNIEXPORT jint JNICALL Java_DICOM_DDR_DIRInterface_getLeafCount(JNIEnv *, jobject, jlong, jstring, jstring, jstring);
JNIEXPORT void JNICALL Java_DICOM_DDR_DIRInterface_setLeafAttributes(JNIEnv *, jobject, jlong, jstring, jstring,
                                                                     jstring, jint, jobject);

// DICOM.Misc.Timer
JNIEXPORT jlong JNICALL Java_DICOM_Misc_Timer_timeStruct(JNIEnv *, jobject);
JNIEXPORT jdouble JNICALL Java_DICOM_Misc_Timer_computeDelta(JNIEnv *, jobject, jlong);
JNIEXPORT void JNICALL Java_DICOM_Misc_Timer_releaseTimeStruct(JNIEnv *, jobject, jlong);

} // extern "C"

#endif
