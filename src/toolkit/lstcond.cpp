/* Message texts of the list codes, looked up by LST_Message. */
#include "lst.h"

namespace {

struct MessageRow {
    CONDITION cond;
    const char *message;
};

const MessageRow messageVector[] = {
    {LST_NORMAL, "Normal return from LST routine"},
    {LST_LISTNOTEMPTY, "Destroy requested on nonempty list"},
    {LST_BADEND, "Bad END requested in LST routine"},
    {LST_NOCURRENT, "No current node in LST routine"},
    {0, nullptr},
};

}  // namespace

char *LST_Message(CONDITION condition)
{
    // The table has a fixed size, so every row including the terminator is examined.
    for (const MessageRow &row : messageVector) {
        if (row.cond == condition)
            return const_cast<char *>(row.message);
    }
    return nullptr;
}
