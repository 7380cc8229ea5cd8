// Natives of DICOM.Misc.Timer: elapsed-time stamps whose addresses Java keeps
// in a long, 0 standing for no stamp.
#include <stdint.h>

#include "bridge/natives.h"
#include "bridge/private.h"
#include "utility.h"

namespace {

void *stampOf(jlong stamp) { return reinterpret_cast<void *>(static_cast<intptr_t>(stamp)); }

} // namespace

extern "C" {

JNIEXPORT jlong JNICALL Java_DICOM_Misc_Timer_timeStruct(JNIEnv *, jobject)
{
    return static_cast<jlong>(reinterpret_cast<intptr_t>(UTL_GetTimeStamp()));
}

JNIEXPORT jdouble JNICALL Java_DICOM_Misc_Timer_computeDelta(JNIEnv *, jobject, jlong stamp)
{
    return stamp == 0 ? 0.0 : UTL_DeltaTime(stampOf(stamp));
}

JNIEXPORT void JNICALL Java_DICOM_Misc_Timer_releaseTimeStruct(JNIEnv *, jobject, jlong stamp)
{
    if (stamp != 0)
        UTL_ReleaseTimeStamp(stampOf(stamp));
}

} // extern "C"
