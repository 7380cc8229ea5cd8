/* A C99 translation unit that includes every public header in the documented
 * order and touches a few of their types: the headers are valid C. */
#include "dicom.h"
#include "condition.h"
#include "lst.h"
#include "dicom_objects.h"
#include "dicom_ddr.h"
#include "dicom_uids.h"
#include "utility.h"

int main(void)
{
    DCM_ELEMENT element;
    DCM_SEQUENCE_ITEM item;
    LST_END side = LST_END_AFTER;
    element.tag = DCM_MAKETAG(0x0028, 0x0010);
    item.object = 0;
    (void)item;
    return (element.tag == 0x00280010u && side == 0xFFFFFFFFu && DCM_NORMAL == 0x00010091u) ? 0 : 1;
}
